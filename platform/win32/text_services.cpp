// The text services on Win32: lower-casing under the user's locale, and moveable global memory
// for the scratch copies of the ignore-case search.
#include "platform/text_services.h"

#include <windows.h>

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
