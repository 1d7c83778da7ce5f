// The commands of the window, each handed to the flow of what the user does on the selected row:
// reload, language switch, type rewrite, Hide and Unhide, release, undo, Copy, and the whole
// table's Save, Check and Restore.
#include "ui/commands.h"

#include <commctrl.h>

#include "core/listing/row_text.h"
#include "resources/resource.h"
#include "ui/dialog_state.h"
#include "ui/flow_common.h"
#include "ui/gpt_flow.h"
#include "ui/language.h"
#include "ui/partition_list.h"
#include "ui/restore_flow.h"
#include "ui/rewrite_flow.h"
#include "ui/table_flow.h"
#include "ui/undo_flow.h"

// ReWrite: a GPT row's type by its four-digit code, before any other check, since that code would
// read as too large for an MBR byte; any other row's byte.
static void RewriteTypeCode() {
    int selected = SelectedRow();
    if (selected < 0) return;
    if (IsGptRowLabel(GetRowText(selected, 0))) {
        ChangeGptRowType(selected, ReadWindowText(g_typeEdit));
        return;
    }
    RewriteSelectedRow(selected, ReadWindowText(g_typeEdit));
}

static void HideOrShowSelected(bool hide) {
    int selected = SelectedRow();
    if (selected < 0) return;
    if (IsGptRowLabel(GetRowText(selected, 0))) {
        HideOrShowGptRow(selected, hide);
        return;
    }
    HideOrShowSelectedRow(selected, hide);
}

// The selected row's five texts, tab-separated, on the clipboard as Unicode text.
static void CopySelectedRow() {
    int selected = SelectedRow();
    if (selected < 0) return;
    wchar_t text[COLUMN_COUNT * 512];
    size_t used = 0;
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        if (column > 0) text[used++] = L'\t';
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = text + used;
        item.cchTextMax = int(sizeof text / sizeof text[0] - used - 1);
        used += size_t(SendMessageW(g_list, LVM_GETITEMTEXTW, WPARAM(selected), LPARAM(&item)));
    }
    text[used++] = L'\0';
    PutOnClipboard(g_dialog, text, used);
}

static void SwitchLanguage() {
    bool checked = SendMessageA(GetDlgItem(g_dialog, IDC_ENGLISH), BM_GETCHECK, 0, 0) == BST_CHECKED;
    ApplyLanguage(checked);
    RefreshPartitionList();
}

// Back to the list after a command, as the dialog manager moves the focus.
static void FocusList() { SendMessageA(g_dialog, WM_NEXTDLGCTL, WPARAM(g_list), TRUE); }

void OnCommand(WPARAM wParam) {
    // A rebuild for disks that came or went waits until the command, and all its boxes, are done.
    BusyScope busy;
    // The whole wParam is compared, so only a click (notification code 0) acts.
    switch (wParam) {
        case IDC_RELOAD:
            RefreshPartitionList();
            break;
        case IDC_ENGLISH:
            SwitchLanguage();
            break;
        case IDC_REWRITE:
            RewriteTypeCode();
            break;
        case IDC_RELEASE:
            ReleaseSelectedRow(SelectedRow());
            break;
        case IDM_UNDO:
            UndoLastChange();
            break;
        case IDM_HIDE:
            HideOrShowSelected(true);
            break;
        case IDM_UNHIDE:
            HideOrShowSelected(false);
            break;
        case IDM_COPY:
            CopySelectedRow();
            break;
        case IDM_SAVE_TABLE:
            SaveTableOfSelectedRow();
            break;
        case IDM_CHECK_DISK:
            CheckDiskOfSelectedRow();
            break;
        case IDM_RESTORE_TABLE:
            RestoreTableOfSelectedRow();
            break;
        default:
            return;
    }
    FocusList();
}

