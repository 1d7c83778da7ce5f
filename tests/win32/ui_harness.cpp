// The in-process dialog harness: box recorder and answering hook, dialog creation, list access,
// and the watchdog that ends the test process when a box or a harness call does not come back.
#include "tests/win32/ui_harness.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "resources/resource.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

std::vector<BoxSeen> g_boxes;
static std::vector<int> g_answers;
static size_t g_nextAnswer = 0;
static HHOOK g_hook = nullptr;
static void (*g_whileBoxIsUp)() = nullptr;
// Set by the recorder until the hook has seen the box it is about to show.
static bool g_boxPending = false;
// Boxes of the current step; once past the limit, every further one is backed out of.
static unsigned g_stepBoxes = 0;
static bool g_runaway = false;
// The recorded boxes up now, innermost last: a box activated again is not a stray one.
static std::vector<HWND> g_boxesUp;
// Boxes that did not come through the recorder, already failed and closed.
static std::vector<HWND> g_strayBoxes;
static unsigned g_callDepth = 0;

namespace {

constexpr UINT WATCHDOG_EXIT_CODE = 3;

// What the watchdog's thread watches, under the lock. That thread calls nothing that the stand-ins
// replace in the import table (Sleep, GetTickCount, CloseHandle): their records belong to the
// test's own thread.
struct Waiting {
    bool active;
    ULONGLONG since;
    DWORD limit;
    char what[768];
};

CRITICAL_SECTION g_watchLock;
Waiting g_boxWait;
Waiting g_callWait;
char g_testName[256];
DWORD g_boxLimitMs = BOX_LIMIT_MS;
DWORD g_callLimitMs = CALL_LIMIT_MS;
HANDLE g_watchdog = nullptr;

std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 3 + 1, '\0');
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], int(out.size()), nullptr,
                                     nullptr);
    out.resize(length > 0 ? size_t(length) : 0);
    for (char& c : out) {
        if (c == '\n') c = '|';  // one line per box in the log
    }
    return out;
}

// What the log says of a box: its caption and text as they were passed to MessageBoxW.
std::string Described(const std::wstring& caption, const std::wstring& text) {
    return "box \"" + Utf8(caption) + "\": \"" + Utf8(text) + "\"";
}

// Window texts read from the watchdog's thread must not wait on a thread that no longer answers.
std::wstring TextWithin(HWND window, UINT milliseconds) {
    wchar_t text[1024] = L"";
    DWORD_PTR copied = 0;
    if (window == nullptr || !SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0], LPARAM(text),
                                                  SMTO_ABORTIFHUNG, milliseconds, &copied)) {
        return L"<no answer>";
    }
    return std::wstring(text, size_t(copied) < sizeof text / sizeof text[0] ? size_t(copied) : 0);
}

bool IsMainDialog(HWND window) { return window == g_dialog || GetDlgItem(window, IDC_LIST) != nullptr; }

bool IsBoxWindow(HWND window) {
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    return std::strcmp(className, "#32770") == 0 && !IsMainDialog(window);
}

// A box is activated, and answered, before it is shown: one held there is up but not visible.
BOOL CALLBACK PrintWhatIsUp(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32768") == 0 && IsWindowVisible(window)) {
        std::fprintf(stderr, "ui harness:   up: a menu\n");
    } else if (IsBoxWindow(window)) {
        std::fprintf(stderr, "ui harness:   up: %s%s\n",
                     Described(TextWithin(window, 1000), TextWithin(GetDlgItem(window, 0xFFFF), 1000)).c_str(),
                     IsWindowVisible(window) ? "" : " (not shown yet)");
    }
    return TRUE;
}

// Says why, names every box and menu that is up, and ends the process with a failure, so that
// its CTest entry fails by name at once instead of at its time limit.
[[noreturn]] void EndTheTestProcess(const char* why) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nui harness: %s\n", why);
    EnumWindows(PrintWhatIsUp, 0);
    std::fprintf(stderr, "ui harness: the test process ends here (exit code %u)\n", WATCHDOG_EXIT_CODE);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), WATCHDOG_EXIT_CODE);
    for (;;) {
    }
}

