// The type rewrite of a primary or logical row, its Hide and Unhide, and the release of a boot record.
#pragma once

// ReWrite of the selected primary or logical row (selected, or -1) to the code typed, in hex.
void RewriteSelectedRow(int selected, const char* typed);
// Hide and Unhide of that row: its code with 0x10 added or taken away, as if typed.
void HideOrShowSelectedRow(int selected, bool hide);
// Release of the boot record of a "PBR" row's disk; rows of other kinds are left alone.
void ReleaseSelectedRow(int selected);
