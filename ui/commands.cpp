// The four commands of the window: reload, language switch, type rewrite and release.
//
// Every warning and confirmation comes before the drive is opened, so a Cancel anywhere leaves the
// disk untouched; the list is rebuilt after every cycle that may have written.
#include <windows.h>

#include <commctrl.h>

#include "core/row_text.h"
#include "core/sector_edit.h"
#include "resources/resource.h"
#include "text/text.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

constexpr uint32_t LARGEST_TYPE_CODE = 0xFF;

// Reports the outcome of an edit cycle, then refreshes unless the drive could not be reached or
// locked (the list then still shows what the user saw).
static void ReportEdit(EditResult result) {
    switch (result) {
        case EditResult::AccessFailed:
            ShowMessage(MSG_ACCESS_FAILED);
            return;
        case EditResult::DiskInUse:
            ShowMessage(MSG_DISK_IN_USE);
            return;
        case EditResult::DiskChanged:
            ShowMessage(MSG_DISK_CHANGED);
            break;
        case EditResult::Written:
            ShowMessage(MSG_REWROTE);
            break;
        case EditResult::WriteFailed:
            ShowMessage(MSG_REWRITE_FAILED);
            break;
    }
    RefreshPartitionList();
}

static void RewriteTypeCode() {
    int selected = SelectedRow();
    if (selected < 0) return;
    uint32_t oldCode = ParseHex(GetRowText(selected, 3));
    uint32_t newCode = ParseHex(ReadWindowText(g_typeEdit));
    if (newCode > LARGEST_TYPE_CODE) {
        ShowMessage(MSG_CODE_TOO_LARGE);
        return;
    }
    if (IsSameCode(oldCode, newCode)) {
        ShowMessage(MSG_SAME_VALUE);
        return;
    }
    if (!IsCompatibleCode(oldCode, newCode) && ShowMessage(MSG_NOT_COMPATIBLE) != IDOK) return;
    if (NeedsActiveWarning(GetRowText(selected, 1)) && ShowMessage(MSG_ACTIVE_PARTITION) != IDOK) return;
    unsigned drive = 0;
    unsigned entry = 0;
    if (!ParseRowLabel(GetRowText(selected, 0), &drive, &entry)) return;
    if (ShowMessage(MSG_CONFIRM_REWRITE, int(drive), int(entry), int(oldCode), int(oldCode), int(newCode),
                    int(newCode)) != IDOK) {
        return;
    }
    ReportEdit(EditSectorZero(drive, entry, SectorEdit{EditKind::TypeCode, newCode, oldCode}));
}

static void ReleaseBootRecord() {
    int selected = SelectedRow();
    if (selected < 0) return;
    unsigned drive = 0;
    unsigned entry = 0;
    if (!ParseRowLabel(GetRowText(selected, 0), &drive, &entry)) return;
    // The release goes ahead only on a disk that still shows this media byte.
    uint32_t shownCode = ParseHex(GetRowText(selected, 3));
    if (ShowMessage(MSG_CONFIRM_RELEASE, int(drive)) != IDOK) return;
    ReportEdit(EditSectorZero(drive, entry, SectorEdit{EditKind::Release, 0, shownCode}));
}

static void SwitchLanguage() {
    bool checked = SendMessageA(GetDlgItem(g_dialog, IDC_ENGLISH), BM_GETCHECK, 0, 0) == BST_CHECKED;
    ApplyLanguage(checked);
    RefreshPartitionList();
}

void OnCommand(WPARAM wParam) {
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
            ReleaseBootRecord();
            break;
        default:
            break;
    }
}
