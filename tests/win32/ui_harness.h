// Drives the real main dialog in-process under Wine: creates it from the real resources, records
// every message box and answers it through a CBT hook, selects rows and reads the list back.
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
// The buttons the next boxes are answered with, in order; IDOK once they run out.
void AnswerBoxesWith(const std::vector<int>& answers);
// Runs action as each box comes up, before it is answered (another program's doing while the
// user reads it); none once cleared with an empty action.
void WhileEachBoxIsUp(void (*action)());
// Installs the recorder in front of MessageBoxW and the hook that answers; idempotent.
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
// A command of the list's menu, as the menu sends it.
void Command(int id);
// A key pressed in the list with Ctrl held, as the keyboard gives it: the control key down in the
// thread's key state while the list handles the key.
void PressCtrlWith(WPARAM key);
// Handles the messages waiting for this thread, through IsDialogMessageA as the program's loop does.
void PumpMessages();
