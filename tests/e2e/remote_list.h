// Reads and selects the items of a list view that belongs to another process, for the tests that
// drive the real morvane.exe from outside; a program that hangs makes the reads give up, not wait.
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
    // A list answers at once unless its program hangs; then each message is given up after this.
    static constexpr UINT ANSWER_MS = 5000;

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
    // False once a message went unanswered: the texts read since then are "<no answer>".
    bool Answered() const { return answered_; }

    int Count() const { return int(Send(LVM_GETITEMCOUNT, 0, 0)); }

    std::string ItemText(int index, int column) const {
        if (!IsReady()) return "<no memory>";
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = memory_ + sizeof(LVITEMA);
        item.cchTextMax = int(TEXT_SIZE);
        WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
        Send(LVM_GETITEMTEXTA, WPARAM(index), LPARAM(memory_));
        if (!answered_) return "<no answer>";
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
        Send(LVM_SETITEMSTATE, WPARAM(index), LPARAM(memory_));
    }

private:
    // Once one message has gone unanswered, no more are sent: each would wait as long again.
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const {
        DWORD_PTR result = 0;
        if (!answered_ ||
            !SendMessageTimeoutA(list_, message, wParam, lParam, SMTO_ABORTIFHUNG, ANSWER_MS, &result)) {
            answered_ = false;
            return 0;
        }
        return LRESULT(result);
    }

    HANDLE process_;
    HWND list_;
    char* memory_;
    mutable bool answered_ = true;
};
