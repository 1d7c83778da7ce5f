// The checks of a whole table, over the image's sectors alone, and their lines in both languages.
#include "core/table/table_checks.h"

#include <cstring>

#include "core/gpt/gpt.h"
#include "core/listing/listed_gpt.h"
#include "core/mbr/sector_zero.h"
#include "core/table/table_read.h"
#include "core/table/text_line.h"

namespace {

void Add(TableCheck* check, TableProblemId id, unsigned a = 0, unsigned b = 0, uint32_t detail = 0, unsigned c = 0) {
    if (check->count == TABLE_PROBLEM_LIMIT) {
        ++check->more;
        return;
    }
    check->problems[check->count++] = TableProblem{id, a, b, detail, c};
}

void CheckGpt(const TableImage& table, TableCheck* check) {
    const GptDisk* read = TableGpt(table, table.bytes);
    if (read == nullptr) return;
    const GptDisk& disk = *read;
    const GptCopy* copies[2] = {&disk.primary, &disk.backup};
    for (unsigned c = 0; c < 2; ++c) {
        for (uint32_t bit = 1; bit != 0 && bit <= GPT_FAULT_ENTRY_TOO_SMALL; bit <<= 1) {
            if (copies[c]->faults & bit) Add(check, TableProblemId::GptCopyFault, c + 1, 0, bit);
        }
    }
    for (uint32_t bit = 1; bit <= GPT_DIFFERS_USABLE_RANGE; bit <<= 1) {
        if (disk.differences & bit) Add(check, TableProblemId::GptCopiesDiffer, 0, 0, bit);
    }
    if (disk.listed == GptListed::None) {
        Add(check, TableProblemId::GptNoCopy);
        return;
    }
    // The table's own problems as the GPT's checks count them: the first of each kind, by
    // partition number, and how many there are in all.
    static const TableProblemId KINDS[] = {TableProblemId::GptOverlap, TableProblemId::GptOutside,
                                           TableProblemId::GptEndsBeforeStart, TableProblemId::GptSameGuid};
    for (unsigned kind = 0; kind < sizeof KINDS / sizeof KINDS[0]; ++kind) {
        if (disk.table.count[kind] != 0) {
            Add(check, KINDS[kind], disk.table.first[kind][0], disk.table.first[kind][1], disk.table.count[kind]);
        }
    }
}

// Two runs of sectors that share one; the sums of 32-bit starts and counts over a 33-bit base
// never wrap in 64 bits.
bool RangesMeet(uint64_t first, uint64_t count, uint64_t otherFirst, uint64_t otherCount) {
    return first < otherFirst + otherCount && otherFirst < first + count;
}

struct Primary {
    bool used;
    uint8_t type;
    uint8_t status;
    uint64_t first;
    uint64_t count;
};

}  // namespace

