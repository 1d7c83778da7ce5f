// The interface language, captions, list columns and message boxes.
//
// The catalogue's texts are stored in code page 932 (see texts.cpp) and are shown through the
// wide functions after MultiByteToWideChar(932): through the ANSI functions they would be read in
// the system's code page, and Japanese would show as mojibake on every system whose code page is
// not 932, including the UTF-8 one. Every system since Windows Vista has the 932 table loaded.
#include "ui/language.h"

#include <commctrl.h>

#include <cstdarg>
#include <cwchar>

#include "core/listing/disk_text.h"
#include "resources/resource.h"
#include "text/text.h"
#include "ui/dialog_state.h"
#include "ui/window_dpi.h"

uint32_t UiLanguage = LANGUAGE_JAPANESE;
MessageBoxRoutine ShowBox = MessageBoxW;

namespace {

constexpr UINT TEXTS_CODE_PAGE = 932;
constexpr int CAPTION_UNITS = 64;

unsigned g_listDpi = DESIGN_DPI;

bool IsJapanese() { return UiLanguage == LANGUAGE_JAPANESE; }

// A text of the catalogue as UTF-16 in out, which holds capacity units. Every byte gives at most
// one unit, so a capacity above the text's length always holds it. Should the conversion still
// fail, each byte becomes one unit: the English texts, all ASCII, then read right all the same.
const wchar_t* Widen(const char* text, wchar_t* out, int capacity) {
    if (MultiByteToWideChar(TEXTS_CODE_PAGE, 0, text, -1, out, capacity) > 0) return out;
    int i = 0;
    for (; i < capacity - 1 && text[i] != '\0'; ++i) out[i] = wchar_t(static_cast<unsigned char>(text[i]));
    out[i] = L'\0';
    return out;
}

// Formats a box's text as stored, adds the disk line where there is one, and shows it.
// The wide text with its first WIDE_NAME_MARK replaced by name, within capacity units.
void PutWideName(wchar_t* text, int capacity, const wchar_t* name) {
    wchar_t* mark = wcschr(text, L'\x01');
    if (mark == nullptr) return;
    size_t nameLength = wcslen(name);
    size_t tailLength = wcslen(mark + 1);
    size_t before = size_t(mark - text);
    if (before + nameLength + tailLength + 1 > size_t(capacity)) nameLength = 0;
    wmemmove(mark + nameLength, mark + 1, tailLength + 1);
    wmemcpy(mark, name, nameLength);
}

// Room for a box's wide text with lines of its own after the catalogue's (a restore's changes).
constexpr size_t BOX_TEXT_UNITS = 4 * FORMAT_MAX_CHARS;

int ShowFormatted(const DiskIdentity* disk, const char* line, MessageId id, va_list arguments,
                  const wchar_t* name = nullptr, const wchar_t* after = nullptr) {
    const MessageText message = MessageTextOf(id);
    // Formatted as stored, then converted: the formatter keeps wvsprintfA's rules, and no trail
    // byte of code page 932 is a '%', so the Japanese texts format as the English ones do.
    const char* text = FormatTextV(IsJapanese() ? message.japanese : message.english, arguments);
    char described[FORMAT_MAX_CHARS];
    if (disk != nullptr && DescribeDisk(*disk, WordOf(WORD_REMOVABLE), described, sizeof described) > 0) {
        text = FormatText("%s\n(%s)", text, described);
    }
    if (line != nullptr) text = FormatText("%s\n%s", text, line);
    BusyScope busy;
    wchar_t wideText[BOX_TEXT_UNITS];
    wchar_t wideCaption[CAPTION_UNITS];
    Widen(text, wideText, int(FORMAT_MAX_CHARS));
    if (name != nullptr) PutWideName(wideText, int(FORMAT_MAX_CHARS), name);
    // Whole lines only: what does not fit is left out, never cut in the middle of one.
    for (size_t used = wcslen(wideText); after != nullptr && *after != L'\0';) {
        const wchar_t* end = wcschr(after, L'\n');
        size_t length = end != nullptr ? size_t(end - after) : wcslen(after);
        if (used + 1 + length + 1 > BOX_TEXT_UNITS) break;
        wideText[used++] = L'\n';
        wmemcpy(wideText + used, after, length);
        used += length;
        wideText[used] = L'\0';
        after += end != nullptr ? length + 1 : length;
    }
    Widen(message.caption, wideCaption, CAPTION_UNITS);
    return ShowBox(g_dialog, wideText, wideCaption, BoxStyle(message.form));
}

}  // namespace

