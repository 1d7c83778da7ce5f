// The interface language, the button captions and list columns that follow it, and the message boxes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/drive_rules.h"
#include "ui/texts.h"

constexpr uint32_t LANGUAGE_JAPANESE = 0x411;

// LANGUAGE_JAPANESE selects Japanese, every other value English.
extern uint32_t UiLanguage;

// The style value of each box form; every box is topmost.
UINT BoxStyle(BoxForm form);

// Sets UiLanguage to 0 (english) or LANGUAGE_JAPANESE, the three button captions, and the five
// list columns in place of whatever columns the list had, sized for the list's dpi. The caller
// refreshes the list.
void ApplyLanguage(bool english);

// Keeps dpi as the list's and sizes the columns the list has for it: the widths are written for
// 96 dpi and scaled. Zero, which no window has, changes nothing.
void SetListDpi(unsigned dpi);

// Shows a box of the catalogue in the current language, owned by the main dialog; the arguments
// fill the text's conversions. The text is formatted as it is stored, then shown as UTF-16, so it
// reads right whatever the system's code page. Gives the button pressed.
int ShowMessage(MessageId id, ...);

// The same with one more line naming the disk, "(model, size, bus)", wherever the system named any
// of it; otherwise exactly the box ShowMessage shows.
int ShowMessageWithDisk(const DiskIdentity& disk, MessageId id, ...);

// The same as ShowMessageWithDisk where the text's %s takes WIDE_NAME_MARK: the mark is then
// replaced by name, a partition's name that the catalogue's code page may not hold.
constexpr char WIDE_NAME_MARK[] = "\x01";
int ShowMessageWithDiskNamed(const DiskIdentity& disk, const wchar_t* name, MessageId id, ...);

// The same with one more line, line (in the catalogue's code page), under the text; exactly the
// box ShowMessage shows where line is null.
int ShowMessageWithLine(const char* line, MessageId id, ...);
// ShowMessageWithDisk and ShowMessageWithDiskNamed with line (where not null) last, under the
// disk's.
int ShowMessageWithDiskLine(const DiskIdentity& disk, const char* line, MessageId id, ...);
int ShowMessageWithDiskNamedLine(const DiskIdentity& disk, const wchar_t* name, const char* line, MessageId id, ...);
// ShowMessageWithDiskNamed with after (UTF-16, lines ended by '\n') under the disk's line: as many
// of its whole lines as the box holds, beyond the catalogue's FORMAT_MAX_CHARS.
int ShowMessageWithDiskNamedText(const DiskIdentity& disk, const wchar_t* name, const wchar_t* after, MessageId id,
                                 ...);

// A word of the catalogue in the current language (code page 932), and as UTF-16 in out.
const char* WordOf(WordId id);
const wchar_t* WideWordOf(WordId id, wchar_t* out, int capacity);
// A text of the catalogue's code page as UTF-16 in out; byte by byte should the conversion fail.
const wchar_t* WidenCatalogueText(const char* text, wchar_t* out, int capacity);

// The routine that shows the boxes; tests put a recorder in front of the real MessageBoxW.
using MessageBoxRoutine = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);
extern MessageBoxRoutine ShowBox;
