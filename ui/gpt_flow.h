// The flows of a GPT row: Hide, Unhide and the change of its type.
#pragma once

// Hide (attributes 62 and 63 set) or Unhide (both cleared) of the GPT row selected; only basic
// data is hidden or shown.
void HideOrShowGptRow(int selected, bool hide);
// ReWrite on a GPT row: the typed four-digit code checked and refused where it cannot be written,
// the warnings, the confirmation, the cycle and its notice.
void ChangeGptRowType(int selected, const char* typed);
