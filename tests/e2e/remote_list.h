// Reads and selects the items of a list view that belongs to another process, for the tests that
// drive the real morvane.exe from outside.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

// The list-view messages take a pointer to an item and to its text buffer. The system marshals
// only messages below WM_USER between processes, so both must lie in the memory of the list's own
// process; one block there holds the item and the text after it.
class RemoteList {
public:
    static constexpr int COLUMNS = 5;
    static constexpr SIZE_T TEXT_SIZE = 512;

    RemoteList(HANDLE process, HWND list)
        : process_(process),
          list_(list),
          memory_(static_cast<char*>(
              VirtualAllocEx(process, nullptr, sizeof(LVITEMA) + TEXT_SIZE, MEM_COMMIT, PAGE_READWRITE))) {}
    ~RemoteList() {
        if (memory_ != nullptr) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
    }
    RemoteList(const RemoteList&) = delete;
    RemoteList& operator=(const RemoteList&) = delete;

    bool IsReady() const { return memory_ != nullptr && list_ != nullptr; }

    int Count() const { return int(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0)); }

    std::string ItemText(int index, int column) const {
        if (!IsReady()) return "<no memory>";
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = memory_ + sizeof(LVITEMA);
        item.cchTextMax = int(TEXT_SIZE);
        WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
        SendMessageA(list_, LVM_GETITEMTEXTA, WPARAM(index), LPARAM(memory_));
        char text[TEXT_SIZE + 1] = "";
        ReadProcessMemory(process_, memory_ + sizeof(LVITEMA), text, TEXT_SIZE, nullptr);
        return text;
    }

    // Every item's five texts, in the list's order.
    std::vector<std::vector<std::string>> Rows() const {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0, count = Count(); i < count; ++i) {
            std::vector<std::string> row;
            for (int column = 0; column < COLUMNS; ++column) row.push_back(ItemText(i, column));
            rows.push_back(row);
        }
        return rows;
    }

    void SetItemState(int index, UINT state, UINT mask) const {
        if (!IsReady()) return;
        LVITEMA item = {};
        item.stateMask = mask;
        item.state = state;
        WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
        SendMessageA(list_, LVM_SETITEMSTATE, WPARAM(index), LPARAM(memory_));
    }

private:
    HANDLE process_;
    HWND list_;
    char* memory_;
};
