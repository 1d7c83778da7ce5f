// The commands of the buttons and of the list's menu, each handed to the flow of what the user does.
#pragma once

#include <windows.h>

// The commands of the buttons and of the list's menu; other identifiers do nothing. The focus
// goes back to the list after each, so that Ctrl+Z right after a change works.
void OnCommand(WPARAM wParam);