DWORD WINAPI Watch(void*) {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // a wait that only times out
    for (;;) {
        WaitForSingleObject(never, 100);
        char why[1200] = "";
        EnterCriticalSection(&g_watchLock);
        ULONGLONG now = GetTickCount64();
        const Waiting* late = nullptr;
        if (g_boxWait.active && now - g_boxWait.since > g_boxWait.limit) late = &g_boxWait;
        if (late == nullptr && g_callWait.active && now - g_callWait.since > g_callWait.limit) late = &g_callWait;
        if (late != nullptr) {
            std::snprintf(why, sizeof why, "%s: %s after %lu ms", g_testName, late->what,
                          static_cast<unsigned long>(late->limit));
        }
        LeaveCriticalSection(&g_watchLock);
        if (late != nullptr) EndTheTestProcess(why);
    }
}

void StartWatchdog() {
    if (g_watchdog != nullptr) return;
    InitializeCriticalSection(&g_watchLock);
    g_watchdog = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
}

void NoteTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        std::snprintf(g_testName, sizeof g_testName, "outside any test");
    } else {
        std::snprintf(g_testName, sizeof g_testName, "%s.%s", test->test_suite_name(), test->name());
    }
}

void Arm(Waiting* waiting, DWORD limit, const char* format, ...) {
    StartWatchdog();
    EnterCriticalSection(&g_watchLock);
    NoteTestName();
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(waiting->what, sizeof waiting->what, format, arguments);
    va_end(arguments);
    waiting->limit = limit;
    waiting->since = GetTickCount64();
    waiting->active = true;
    LeaveCriticalSection(&g_watchLock);
}

void Disarm(Waiting* waiting) {
    if (g_watchdog == nullptr) return;
    EnterCriticalSection(&g_watchLock);
    waiting->active = false;
    LeaveCriticalSection(&g_watchLock);
}

// A harness call that runs the dialog: the outermost one is watched, and starts a new step.
class WatchedCall {
public:
    explicit WatchedCall(const char* what, long argument = 0) {
        if (g_callDepth++ != 0) return;
        g_stepBoxes = 0;
        g_runaway = false;
        Arm(&g_callWait, g_callLimitMs, "%s(%ld) has not returned", what, argument);
    }
    ~WatchedCall() {
        if (--g_callDepth == 0) Disarm(&g_callWait);
    }
    WatchedCall(const WatchedCall&) = delete;
    WatchedCall& operator=(const WatchedCall&) = delete;
};

const char* ButtonName(int id) {
    static const char* const NAMES[] = {"none", "OK", "Cancel", "Abort", "Retry", "Ignore",
                                        "Yes", "No", "Close", "Help", "Try Again", "Continue"};
    return id >= 0 && id < int(sizeof NAMES / sizeof NAMES[0]) ? NAMES[id] : "an unknown button";
}

