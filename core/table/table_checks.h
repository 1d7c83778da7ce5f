// The checks of one disk's whole table, as a verify step runs them: the GPT's copies, CRCs,
// overlaps, bounds, order, unique GUIDs, entry size and layout; the chains of EBRs; a hybrid MBR;
// and the MBR's own entries (primaries that overlap each other or a logical partition, a partition
// past the disk's end where its length is known, more than one active entry, a protective entry
// that does not cover the disk). Every problem found is kept, with the numbers it names, and each
// can be written as a line in English or Japanese (UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mbr/ebr_chain.h"
#include "core/table/table_image.h"

enum class TableProblemId {
    // A GPT copy's fault: detail is the one GptFault bit, a is 1 for the primary, 2 for the backup.
    GptCopyFault,
    // The two copies each check but differ: detail is the one GptDifference bit.
    GptCopiesDiffer,
    GptNoCopy,           // neither copy checks: no partition can be listed
    // The table's own problems, as the GPT's checks find them: the first of the kind by partition
    // number (entry index + 1), and in detail how many there are of it (pairs or partitions).
    GptOverlap,          // partitions a and b share a sector
    GptOutside,          // partition a reaches outside the usable sectors or past the disk's end
    GptEndsBeforeStart,  // partition a's last sector lies before its first
    GptSameGuid,         // partitions a and b have one unique GUID
    // A chain of EBRs whose walk stopped: detail is the ChainFault value, a the primary entry
    // (1 to 4) whose chain it is, b and c the partition numbers the fault names (0 where none).
    ChainFault,
    HybridMbr,              // the protective entry beside other MBR entries
    NoBootSignature,        // sector zero's entries without 55 AA
    PrimaryOverlap,         // primary entries a and b (1 to 4) share a sector
    PrimaryOverlapsLogical, // primary entry a shares a sector with logical partition b
    PastDiskEnd,            // partition a (1 to 4, or a logical number) ends past the disk's end
    MoreThanOneActive,      // a primary entries are marked active
    ProtectiveNotCovering,  // the protective entry a does not cover the disk
};

struct TableProblem {
    TableProblemId id;
    unsigned a;
    unsigned b;
    uint32_t detail;
    unsigned c;
};

// More than this many problems are counted, not kept.
constexpr unsigned TABLE_PROBLEM_LIMIT = 64;

struct TableCheck {
    unsigned count;  // kept in problems
    unsigned more;   // found past the limit
    TableProblem problems[TABLE_PROBLEM_LIMIT];
};

// Runs every check over table's sectors alone (a sector the image lacks reads as unreadable).
// Uses the GPT reader's workspace (GptWorkspace).
void CheckTable(const TableImage& table, TableCheck* check);

// True when both found the same problems, in the same order: a table that fails the checks
// "in the same way" as another.
bool SameProblems(const TableCheck& a, const TableCheck& b);

enum class ReportLanguage { English, Japanese };

// One problem as a line of text (UTF-8, no line end), terminated; gives its length, or 0 (out
// empty) when it does not fit.
size_t FormatTableProblem(const TableProblem& problem, ReportLanguage language, char* out, size_t outSize);
// The line that says past the limit how many more were found, and the line of a check without any.
size_t FormatMoreProblems(unsigned more, ReportLanguage language, char* out, size_t outSize);
const char* NoProblemsLine(ReportLanguage language);
