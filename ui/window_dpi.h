// The dots per inch a window is drawn at, and pixel sizes designed at 96 dpi scaled to it.
#pragma once

#include <windows.h>

constexpr unsigned DESIGN_DPI = 96;  // the dpi every pixel size in the program is written for

// The window's dpi: GetDpiForWindow where user32 has it (Windows 10 1607 on), else the screen's
// logical pixels per inch; 96 when neither answers.
unsigned WindowDpi(HWND window);

// A size of 96 dpi at dpi, rounded as MulDiv rounds.
int ScaleToDpi(int pixels, unsigned dpi);