void CheckTable(const TableImage& table, TableCheck* check) {
    check->count = 0;
    check->more = 0;
    if (table.count == 0) return;
    const uint8_t* sectorZero = table.bytes + table.sectors[0].offset;

    // The entries the list shows as partition entries: present, before the first boot record.
    Primary primaries[PARTITION_ENTRY_COUNT] = {};
    bool anyPresent = false;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const uint8_t* entry = sectorZero + EntryOffset(j);
        if (ReadLe32(entry + ENTRY_START_ADDRESS) == 0) continue;
        if (IsPbrEntry(sectorZero, j)) {
            if (!anyPresent) return;  // a volume's boot record: no table to check
            break;
        }
        anyPresent = true;
        Primary& p = primaries[j];
        p.type = entry[ENTRY_TYPE];
        p.status = entry[ENTRY_STATUS];
        p.first = ReadLe32(entry + ENTRY_FIRST_SECTOR);
        p.count = ReadLe32(entry + ENTRY_SECTOR_COUNT);
        p.used = p.type != 0 && p.count != 0;
    }
    if (!anyPresent) return;

    if (HasProtectiveEntry(sectorZero)) CheckGpt(table, check);

    const LogicalChains& chains = TableChains(table, sectorZero);
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const ChainState& chain = chains.chains[j];
        if (chain.extended && chain.fault != ChainFault::None) {
            Add(check, TableProblemId::ChainFault, j + 1, chain.faultNumber, uint32_t(chain.fault), chain.faultOther);
        }
    }

    const bool hybrid = IsHybridMbr(sectorZero);
    if (hybrid) Add(check, TableProblemId::HybridMbr);
    if (sectorZero[BOOT_SIGNATURE] != 0x55 || sectorZero[BOOT_SIGNATURE + 1] != 0xAA) {
        Add(check, TableProblemId::NoBootSignature);
    }

    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        for (unsigned k = j + 1; k < PARTITION_ENTRY_COUNT; ++k) {
            const Primary& a = primaries[j];
            const Primary& b = primaries[k];
            if (a.used && b.used && RangesMeet(a.first, a.count, b.first, b.count)) {
                Add(check, TableProblemId::PrimaryOverlap, j + 1, k + 1);
            }
        }
    }
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const Primary& a = primaries[j];
        if (!a.used || IsExtendedType(a.type)) continue;
        for (unsigned i = 0; i < chains.count; ++i) {
            const LogicalPartition& part = chains.parts[i];
            if (part.sectorCount != 0 && RangesMeet(a.first, a.count, part.firstLba, part.sectorCount)) {
                Add(check, TableProblemId::PrimaryOverlapsLogical, j + 1, part.number);
            }
        }
    }
    unsigned active = 0;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const Primary& a = primaries[j];
        if (a.status == STATUS_ACTIVE && a.used) ++active;
        if (!a.used) continue;
        if (a.type == GPT_PROTECTIVE_TYPE) {
            if (hybrid) continue;
            // The whole disk after sector zero, or as much of it as 32 bits count (all ones, as
            // some tools write whatever the disk's length).
            const bool covers =
                a.first == 1 && (a.count == 0xFFFFFFFFu || table.diskSectors == 0 || a.count == table.diskSectors - 1);
            if (!covers) Add(check, TableProblemId::ProtectiveNotCovering, j + 1);
            continue;
        }
        if (table.diskSectors != 0 && a.first + a.count > table.diskSectors) {
            Add(check, TableProblemId::PastDiskEnd, j + 1);
        }
    }
    if (active > 1) Add(check, TableProblemId::MoreThanOneActive, active);
}

bool SameProblems(const TableCheck& a, const TableCheck& b) {
    if (a.count != b.count || a.more != b.more) return false;
    for (unsigned i = 0; i < a.count; ++i) {
        const TableProblem& x = a.problems[i];
        const TableProblem& y = b.problems[i];
        if (x.id != y.id || x.a != y.a || x.b != y.b || x.c != y.c || x.detail != y.detail) return false;
    }
    return true;
}

