// The main dialog's layout as the tests expect it, stated once: the window's figures and its six
// controls with class, template text, place and size in dialog units, and style.
#pragma once

#include <cstdint>

#include "resources/resource.h"

// The numbers are written out, not taken from the resource script, so that a change there shows.
struct DialogLayout {
    uint32_t style;  // WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_SETFONT | DS_3DLOOK
    uint32_t exStyle;
    int16_t x, y, cx, cy;
    uint16_t pointSize;
    const wchar_t* font;
};

constexpr DialogLayout MAIN_DIALOG = {0x00CB0044, 0, 32, 32, 255, 163, 9, L"ＭＳ Ｐゴシック"};

struct ControlLayout {
    int id;
    const wchar_t* className;     // window class names compare without regard to case
    const wchar_t* templateText;  // before the program sets its language's captions
    int16_t x, y, cx, cy;
    uint32_t style;
};

// In tab order, which is the template's order.
constexpr ControlLayout MAIN_DIALOG_CONTROLS[] = {
    {IDC_LIST, L"SysListView32", L"List1", 2, 3, 252, 140, 0x5081808D},
    {IDC_TYPE_EDIT, L"Edit", L"", 2, 146, 40, 14, 0x50810080},
    // Kept as the template has always had it; the program's own caption after start is 再読込み.
    {IDC_RELOAD, L"Button", L"再読み込み", 105, 147, 50, 13, 0x50010000},
    {IDC_REWRITE, L"Button", L"書き換え", 51, 147, 50, 13, 0x50010000},
    {IDC_ENGLISH, L"Button", L"English", 217, 149, 37, 10, 0x50010003},
    {IDC_RELEASE, L"Button", L"開放", 159, 147, 50, 13, 0x50010000},
};