// Whether the box has that button: on Windows only its own exist; Wine may keep the others hidden.
bool HasButton(HWND box, int id) {
    HWND button = GetDlgItem(box, id);
    return button != nullptr && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The buttons of each box type (the style's low four bits) and the one that backs out.
struct Buttons {
    int offered[3];
    int safe;
};

const Buttons BUTTONS_OF_TYPE[] = {
    {{IDOK, 0, 0}, IDOK},                            // MB_OK
    {{IDOK, IDCANCEL, 0}, IDCANCEL},                 // MB_OKCANCEL
    {{IDABORT, IDRETRY, IDIGNORE}, IDABORT},         // MB_ABORTRETRYIGNORE
    {{IDYES, IDNO, IDCANCEL}, IDCANCEL},             // MB_YESNOCANCEL
    {{IDYES, IDNO, 0}, IDNO},                        // MB_YESNO
    {{IDRETRY, IDCANCEL, 0}, IDCANCEL},              // MB_RETRYCANCEL
    {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},  // MB_CANCELTRYCONTINUE
};

const Buttons& ButtonsOf(UINT style) {
    UINT type = style & MB_TYPEMASK;
    return BUTTONS_OF_TYPE[type < sizeof BUTTONS_OF_TYPE / sizeof BUTTONS_OF_TYPE[0] ? type : MB_OK];
}

// Escape closes a box that has OK alone, so Cancel is a user's answer to it as well.
bool Offers(UINT style, int answer) {
    if ((style & MB_TYPEMASK) == MB_OK && answer == IDCANCEL) return true;
    for (int button : ButtonsOf(style).offered) {
        if (button != 0 && button == answer) return true;
    }
    return false;
}

// The answer the box gets: the next scripted one, IDOK once they have run out (or the way out
// of a box without OK), the way out of any box once the step has run away.
int AnswerFor(const BoxSeen& seen) {
    bool scripted = g_nextAnswer < g_answers.size();
    int wanted = scripted ? g_answers[g_nextAnswer++] : IDOK;
    int safe = ButtonsOf(seen.style).safe;
    if (++g_stepBoxes > STEP_BOX_LIMIT) {
        if (!g_runaway) {
            ADD_FAILURE() << "more than " << STEP_BOX_LIMIT << " boxes in one step, a loop that does not end; "
                          << Described(seen.caption, seen.text) << " and every box after it answered "
                          << ButtonName(safe) << ", the way out";
        }
        g_runaway = true;
        if (g_stepBoxes > 4 * STEP_BOX_LIMIT) {
            char why[1024];
            std::snprintf(why, sizeof why, "%s: %u boxes in one step and still more, the last %s", g_testName,
                          g_stepBoxes, Described(seen.caption, seen.text).c_str());
            EndTheTestProcess(why);
        }
        return safe;
    }
    if (Offers(seen.style, wanted)) return wanted;
    if (scripted) {
        ADD_FAILURE() << Described(seen.caption, seen.text) << " (style 0x" << std::hex << seen.style << std::dec
                      << ") has no " << ButtonName(wanted) << " button to answer with; answered "
                      << ButtonName(safe) << ", the way out";
    }
    return safe;
}

// A dialog that came up without the recorder: a box the tests cannot see, which would wait for
// a user. Failed, and closed with the button that backs out.
void CloseStrayBox(HWND box) {
    for (HWND seen : g_strayBoxes) {
        if (seen == box) return;
    }
    g_strayBoxes.push_back(box);
    ADD_FAILURE() << "a box the program did not show through ShowBox is up: "
                  << Described(WindowText(box), WindowText(GetDlgItem(box, 0xFFFF))) << "; closed";
    int button = HasButton(box, IDCANCEL) ? IDCANCEL : HasButton(box, IDNO) ? IDNO : IDOK;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

}  // namespace

static bool (*g_ownDialogs)(HWND dialog) = nullptr;

void HandleOwnDialogs(bool (*handler)(HWND dialog)) { g_ownDialogs = handler; }

void WhileEachBoxIsUp(void (*action)()) { g_whileBoxIsUp = action; }

void ResetBoxes() {
    g_whileBoxIsUp = nullptr;
    g_boxes.clear();
    g_answers.clear();
    g_nextAnswer = 0;
    g_stepBoxes = 0;
    g_runaway = false;
    g_strayBoxes.clear();
}

void AnswerBoxesWith(const std::vector<int>& answers) {
    g_answers = answers;
    g_nextAnswer = 0;
    g_stepBoxes = 0;
    g_runaway = false;
}

void SetWatchLimits(DWORD boxMilliseconds, DWORD callMilliseconds) {
    g_boxLimitMs = boxMilliseconds;
    g_callLimitMs = callMilliseconds;
}

std::wstring WindowText(HWND window) {
    wchar_t text[4096];
    int length = GetWindowTextW(window, text, int(sizeof text / sizeof text[0]));
    return std::wstring(text, length > 0 ? size_t(length) : 0);
}

static LRESULT CALLBACK AnswerHook(int code, WPARAM wParam, LPARAM lParam) {
    HWND box = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE && IsBoxWindow(box)) {
        if (g_boxPending && !g_boxes.empty()) {
            g_boxPending = false;
            g_boxesUp.back() = box;
            BoxSeen& seen = g_boxes.back();
            seen.shownCaption = WindowText(box);
            seen.shownText = WindowText(GetDlgItem(box, 0xFFFF));
            size_t index = g_boxes.size() - 1;
            if (g_whileBoxIsUp != nullptr) g_whileBoxIsUp();
            // The action may have shown boxes of its own, which moved the vector.
            BoxSeen& answered = g_boxes[index];
            answered.answer = AnswerFor(answered);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(answered.answer, BN_CLICKED), 0);
        } else if (!g_boxPending && std::find(g_boxesUp.begin(), g_boxesUp.end(), box) == g_boxesUp.end() &&
                   (g_ownDialogs == nullptr || !g_ownDialogs(box))) {
            CloseStrayBox(box);
        }
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

static int WINAPI RecordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
    g_boxes.push_back(BoxSeen{owner, caption ? caption : L"", text ? text : L"", style,
                              g_dialog != nullptr && IsWindowVisible(g_dialog) != FALSE, L"", L"", 0});
    g_boxPending = true;
    g_boxesUp.push_back(nullptr);
    // A box is answered as it comes up and closes at once; one that stays is waited for no longer.
    // The outermost box's limit covers those shown while it is up.
    if (g_boxesUp.size() == 1) {
        Arm(&g_boxWait, g_boxLimitMs, "%s is still up", Described(g_boxes.back().caption, g_boxes.back().text).c_str());
    }
    int result = MessageBoxW(owner, text, caption, style);
    g_boxesUp.pop_back();
    if (g_boxesUp.empty()) Disarm(&g_boxWait);
    g_boxPending = false;
    return result;
}

void InstallBoxHook() {
    ShowBox = RecordBox;
    StartWatchdog();
    if (g_hook == nullptr) g_hook = SetWindowsHookExA(WH_CBT, AnswerHook, nullptr, GetCurrentThreadId());
}

void CloseMainDialog() {
    WatchedCall watched("CloseMainDialog");
    if (g_dialog != nullptr && IsWindow(g_dialog)) DestroyWindow(g_dialog);
    g_dialog = nullptr;
    PumpMessages();
}

HWND OpenMainDialog() {
    CloseMainDialog();
    InstallBoxHook();
    WatchedCall watched("OpenMainDialog");
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    HWND dialog = CreateMainDialog(GetModuleHandleA(nullptr));
    PumpMessages();
    return dialog;
}

std::vector<std::vector<std::string>> ListRows() {
    std::vector<std::vector<std::string>> rows;
    int count = int(SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> row;
        for (int column = 0; column < 5; ++column) row.push_back(GetRowText(i, column));
        rows.push_back(row);
    }
    return rows;
}

int RowOf(const std::string& label) {
    std::vector<std::vector<std::string>> rows = ListRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i][0] == label) return int(i);
    }
    return -1;
}