namespace {

// Every line of the checks in each language, one text after another, each ended by its NUL: the
// faults of a copy by bit (said after the copy's own words), the differences of two copies by bit,
// a chain's line and what stopped the walk, the copy's line and names, the count of a kind, the
// count past the limit and the line of none, then the problems in the order of TableProblemId
// (empty where another line says it).
constexpr unsigned T_FAULTS = 0;        // 14, by the bit's place in GptFault
constexpr unsigned T_DIFFERENCES = 14;  // 3, by the bit's place in GptDifference
constexpr unsigned T_CHAIN_LINE = 17;
constexpr unsigned T_CHAINS = 18;       // a fault not named, then Loop to TooManyEbrs (CoversEbr twice)
constexpr unsigned T_COPY_LINE = 29;
constexpr unsigned T_COPY_NAMES = 30;   // primary, backup
constexpr unsigned T_IN_ALL = 32;
constexpr unsigned T_MORE = 33;
constexpr unsigned T_NONE = 34;
constexpr unsigned T_PROBLEMS = 35;
constexpr char ENGLISH[] =
    "its header cannot be read\0"
    "its header lies past the end\0"
    "its header has no signature\0"
    "its header's revision is wrong\0"
    "its header's size is wrong\0"
    "its header's CRC-32 is wrong\0"
    "a copy's place is wrong\0"
    "its usable sectors are wrong\0"
    "its entry size is wrong\0"
    "its entry count is wrong\0"
    "its entry array's place is wrong\0"
    "its entry array cannot be read\0"
    "its entry array's CRC-32 is wrong\0"
    "its entries are too small\0"
    "The GPT copies differ in their entries.\0"
    "The GPT copies differ in their disk GUID.\0"
    "The GPT copies differ in their range.\0"
    "The chain of entry %u: %s\0"
    "it cannot be followed.\0"
    "an EBR links back.\0"
    "an EBR links outside.\0"
    "logical partition %u leaves its place.\0"
    "an EBR is unreadable or unsigned.\0"
    "an EBR holds two of a kind.\0"
    "it holds more than 128 logical partitions.\0"
    "logical partition %u covers the EBR of %u.\0"
    "logical partition %u covers an EBR.\0"
    "logical partitions %u and %u overlap.\0"
    "more than 256 EBRs.\0"
    "The %s GPT copy: %s.\0"
    "primary\0"
    "backup\0"
    " (%u in all)\0"
    "And %u more problems.\0"
    "No problems found.\0"
    "\0"
    "\0"
    "Neither GPT copy can be read.\0"
    "Partitions %u and %u overlap.\0"
    "Partition %u lies outside the usable sectors.\0"
    "Partition %u ends before it starts.\0"
    "Partitions %u and %u share a unique GUID.\0"
    "\0"
    "The disk has a hybrid MBR.\0"
    "Sector zero has no signature 55 AA.\0"
    "\0"
    "\0"
    "Partition %u ends past the disk.\0"
    "%u entries are marked active.\0"
    "Protective entry %u does not cover the disk.\0";
constexpr char JAPANESE[] =
    "ヘッダーを読めません\0"
    "ヘッダーがディスク外です\0"
    "ヘッダーにシグネチャがありません\0"
    "ヘッダーのリビジョンが不正です\0"
    "ヘッダーのサイズが不正です\0"
    "ヘッダーのCRC-32が不正です\0"
    "コピーの位置が不正です\0"
    "使用可能範囲が不正です\0"
    "エントリサイズが不正です\0"
    "エントリ数が不正です\0"
    "エントリ配列の位置が不正です\0"
    "エントリ配列を読めません\0"
    "エントリ配列のCRC-32が不正です\0"
    "エントリが小さすぎます\0"
    "GPTのコピーのエントリが違います。\0"
    "GPTのコピーのディスクGUIDが違います。\0"
    "GPTのコピーの範囲が違います。\0"
    "エントリ%uのチェーン: %s\0"
    "たどれません。\0"
    "EBRのリンクが前に戻っています。\0"
    "EBRのリンクが外を指しています。\0"
    "論理パーティション%uがはみ出しています。\0"
    "EBRを読めないか署名がありません。\0"
    "EBRにパーティションかリンクが二つあります。\0"
    "論理パーティションが128個を超えています。\0"
    "論理パーティション%uが%uのEBRに重なります。\0"
    "論理パーティション%uがEBRに重なります。\0"
    "論理パーティション%uと%uが重なっています。\0"
    "EBRが256個を超えています。\0"
    "%sのGPT: %s。\0"
    "プライマリ\0"
    "バックアップ\0"
    "（全部で%u件）\0"
    "ほかに%u件の問題があります。\0"
    "問題は見つかりませんでした。\0"
    "\0"
    "\0"
    "GPTのコピーがどちらも読めません。\0"
    "パーティション%uと%uが重なっています。\0"
    "パーティション%uが使用可能範囲の外です。\0"
    "パーティション%uの終わりが始まりより前です。\0"
    "パーティション%uと%uの固有GUIDが同じです。\0"
    "\0"
    "ハイブリッドMBRです。\0"
    "セクター0にシグネチャ55 AAがありません。\0"
    "\0"
    "\0"
    "パーティション%uがディスクの外に出ています。\0"
    "%u個のエントリがアクティブです。\0"
    "保護エントリ%uがディスクを覆っていません。\0";

const char* Line(unsigned n, ReportLanguage language) {
    return NthText(language == ReportLanguage::Japanese ? JAPANESE : ENGLISH, n);
}

unsigned BitPlace(uint32_t bit) {
    unsigned place = 0;
    while (bit > 1) {
        bit >>= 1;
        ++place;
    }
    return place;
}

// The line of a chain's fault; CoversEbr has two, with and without the partition whose EBR it
// covers.
unsigned ChainText(uint32_t fault, unsigned other) {
    static_assert(LOGICAL_EBR_LIMIT == 256, "the line names the limit");
    static_assert(unsigned(ChainFault::TooManyEbrs) == 9, "the chain lines follow the faults");
    if (fault == 0 || fault > unsigned(ChainFault::TooManyEbrs)) return T_CHAINS;
    const unsigned covers = unsigned(ChainFault::CoversEbr);
    return T_CHAINS + fault + (fault > covers || (fault == covers && other == 0));
}

size_t Finish(const TextLine& line, char* out) {
    if (line.Fits()) return line.Length();
    out[0] = '\0';
    return 0;
}

}  // namespace

