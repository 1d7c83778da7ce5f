// Ctrl+Z and the menu's Undo.
#pragma once

// Takes back the newest recorded change not yet taken back or passed over, whichever row is
// selected: a released disk has no row to select.
void UndoLastChange();
