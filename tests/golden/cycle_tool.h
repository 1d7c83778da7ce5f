// What the golden tools that run the window's cycles over an image file share: the image written
// back, a cycle's result as the scripts read it, and Ctrl+Z of the newest change.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/changes/write_cycle.h"
#include "core/edits/undo.h"

inline bool StoreImageFile(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

inline const char* ResultText(EditResult result) {
    switch (result) {
        case EditResult::AccessFailed: return "access-failed";
        case EditResult::Written: return "written";
        case EditResult::WriteFailed: return "write-failed";
        case EditResult::DiskInUse: return "disk-in-use";
        case EditResult::DiskChanged: return "disk-changed";
        case EditResult::CopyFailed: return "copy-failed";
    }
    return "?";
}

// Ctrl+Z as the window runs it on the newest change, with its copy and record kept: false, with
// "undo: nothing to take back" printed, where the record offers nothing the disk still holds;
// otherwise the plan taken back, for the tool's line, and the cycle's result.
inline bool UndoNewestChange(const UndoPlan** taken, EditResult* result) {
    UndoSkips skips;
    ClearUndoSkips(&skips);
    static UndoPlan plan;
    *taken = &plan;
    if (FindUndo(skips, &plan) != UndoState::Ready || !DiskHoldsChange(plan)) {
        std::printf("undo: nothing to take back\n");
        return false;
    }
    ChangeFiles files;
    if (!OpenChangeFiles(&files)) {
        *result = EditResult::CopyFailed;
        return true;
    }
    *result = UndoChange(plan, &files).result;
    CloseChangeFiles(&files);
    return true;
}
