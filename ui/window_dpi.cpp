// The window's dpi, with GetDpiForWindow found at run time so that the program still starts on
// systems older than Windows 10 1607, which lack it.
#include "ui/window_dpi.h"

namespace {

using DpiForWindowRoutine = UINT(WINAPI*)(HWND);

DpiForWindowRoutine FindDpiForWindow() {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (user32 == nullptr) return nullptr;
    FARPROC found = GetProcAddress(user32, "GetDpiForWindow");
    // Through a function type without parameters: GCC warns about a direct cast between
    // function types that differ.
    return reinterpret_cast<DpiForWindowRoutine>(reinterpret_cast<void (*)()>(found));
}

unsigned ScreenDpi() {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 0;
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? unsigned(dpi) : 0;
}

// Looked up once, by hand: a function-local static would bring the thread-safe initialisation
// of the C++ runtime into the executable, and with it most of its size.
bool g_lookedUp = false;
DpiForWindowRoutine g_dpiForWindow = nullptr;

}  // namespace

unsigned WindowDpi(HWND window) {
    if (!g_lookedUp) {
        g_dpiForWindow = FindDpiForWindow();
        g_lookedUp = true;
    }
    unsigned dpi = g_dpiForWindow != nullptr ? g_dpiForWindow(window) : 0;  // 0: not a window
    if (dpi == 0) dpi = ScreenDpi();
    return dpi != 0 ? dpi : DESIGN_DPI;
}

int ScaleToDpi(int pixels, unsigned dpi) { return MulDiv(pixels, int(dpi), int(DESIGN_DPI)); }
