// The Windows entry point of morvane.exe, which first narrows where DLLs may be loaded from.
#include <windows.h>

#include "ui/dll_search.h"
#include "ui/main_dialog.h"
#include "ui/main_marks.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    START_MARK("entry");
    RestrictDllSearch();
    START_MARK("dll_search");
    return RunMorvane();
}
