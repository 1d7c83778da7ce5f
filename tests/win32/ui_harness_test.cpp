// The harness's own answers to the boxes that would otherwise wait for a user: an answer the box
// does not offer, a box that did not come through ShowBox, a box that stays up, and a crash,
// each a failure that names what was up instead of a test that never ends.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/win32/ui_harness.h"
#include "ui/language.h"

namespace {

// The failures reported while action runs, kept out of the running test's own result.
std::vector<std::string> FailuresOf(const std::function<void()>& action) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        action();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i) messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

class UiHarness : public ::testing::Test {
protected:
    void SetUp() override {
        InstallBoxHook();
        ResetBoxes();
    }
    void TearDown() override { ResetBoxes(); }
};

}  // namespace

TEST_F(UiHarness, EachBoxGetsAnAnswerItOffersAndAScriptedOneItDoesNotFailsNamingTheBox) {
    struct Case {
        const char* text;
        UINT style;
        std::vector<int> script;
        int answered;
        bool fails;
    } cases[] = {
        {"a notice, unscripted", MB_ICONINFORMATION, {}, IDOK, false},
        {"OK and Cancel, unscripted", MB_OKCANCEL, {}, IDOK, false},
        {"OK and Cancel, Cancel", MB_OKCANCEL, {IDCANCEL}, IDCANCEL, false},
        {"Retry and Cancel, unscripted", MB_RETRYCANCEL | MB_ICONERROR, {}, IDCANCEL, false},
        {"Retry and Cancel, Retry", MB_RETRYCANCEL | MB_ICONERROR, {IDRETRY}, IDRETRY, false},
        {"Yes and No, unscripted", MB_YESNO, {}, IDNO, false},
        {"Retry and Cancel, OK", MB_RETRYCANCEL | MB_ICONERROR, {IDOK}, IDCANCEL, true},
        {"Yes and No, OK", MB_YESNO, {IDOK}, IDNO, true},
        {"OK and Cancel, Retry", MB_OKCANCEL, {IDRETRY}, IDCANCEL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::wstring text(c.text, c.text + std::strlen(c.text));
        ResetBoxes();
        AnswerBoxesWith(c.script);
        int result = 0;
        std::vector<std::string> failures =
            FailuresOf([&] { result = ShowBox(nullptr, text.c_str(), L"CAPTION", c.style); });
        EXPECT_EQ(result, c.answered);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].answer, c.answered);
        ASSERT_EQ(failures.size(), c.fails ? 1u : 0u);
        if (c.fails) {
            std::string named = std::string("box \"CAPTION\": \"") + c.text + "\"";
            EXPECT_NE(failures[0].find(named), std::string::npos) << failures[0];
        }
    }
}

TEST_F(UiHarness, ABoxThatDidNotComeThroughShowBoxFailsNamingItAndIsClosed) {
    int result = 0;
    std::vector<std::string> failures =
        FailuresOf([&] { result = MessageBoxW(nullptr, L"Shown behind the recorder", L"STRAY", MB_OKCANCEL); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(g_boxes.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("box \"STRAY\": \"Shown behind the recorder\""), std::string::npos) << failures[0];
}

namespace {

// Handles the thread's messages for ever from inside the box's activation, so that the box is
// never answered: a box that stays up, whose window still answers the watchdog.
void KeepTheBoxUp() {
    for (;;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
}

void Crash() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

// Each of these runs in a process of its own, which must end (and so its test) however it fails.
TEST(UiHarnessDeathTest, ABoxThatStaysUpEndsTheProcessNamingTheTestAndTheBox) {
    EXPECT_EXIT(
        {
            InstallBoxHook();
            ResetBoxes();
            SetWatchLimits(300, CALL_LIMIT_MS);
            WhileEachBoxIsUp(KeepTheBoxUp);
            ShowBox(nullptr, L"It never closes", L"STUCK", MB_OKCANCEL);
        },
        ::testing::ExitedWithCode(3),
        "UiHarnessDeathTest\\.ABoxThatStaysUpEndsTheProcessNamingTheTestAndTheBox: box \"STUCK\": \"It never "
        "closes\" is still up after 300 ms\\s+ui harness:   up: box \"STUCK\": \"It never closes\"");
}

// Wine's crash dialog would wait for a user; the test prefix turns it off, so a crash ends the
// process with Wine's report of it.
TEST(UiHarnessDeathTest, ACrashEndsTheProcess) {
    EXPECT_EXIT(Crash(), [](int code) { return code != 0; }, "");
}
