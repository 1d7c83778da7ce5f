// A program whose dialog cannot be created (here: one built without the dialog template) says so
// in an error box and ends instead of waiting in a message loop with no window.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/win32/ui_harness.h"
#include "ui/main_dialog.h"

TEST(NoWindow, SaysSoAndEndsWithExitCodeZero) {
    InstallBoxHook();
    ResetBoxes();
    EXPECT_EQ(RunMorvane(), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, L"ERROR");
    EXPECT_EQ(g_boxes[0].shownCaption, L"ERROR");
    EXPECT_EQ(g_boxes[0].style, UINT(0x40010));
    EXPECT_EQ(g_boxes[0].owner, nullptr);
    bool english = GetUserDefaultLCID() != 0x411;
    const wchar_t* expected = english ? L"Fail to create the window." : L"ウィンドウを作成できません";
    EXPECT_EQ(g_boxes[0].text, expected);
    EXPECT_EQ(g_boxes[0].shownText, expected);
}