const wchar_t* WidenCatalogueText(const char* text, wchar_t* out, int capacity) { return Widen(text, out, capacity); }

const char* WordOf(WordId id) { return WordTextOf(id, IsJapanese()); }

const wchar_t* WideWordOf(WordId id, wchar_t* out, int capacity) { return Widen(WordOf(id), out, capacity); }

UINT BoxStyle(BoxForm form) {
    switch (form) {
        case BoxForm::Error: return MB_ICONERROR | MB_TOPMOST;
        case BoxForm::Warning: return MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST;
        case BoxForm::Confirmation: return MB_OKCANCEL | MB_ICONINFORMATION | MB_TOPMOST;
        case BoxForm::Retry: return MB_RETRYCANCEL | MB_ICONERROR | MB_TOPMOST;
        case BoxForm::Notice: break;
    }
    return MB_ICONINFORMATION | MB_TOPMOST;
}

void ApplyLanguage(bool english) {
    UiLanguage = english ? 0 : LANGUAGE_JAPANESE;
    for (const ButtonCaption& button : BUTTON_CAPTIONS) {
        wchar_t caption[CAPTION_UNITS];
        Widen(english ? button.english : button.japanese, caption, CAPTION_UNITS);
        SetWindowTextW(GetDlgItem(g_dialog, button.controlId), caption);
    }
    while (SendMessageW(g_list, LVM_DELETECOLUMN, 0, 0)) {
    }
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        wchar_t title[CAPTION_UNITS];
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = ScaleToDpi(COLUMN_TITLES[i].width, g_listDpi);
        column.pszText = const_cast<wchar_t*>(
            Widen(english ? COLUMN_TITLES[i].english : COLUMN_TITLES[i].japanese, title, CAPTION_UNITS));
        column.iSubItem = i;
        SendMessageW(g_list, LVM_INSERTCOLUMNW, WPARAM(i), LPARAM(&column));
    }
}

void SetListDpi(unsigned dpi) {
    if (dpi == 0) return;
    g_listDpi = dpi;
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        SendMessageW(g_list, LVM_SETCOLUMNWIDTH, WPARAM(i), MAKELPARAM(ScaleToDpi(COLUMN_TITLES[i].width, dpi), 0));
    }
}

int ShowMessage(MessageId id, ...) {
    va_list arguments;
    va_start(arguments, id);
    int answer = ShowFormatted(nullptr, nullptr, id, arguments);
    va_end(arguments);
    return answer;
}

int ShowMessageWithLine(const char* line, MessageId id, ...) {
    va_list arguments;
    va_start(arguments, id);
    int answer = ShowFormatted(nullptr, line, id, arguments);
    va_end(arguments);
    return answer;
}

int ShowMessageWithDisk(const DiskIdentity& disk, MessageId id, ...) {
    va_list arguments;
    va_start(arguments, id);
    int answer = ShowFormatted(&disk, nullptr, id, arguments);
    va_end(arguments);
    return answer;
}

int ShowMessageWithDiskNamed(const DiskIdentity& disk, const wchar_t* name, MessageId id, ...) {
    va_list arguments;
    va_start(arguments, id);
    int answer = ShowFormatted(&disk, nullptr, id, arguments, name);
    va_end(arguments);
    return answer;
}

int ShowMessageWithDiskLine(const DiskIdentity& disk, const char* line, MessageId id, ...) {
    va_list arguments;
    va_start(arguments, id);
    int answer = ShowFormatted(&disk, line, id, arguments);
    va_end(arguments);
    return answer;
}

int ShowMessageWithDiskNamedLine(const DiskIdentity& disk, const wchar_t* name, const char* line, MessageId id, ...) {
    va_list arguments;
    va_start(arguments, id);
    int answer = ShowFormatted(&disk, line, id, arguments, name);
    va_end(arguments);
    return answer;
}

int ShowMessageWithDiskNamedText(const DiskIdentity& disk, const wchar_t* name, const wchar_t* after, MessageId id,
                                 ...) {
    va_list arguments;
    va_start(arguments, id);
    int answer = ShowFormatted(&disk, nullptr, id, arguments, name, after);
    va_end(arguments);
    return answer;
}
