// The in-process dialog harness: box recorder and answering hook, dialog creation, list access.
#include "tests/win32/ui_harness.h"

#include <commctrl.h>

#include "resources/resource.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

std::vector<BoxSeen> g_boxes;
static std::vector<int> g_answers;
static size_t g_nextAnswer = 0;
static HHOOK g_hook = nullptr;
static void (*g_whileBoxIsUp)() = nullptr;

void WhileEachBoxIsUp(void (*action)()) { g_whileBoxIsUp = action; }

void ResetBoxes() {
    g_whileBoxIsUp = nullptr;
    g_boxes.clear();
    g_answers.clear();
    g_nextAnswer = 0;
}

void AnswerBoxesWith(const std::vector<int>& answers) {
    g_answers = answers;
    g_nextAnswer = 0;
}

std::wstring WindowText(HWND window) {
    wchar_t text[4096];
    int length = GetWindowTextW(window, text, int(sizeof text / sizeof text[0]));
    return std::wstring(text, length > 0 ? size_t(length) : 0);
}

static LRESULT CALLBACK AnswerHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && !g_boxes.empty() && g_boxes.back().shownCaption.empty()) {
        HWND box = reinterpret_cast<HWND>(wParam);
        char className[64] = "";
        GetClassNameA(box, className, sizeof className);
        if (std::string(className) == "#32770" && box != g_dialog) {
            BoxSeen& seen = g_boxes.back();
            seen.shownCaption = WindowText(box);
            seen.shownText = WindowText(GetDlgItem(box, 0xFFFF));
            if (g_whileBoxIsUp != nullptr) g_whileBoxIsUp();
            int answer = g_nextAnswer < g_answers.size() ? g_answers[g_nextAnswer++] : IDOK;
            seen.answer = answer;
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

static int WINAPI RecordBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
    g_boxes.push_back(BoxSeen{owner, caption ? caption : L"", text ? text : L"", style,
                              g_dialog != nullptr && IsWindowVisible(g_dialog) != FALSE, L"", L"", 0});
    return MessageBoxW(owner, text, caption, style);
}

void InstallBoxHook() {
    ShowBox = RecordBox;
    if (g_hook == nullptr) g_hook = SetWindowsHookExA(WH_CBT, AnswerHook, nullptr, GetCurrentThreadId());
}

void CloseMainDialog() {
    if (g_dialog != nullptr && IsWindow(g_dialog)) DestroyWindow(g_dialog);
    g_dialog = nullptr;
    PumpMessages();
}

HWND OpenMainDialog() {
    CloseMainDialog();
    InstallBoxHook();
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
    SendMessageA(g_dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                 LPARAM(GetDlgItem(g_dialog, controlId)));
    PumpMessages();
}

void SetTypeEdit(const std::string& text) { SetWindowTextA(g_typeEdit, text.c_str()); }

std::wstring ControlText(int controlId) { return WindowText(GetDlgItem(g_dialog, controlId)); }

bool IsControlEnabled(int controlId) { return IsWindowEnabled(GetDlgItem(g_dialog, controlId)) != FALSE; }

void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (g_dialog != nullptr && IsDialogMessageA(g_dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> texts;
    for (const BoxSeen& box : g_boxes) texts.push_back(box.text);
    return texts;
}

void Command(int id) {
    SendMessageA(g_dialog, WM_COMMAND, WPARAM(id), 0);
    PumpMessages();
}

void PressCtrlWith(WPARAM key) {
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
