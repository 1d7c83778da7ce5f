// The text services on Win32: window text, lower-casing under the user's locale, and moveable
// global memory for the scratch copies of the ignore-case search.
#include "platform/text_services.h"

#include <windows.h>

int GetWindowTextInto(void* window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    // No window has no text; the system would read some other window's for a null handle.
    if (window == nullptr) return 0;
    int length = GetWindowTextA(static_cast<HWND>(window), buffer, size);
    if (length < 0 || length >= size) length = 0;
    buffer[length] = '\0';  // a failed read leaves no stale bytes behind
    return length;
}

int LowerCaseForUser(const char* text, int length, char* out, int outSize) {
    if (text == nullptr || out == nullptr || length <= 0 || outSize <= 0) return 0;
    return LCMapStringA(GetUserDefaultLCID(), LCMAP_LOWERCASE, text, length, out, outSize);
}

void* AllocScratch(size_t size) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (handle == nullptr) return nullptr;
    void* block = GlobalLock(handle);
    if (block == nullptr) GlobalFree(handle);
    return block;
}

void FreeScratch(void* block) {
    if (block == nullptr) return;
    HGLOBAL handle = GlobalHandle(block);
    if (handle == nullptr) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
}
