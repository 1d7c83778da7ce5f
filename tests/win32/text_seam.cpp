// The text test seam on Win32: a hidden EDIT control as the test window, and a count of the
// busy blocks of the process heap, where moveable global memory lives.
#include "tests/fakes/text_seam.h"

#include <windows.h>

void* MakeTestWindow() {
    return CreateWindowA("EDIT", "", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

void SetTestWindowText(void* window, const char* text) { SetWindowTextA(static_cast<HWND>(window), text); }

void DestroyTestWindow(void* window) { DestroyWindow(static_cast<HWND>(window)); }

long ScratchBlocksInUse() {
    HANDLE heap = GetProcessHeap();
    PROCESS_HEAP_ENTRY entry = {};
    long busy = 0;
    HeapLock(heap);
    while (HeapWalk(heap, &entry)) {
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++busy;
    }
    HeapUnlock(heap);
    return busy;
}
