// The decision before a restore: the file's table read from the bytes given, held against the
// disk as it is now, and the sectors that differ.
#include "core/edits/restore_plan.h"

#include <cstring>
#include <initializer_list>

#include "core/edits/restore_checks.h"
#include "core/gpt/gpt.h"
#include "core/mbr/sector_zero.h"
#include "core/table/table_file.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"

namespace {

// A table that had a larger entry array than one change writes was saved as far as it fitted,
// and one with more logical partitions than the walk follows as far as it followed: put back, either
// would be a table cut short.
bool TableFitsRestore(const TableImage& file, const TableCheck& check) {
    if (file.count > CYCLE_SECTOR_LIMIT) return false;
    for (unsigned i = 0; i < file.count; ++i) {
        TableSectorRole role = file.sectors[i].role;
        if (role != TableSectorRole::PrimaryHeader && role != TableSectorRole::BackupHeader) continue;
        const uint8_t* header = TableSectorBytes(file, i);
        if (std::memcmp(header + GPT_HEADER_SIGNATURE, "EFI PART", 8) != 0) continue;
        if (uint64_t(ReadLe32(header + GPT_HEADER_ENTRY_COUNT)) * ReadLe32(header + GPT_HEADER_ENTRY_SIZE) >
            TABLE_ARRAY_BYTES_LIMIT) {
            return false;
        }
    }
    for (unsigned i = 0; i < check.count; ++i) {
        const TableProblem& problem = check.problems[i];
        if (problem.id == TableProblemId::ChainFault && (problem.detail == uint32_t(ChainFault::TooMany) ||
                                                         problem.detail == uint32_t(ChainFault::TooManyEbrs))) {
            return false;
        }
    }
    return true;
}

// True where the file holds line as one of its own lines, a comment ("# " and the line).
bool FileHoldsComment(const char* text, size_t length, const char* line) {
    size_t lineLength = std::strlen(line);
    for (size_t at = 0; at < length;) {
        const void* newline = std::memchr(text + at, '\n', length - at);
        size_t end = newline != nullptr ? size_t(static_cast<const char*>(newline) - text) : length;
        size_t n = end - at;
        if (n > 0 && text[end - 1] == '\r') --n;
        if (n == lineLength + 2 && text[at] == '#' && text[at + 1] == ' ' &&
            std::memcmp(text + at + 2, line, lineLength) == 0) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The file's table fails the checks as it did when it was saved: every problem found now is a
// problem line of the file, in the language it was saved in.
bool FailedTheSameWhenSaved(const TableCheck& check, const char* text, size_t length) {
    if (check.more != 0) return false;
    for (ReportLanguage language : {ReportLanguage::English, ReportLanguage::Japanese}) {
        bool all = true;
        for (unsigned i = 0; all && i < check.count; ++i) {
            char line[TABLE_LINE_SIZE];
            all = FormatTableProblem(check.problems[i], language, line, sizeof line) != 0 &&
                  FileHoldsComment(text, length, line);
        }
        if (all) return true;
    }
    return false;
}

}  // namespace

RestoreVerdict PrepareRestore(unsigned n, const uint8_t* text, size_t length, RestoreWork* work) {
    work->order.count = 0;
    work->check.count = 0;
    work->check.more = 0;
    work->failedAsSaved = false;
    switch (ReadTableFile(text, length, &work->file)) {
        case TableFileVerdict::NoExactSectors: return RestoreVerdict::NoExactSectors;
        case TableFileVerdict::Damaged: return RestoreVerdict::Damaged;
        case TableFileVerdict::Exact: break;
    }
    // The disk first: whatever the file holds, a disk that only Windows manages is not written.
    TableReadResult read = ReadDriveTable(n, &work->now);
    if (read == TableReadResult::NoSectorZero) return RestoreVerdict::AccessFailed;
    // A sector size no table is saved in: no disk any table was saved from.
    unsigned sectorSize = read == TableReadResult::SectorSize ? 0 : work->now.sectorSize;
    if (!IsDiskTableWasSavedFrom(work->file, work->now.identity, sectorSize)) return RestoreVerdict::OtherDisk;
    ManagedTable managed = WindowsManagedTable(work->now);
    if (managed == ManagedTable::None) managed = WindowsManagedTable(work->file);
    if (managed != ManagedTable::None) {
        return managed == ManagedTable::Dynamic ? RestoreVerdict::Dynamic : RestoreVerdict::StoragePool;
    }
    CheckTable(work->file, &work->check);
    if (!TableFitsRestore(work->file, work->check)) return RestoreVerdict::TooLarge;
    if (work->check.count != 0 || work->check.more != 0) {
        if (!FailedTheSameWhenSaved(work->check, reinterpret_cast<const char*>(text), length)) {
            return RestoreVerdict::DoesNotCheck;
        }
        work->failedAsSaved = true;
    }
    // The partition lines of both name this drive, whatever number the disk had when saved.
    work->file.drive = n;
    work->now.drive = n;
    DriveHold drive(OpenDriveForScan(n));
    if (!drive.IsOpen() || DriveLogicalSectorSize(drive.Get()) != work->file.sectorSize ||
        !ReadSectorsOfTable(drive.Get(), work->file, &work->shown)) {
        return RestoreVerdict::AccessFailed;
    }
    OrderRestore(work->file, work->shown, &work->order);
    return work->order.count == 0 ? RestoreVerdict::AlreadyOnDisk : RestoreVerdict::Ready;
}