void SelectRow(int index) {
    WatchedCall watched("SelectRow", index);
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    SendMessageA(g_list, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&item));
    if (index >= 0) {
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(g_list, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item));
    }
    PumpMessages();
}

void Click(int controlId) {
    WatchedCall watched("Click", controlId);
    SendMessageA(g_dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                 LPARAM(GetDlgItem(g_dialog, controlId)));
    PumpMessages();
}

void SetTypeEdit(const std::string& text) { SetWindowTextA(g_typeEdit, text.c_str()); }

std::wstring ControlText(int controlId) { return WindowText(GetDlgItem(g_dialog, controlId)); }

bool IsControlEnabled(int controlId) { return IsWindowEnabled(GetDlgItem(g_dialog, controlId)) != FALSE; }

void PumpMessages() {
    WatchedCall watched("PumpMessages");
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (g_dialog != nullptr && IsDialogMessageA(g_dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void WaitForDiskChanges() {
    WatchedCall watched("WaitForDiskChanges");
    // The stand-ins replace GetTickCount and Sleep on this thread; the performance counter and the
    // message wait are the system's own.
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (;;) {
        PumpMessages();
        if (!DiskChangePending()) return;
        QueryPerformanceCounter(&now);
        LONGLONG elapsedMs = (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
        if (elapsedMs >= 5000) {
            ADD_FAILURE() << "the rebuild for disks that came or went did not come within 5 s";
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(5000 - elapsedMs), QS_ALLINPUT);
    }
}

std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> texts;
    for (const BoxSeen& box : g_boxes) texts.push_back(box.text);
    return texts;
}

std::wstring LastBoxText() { return g_boxes.empty() ? L"<no box>" : g_boxes.back().text; }

void Command(int id) {
    WatchedCall watched("Command", id);
    SendMessageA(g_dialog, WM_COMMAND, WPARAM(id), 0);
    PumpMessages();
}

void OpenListMenu() {
    WatchedCall watched("OpenListMenu");
    SendMessageA(g_dialog, WM_CONTEXTMENU, WPARAM(g_list), LPARAM(-1));
}

void PressCtrlWith(WPARAM key) {
    WatchedCall watched("PressCtrlWith", long(key));
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE control = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SetFocus(g_list);
    SendMessageA(g_list, WM_KEYDOWN, key, 0);
    keys[VK_CONTROL] = control;
    PumpMessages();
    SetKeyboardState(keys);
}
