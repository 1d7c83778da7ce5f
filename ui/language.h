// The interface language, the button captions and list columns that follow it, and the message boxes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/texts.h"

constexpr uint32_t LANGUAGE_JAPANESE = 0x411;

// LANGUAGE_JAPANESE selects Japanese, every other value English.
extern uint32_t UiLanguage;

// The style value of each box form; every box is topmost.
UINT BoxStyle(BoxForm form);

// Sets UiLanguage to 0 (english) or LANGUAGE_JAPANESE, the three button captions, and the five
// list columns in place of whatever columns the list had. The caller refreshes the list.
void ApplyLanguage(bool english);

// Shows a box of the catalogue in the current language, owned by the main dialog; the arguments
// fill the text's conversions. Gives the button pressed.
int ShowMessage(MessageId id, ...);

// The routine that shows the boxes; tests put a recorder in front of the real MessageBoxA.
using MessageBoxRoutine = int(WINAPI*)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
extern MessageBoxRoutine ShowBox;
