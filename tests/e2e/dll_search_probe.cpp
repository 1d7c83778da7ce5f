// Loads uxtheme.dll by name with the default search path, as any program that has not narrowed
// it would: the control that shows a planted DLL beside a program is found at all.
#include <windows.h>

int main() {
    HMODULE module = LoadLibraryA("uxtheme.dll");
    if (module != nullptr) FreeLibrary(module);
    return 0;
}