size_t FormatTableProblem(const TableProblem& problem, ReportLanguage language, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    TextLine line(out, outSize);
    const unsigned place = BitPlace(problem.detail);
    switch (problem.id) {
        case TableProblemId::GptCopyFault: {
            const char* fault = place < T_DIFFERENCES - T_FAULTS ? Line(T_FAULTS + place, language) : "";
            line.Format(Line(T_COPY_LINE, language), Line(T_COPY_NAMES + (problem.a == 2), language), fault);
            break;
        }
        case TableProblemId::GptCopiesDiffer:
            if (place < T_CHAIN_LINE - T_DIFFERENCES) line.Add(Line(T_DIFFERENCES + place, language));
            break;
        case TableProblemId::ChainFault: {
            char fault[256];
            const char* text = Line(ChainText(problem.detail, problem.c), language);
            TextLine(fault, sizeof fault).Format(text, problem.b, problem.c);
            line.Format(Line(T_CHAIN_LINE, language), problem.a, fault);
            break;
        }
        default: {
            // Primary entries over each other or over a logical partition are partitions that
            // overlap, as sfdisk numbers them.
            const bool overlap =
                problem.id == TableProblemId::PrimaryOverlap || problem.id == TableProblemId::PrimaryOverlapsLogical;
            const unsigned index = unsigned(overlap ? TableProblemId::GptOverlap : problem.id);
            if (index <= unsigned(TableProblemId::ProtectiveNotCovering)) {
                line.Format(Line(T_PROBLEMS + index, language), problem.a, problem.b);
            }
            // A kind the GPT's checks count: how many in all, where more than the one named.
            const bool counted =
                index >= unsigned(TableProblemId::GptOverlap) && index <= unsigned(TableProblemId::GptSameGuid);
            if (counted && problem.detail > 1) line.Format(Line(T_IN_ALL, language), problem.detail);
            break;
        }
    }
    return Finish(line, out);
}

size_t FormatMoreProblems(unsigned more, ReportLanguage language, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    TextLine line(out, outSize);
    line.Format(Line(T_MORE, language), more);
    return Finish(line, out);
}

const char* NoProblemsLine(ReportLanguage language) { return Line(T_NONE, language); }
