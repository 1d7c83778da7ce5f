// Restore table... of the list's menu; the restore itself comes with its flow.
#include "ui/restore_flow.h"

void RestoreTableOfSelectedRow() {}
