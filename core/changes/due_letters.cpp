// The due letters of the change record: each due line, the show it names, and whether anything
// after it settled it or made it void. The record is outside input, read as change_record reads it.
#include "core/changes/due_letters.h"

#include <cstring>

#include "core/changes/disk_guard.h"

namespace {

// The lines of text from begin, each with its offset, until visit says stop.
template <typename Visit>
void ForEachLineFrom(const char* text, size_t begin, size_t length, Visit visit) {
    size_t at = begin;
    while (at < length) {
        const char* start = text + at;
        const void* newline = std::memchr(start, '\n', length - at);
        size_t lineLength = newline != nullptr ? size_t(static_cast<const char*>(newline) - start) : length - at;
        ChangeLine line;
        if (ParseChangeLine(start, lineLength, &line) && !visit(at, line)) return;
        at += lineLength + 1;
    }
}

// The same partition of the same disk, as two pending lines name it, or a release or a restore of
// that disk, which may take every partition away or move it.
bool ChangesPartition(const ChangeLine& later, const ChangeLine& show) {
    if (later.drive != show.drive || !SameDiskIdentity(later.identity, show.identity) ||
        !SameDiskIdentity(show.identity, later.identity)) {
        return false;
    }
    if (later.kind == ChangeKind::Release || later.kind == ChangeKind::Restore) return true;
    if (later.kind != show.kind) return false;
    if (show.kind == ChangeKind::GptAttributes) return later.partition == show.partition;
    return later.entry == show.entry && later.sector == show.sector;
}

// Whether the due line at offset still counts, and the show it names.
bool StillDue(const char* record, size_t begin, size_t length, size_t dueAt, const ChangeLine& due,
              ChangeLine* show) {
    unsigned shows = 0;
    bool settled = false;
    ForEachLineFrom(record, begin, length, [&](size_t, const ChangeLine& line) {
        if (std::strcmp(line.copy, due.copy) != 0) return true;
        if (line.event == ChangeEvent::Pending && ++shows == 1) *show = line;
        if (line.event == ChangeEvent::Given) settled = true;
        return true;
    });
    if (shows != 1 || settled || show->kind == ChangeKind::Release) return false;
    bool changedSince = false;
    ForEachLineFrom(record, dueAt, length, [&](size_t, const ChangeLine& line) {
        changedSince = line.event == ChangeEvent::Pending && ChangesPartition(line, *show);
        return !changedSince;
    });
    return !changedSince;
}

}  // namespace

unsigned ListDueLetters(const char* record, size_t length, bool cut, DueLetter* out, unsigned max) {
    if (record == nullptr || out == nullptr || max == 0) return 0;
    size_t begin = 0;
    if (cut) {
        const void* newline = std::memchr(record, '\n', length);
        begin = newline != nullptr ? size_t(static_cast<const char*>(newline) - record) + 1 : length;
    }
    // Newest first: the due lines are gathered in the record's order, then handed out from the end.
    constexpr unsigned ROOM = 64;
    size_t dues[ROOM];
    unsigned found = 0;
    ForEachLineFrom(record, begin, length, [&](size_t at, const ChangeLine& line) {
        if (line.event != ChangeEvent::Due) return true;
        // The newest ROOM are kept: an older one than those is long past.
        if (found == ROOM) {
            std::memmove(dues, dues + 1, (ROOM - 1) * sizeof dues[0]);
            --found;
        }
        dues[found++] = at;
        return true;
    });
    unsigned count = 0;
    for (unsigned i = found; i > 0 && count < max; --i) {
        const char* start = record + dues[i - 1];
        const void* newline = std::memchr(start, '\n', length - dues[i - 1]);
        size_t lineLength = newline != nullptr ? size_t(static_cast<const char*>(newline) - start) : length - dues[i - 1];
        ChangeLine due;
        ChangeLine show;
        if (!ParseChangeLine(start, lineLength, &due) || !StillDue(record, begin, length, dues[i - 1], due, &show)) {
            continue;
        }
        out[count++] = DueLetter{show, due.letter, due.at};
    }
    return count;
}
