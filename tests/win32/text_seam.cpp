// The text test seam on Win32: a count of the busy blocks of the process heap, where moveable
// global memory lives.
#include "tests/fakes/text_seam.h"

#include <windows.h>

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
