// Drives the real main dialog in-process under Wine: creates it from the real resources, records
// every message box and answers it through a CBT hook, selects rows and reads the list back; a
// box or a call that does not come back ends the test process, saying what was up.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The texts are wide, as the program hands them to MessageBoxW and as the box window holds them.
struct BoxSeen {
    HWND owner;
    std::wstring caption;  // as passed to MessageBoxW
    std::wstring text;
    UINT style;
    bool dialogVisible;        // whether the main dialog was visible when the box came up
    std::wstring shownCaption;  // as read from the box window itself
    std::wstring shownText;
    int answer;
};

// Every box shown since the last ResetBoxes, in order.
extern std::vector<BoxSeen> g_boxes;
void ResetBoxes();
// The buttons the next boxes are answered with, in order; IDOK once they run out, or the way out
// (Cancel, No, Abort) of a box that has no OK, as a user pressing Escape gives. A scripted answer
// that is not one of the box's buttons, which no user could give, fails the test naming the box,
// and the box gets its way out.
void AnswerBoxesWith(const std::vector<int>& answers);
// A step is one harness call below (or what runs between ResetBoxes or AnswerBoxesWith and the
// next). No test needs more boxes than this in one (three at most today): past it the step fails
// as a loop that does not end, and each further box gets its way out; four times as many end the
// process, as below.
constexpr unsigned STEP_BOX_LIMIT = 16;
// A box is answered as it comes up; a harness call handles what is waiting and returns (the
// longest, with its boxes, took 0.2 s on a busy machine here). When a box is still up, or a call
// has not returned, after its limit, a watchdog thread prints the test's name, what it waited
// for and every box (caption and text) and menu that is up, and ends the process with exit code
// 3, so that its CTest entry fails by name at once.
constexpr DWORD BOX_LIMIT_MS = 5000;
constexpr DWORD CALL_LIMIT_MS = 10000;
// Other limits from now on, for the harness's own tests.
void SetWatchLimits(DWORD boxMilliseconds, DWORD callMilliseconds);
// Runs action as each box comes up, before it is answered (another program's doing while the
// user reads it); none once cleared with an empty action.
void WhileEachBoxIsUp(void (*action)());
// A dialog of the program's own that is no box (the check window): handler sees it as it comes up
// and returns true where it takes it over; one it does not take is a stray box as below. Null:
// none is taken.
void HandleOwnDialogs(bool (*handler)(HWND dialog));
// Installs the recorder in front of MessageBoxW, the hook that answers and the watchdog;
// idempotent. A box that comes up without going through ShowBox (one no test can see or script)
// fails the test with its caption and text, and is closed with Cancel, No or OK, the first it has.
void InstallBoxHook();

// Creates the main dialog (its first scan runs inside) and remembers it; destroys an earlier one.
HWND OpenMainDialog();
void CloseMainDialog();

std::vector<std::vector<std::string>> ListRows();  // every item's five texts
int RowOf(const std::string& label);               // the index of the row so labelled, or -1
void SelectRow(int index);                         // -1 clears the selection
void Click(int controlId);                         // a button click as the dialog manager sends it
void SetTypeEdit(const std::string& text);
// Window texts are read with GetWindowTextW, so Japanese compares right whatever the code page.
std::wstring WindowText(HWND window);
std::wstring ControlText(int controlId);
bool IsControlEnabled(int controlId);
// The texts of the boxes shown since the last ResetBoxes, in order.
std::vector<std::wstring> BoxTexts();
// The text of the last of them, or "<no box>".
std::wstring LastBoxText();
// A command of the list's menu, as the menu sends it.
void Command(int id);
// The list's menu as Shift+F10 opens it; returns once the menu's own loop has ended (a timer of
// the test's ends it), or the watchdog ends the process.
void OpenListMenu();
// A key pressed in the list with Ctrl held, as the keyboard gives it: the control key down in the
// thread's key state while the list handles the key.
void PressCtrlWith(WPARAM key);
// Handles the messages waiting for this thread, through IsDialogMessageA as the program's loop does.
void PumpMessages();
// Handles messages until the rebuild for disks that came or went is done (the program gathers
// them behind a timer of about a second); fails the test when it has not come within 5 s.
void WaitForDiskChanges();
