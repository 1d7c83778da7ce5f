// The list of partitions: each row of a scan inserted with its five texts, without redrawing
// until the last one is in.
#include "ui/partition_list.h"

#include <windows.h>

#include <commctrl.h>

#include <cstring>

#include "core/changes/crc32.h"
#include "core/listing/row_text.h"
#include "ui/dialog_state.h"
#include "ui/language.h"

static uint32_t g_shownRowsCrc = 0;

// The texts a row shows. A GPT row's explanation is the wide one, since its name is UTF-16.
struct ShownRow {
    RowText text;
    const char* columns[COLUMN_COUNT];
    char16_t wide[GPT_EXPLANATION_SIZE];  // a GPT row's explanation; empty for an MBR row
};

static void MakeShownRow(const DiskRow& row, ShownRow* shown) {
    MakeRowText(row, &shown->text);
    const RowText& text = shown->text;
    const char* columns[COLUMN_COUNT] = {text.label, text.status, text.size, text.type, text.explanation};
    std::memcpy(shown->columns, columns, sizeof columns);
    shown->wide[0] = u'\0';
    if (row.gpt != nullptr) GptExplanation(*row.gpt, shown->wide, GPT_EXPLANATION_SIZE);
}

// Folds a row's texts as shown, each with its terminator, into crc.
static uint32_t FoldShownRow(const ShownRow& shown, uint32_t crc) {
    for (int column = 0; column < COLUMN_COUNT - 1; ++column) {
        crc = Crc32(reinterpret_cast<const uint8_t*>(shown.columns[column]), std::strlen(shown.columns[column]) + 1,
                    crc);
    }
    if (shown.wide[0] == u'\0') {
        const char* explanation = shown.columns[COLUMN_COUNT - 1];
        return Crc32(reinterpret_cast<const uint8_t*>(explanation), std::strlen(explanation) + 1, crc);
    }
    size_t units = 0;
    while (shown.wide[units] != u'\0') ++units;
    return Crc32(reinterpret_cast<const uint8_t*>(shown.wide), (units + 1) * sizeof shown.wide[0], crc);
}

static void InsertRow(const DiskRow& row, void* context) {
    int* inserted = static_cast<int*>(context);
    ShownRow shown;
    MakeShownRow(row, &shown);
    const char* const* columns = shown.columns;

    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = *inserted;
    item.pszText = const_cast<char*>(columns[0]);
    int index = int(SendMessageA(g_list, LVM_INSERTITEMA, 0, LPARAM(&item)));
    if (index < 0) return;
    g_shownRowsCrc = FoldShownRow(shown, g_shownRowsCrc);
    for (int column = 1; column < COLUMN_COUNT; ++column) {
        item.iItem = index;
        item.iSubItem = column;
        item.pszText = const_cast<char*>(columns[column]);
        if (row.gpt != nullptr && column == COLUMN_COUNT - 1) continue;
        SendMessageA(g_list, LVM_SETITEMA, 0, LPARAM(&item));
    }
    // A GPT partition's name is UTF-16: set wide, it reads right whatever the code page.
    if (row.gpt != nullptr) {
        LVITEMW wide = {};
        wide.mask = LVIF_TEXT;
        wide.iItem = index;
        wide.iSubItem = COLUMN_COUNT - 1;
        wide.pszText = reinterpret_cast<wchar_t*>(shown.wide);
        SendMessageW(g_list, LVM_SETITEMW, 0, LPARAM(&wide));
    }
    ++*inserted;
}

// Empties the list for new rows. Without redrawing while the rows go in, the list is painted
// once instead of after every item and sub-item: that was two thirds of a refresh's time.
static void BeginRows() {
    SendMessageA(g_list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(g_list, LVM_DELETEALLITEMS, 0, 0);
    g_shownRowsCrc = 0;
}

static void EndRows() {
    SendMessageA(g_list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(g_list, nullptr, TRUE);
    if (SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0) == 0) ShowMessage(MSG_NO_ACCESS);
}

void RefreshPartitionList() {
    BeginRows();
    int inserted = 0;
    {
        // Down before the box of an empty list: while a wait cursor lives, the window keeps it.
        WaitCursor wait;
        ScanDrives(InsertRow, &inserted);
    }
    EndRows();
}

void ListLastScan() {
    BeginRows();
    int inserted = 0;
    YieldListedRows(InsertRow, &inserted);
    EndRows();
}

uint32_t ShownRowsCrc() { return g_shownRowsCrc; }

static void FoldRow(const DiskRow& row, void* context) {
    uint32_t* crc = static_cast<uint32_t*>(context);
    ShownRow shown;
    MakeShownRow(row, &shown);
    *crc = FoldShownRow(shown, *crc);
}

uint32_t ScannedRowsCrc() {
    uint32_t fresh = 0;
    ScanDrives(FoldRow, &fresh);
    return fresh;
}
