// Restore table...: a saved table put back on the disk of the selected row.
#pragma once

// The list's Restore table... on the disk of the selected row.
void RestoreTableOfSelectedRow();
