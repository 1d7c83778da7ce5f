// The Windows entry point of morvane.exe.
#include <windows.h>

#include "ui/main_dialog.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunMorvane(); }
