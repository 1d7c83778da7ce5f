// The interface language, captions, list columns and message boxes.
#include "ui/language.h"

#include <commctrl.h>

#include <cstdarg>

#include "resources/resource.h"
#include "text/text.h"
#include "ui/main_dialog.h"

uint32_t UiLanguage = LANGUAGE_JAPANESE;
MessageBoxRoutine ShowBox = MessageBoxA;

static bool IsJapanese() { return UiLanguage == LANGUAGE_JAPANESE; }

UINT BoxStyle(BoxForm form) {
    switch (form) {
        case BoxForm::Error: return MB_ICONERROR | MB_TOPMOST;
        case BoxForm::Warning: return MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST;
        case BoxForm::Confirmation: return MB_OKCANCEL | MB_ICONINFORMATION | MB_TOPMOST;
        case BoxForm::Notice: break;
    }
    return MB_ICONINFORMATION | MB_TOPMOST;
}

void ApplyLanguage(bool english) {
    UiLanguage = english ? 0 : LANGUAGE_JAPANESE;
    for (const ButtonCaption& button : BUTTON_CAPTIONS) {
        SetWindowTextA(GetDlgItem(g_dialog, button.controlId), english ? button.english : button.japanese);
    }
    while (SendMessageA(g_list, LVM_DELETECOLUMN, 0, 0)) {
    }
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = COLUMN_TITLES[i].width;
        column.pszText = const_cast<char*>(english ? COLUMN_TITLES[i].english : COLUMN_TITLES[i].japanese);
        column.iSubItem = i;
        SendMessageA(g_list, LVM_INSERTCOLUMNA, WPARAM(i), LPARAM(&column));
    }
}

int ShowMessage(MessageId id, ...) {
    const MessageText& message = MESSAGE_TEXTS[id];
    va_list arguments;
    va_start(arguments, id);
    const char* text = FormatTextV(IsJapanese() ? message.japanese : message.english, arguments);
    va_end(arguments);
    return ShowBox(g_dialog, text, message.caption, BoxStyle(message.form));
}
