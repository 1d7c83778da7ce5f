// The smallest dialog program, statically linked like morvane.exe: the yardstick of start time.
#include <windows.h>

#include "ui/main_marks.h"

static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) PostQuitMessage(0);
    (void)window;
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    START_MARK("entry");
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(1), nullptr, Procedure, 0);
    START_MARK("dialog_created");
    if (dialog == nullptr) return 1;
    ShowWindow(dialog, SW_SHOW);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageA(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
