// ReadWindowText: the text of a real window in a ring of eight slots.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/main_dialog.h"

TEST(ReadWindowText, TextOfTheWindowInARingOfEight) {
    HWND window = CreateWindowA("EDIT", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
    ASSERT_NE(window, nullptr);
    const char* results[WINDOW_TEXT_SLOTS + 1];
    for (unsigned i = 0; i <= WINDOW_TEXT_SLOTS; ++i) {
        SetWindowTextA(window, std::to_string(10 + i).c_str());
        results[i] = ReadWindowText(window);
    }
    EXPECT_EQ(std::set<const char*>(results, results + WINDOW_TEXT_SLOTS).size(), WINDOW_TEXT_SLOTS);
    EXPECT_STREQ(results[1], "11");
    EXPECT_EQ(results[WINDOW_TEXT_SLOTS], results[0]);
    EXPECT_STREQ(results[0], "18");

    SetWindowTextA(window, std::string(5000, 'w').c_str());
    EXPECT_EQ(ReadWindowText(window), std::string(WINDOW_TEXT_SLOT_SIZE - 1, 'w'));
    SetWindowTextA(window, "");
    EXPECT_STREQ(ReadWindowText(window), "");
    DestroyWindow(window);
    // A window that is gone, and no window at all, read as the empty text.
    EXPECT_STREQ(ReadWindowText(window), "");
    EXPECT_STREQ(ReadWindowText(nullptr), "");
}
