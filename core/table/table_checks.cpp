// The checks of a whole table, over the image's sectors alone, and their lines in both languages.
#include "core/table/table_checks.h"

#include <cstring>

#include "core/gpt/gpt.h"
#include "core/gpt/gpt_fields.h"
#include "core/listing/listed_gpt.h"
#include "core/mbr/sector_zero.h"
#include "core/table/table_read.h"
#include "core/table/text_line.h"

namespace {

// The image as a disk: every sector it holds, and no other.
bool ReadImage(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    const TableImage& table = *static_cast<const TableImage*>(context);
    for (unsigned i = 0; i < count; ++i) {
        if (lba > UINT64_MAX - i) return false;
        const TableSector* sector = FindTableSector(table, lba + i);
        if (sector == nullptr) return false;
        std::memcpy(buffer + size_t(i) * table.sectorSize, table.bytes + sector->offset, table.sectorSize);
    }
    return true;
}

bool ReadImageSector(void* context, uint64_t lba, uint8_t* buffer) { return ReadImage(context, lba, buffer, 1); }

void Add(TableCheck* check, TableProblemId id, unsigned a = 0, unsigned b = 0, uint32_t detail = 0, unsigned c = 0) {
    if (check->count == TABLE_PROBLEM_LIMIT) {
        ++check->more;
        return;
    }
    check->problems[check->count++] = TableProblem{id, a, b, detail, c};
}

void CheckGpt(const TableImage& table, TableCheck* check) {
    GptDisk& disk = GptWorkspace();
    const uint8_t* sectorZero = table.bytes;
    if (!ReadGpt(sectorZero, table.sectorSize, table.diskSectors * table.sectorSize, ReadImage,
                 const_cast<TableImage*>(&table), &disk)) {
        return;
    }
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
    // The used entries of the listed copy, read once: at most as many as an image's array holds.
    const GptCopy& copy = *ListedCopy(disk);
    struct Used {
        uint64_t first;
        uint64_t last;
        const uint8_t* guid;
        unsigned number;
    };
    static Used used[TABLE_ARRAY_BYTES_LIMIT / GPT_MIN_ENTRY_SIZE];
    unsigned count = 0;
    for (uint32_t i = 0; i < copy.entryCount && count < sizeof used / sizeof used[0]; ++i) {
        const uint8_t* entry = copy.array + size_t(i) * copy.entrySize;
        if (!IsUsed(entry)) continue;
        Used& u = used[count++];
        u = Used{ReadLe64(entry + GPT_ENTRY_FIRST_LBA), ReadLe64(entry + GPT_ENTRY_LAST_LBA),
                 entry + GPT_ENTRY_UNIQUE_GUID, i + 1};
        if (u.first > u.last) Add(check, TableProblemId::GptEndsBeforeStart, u.number);
        const bool outside = u.first < copy.firstUsable || u.last > copy.lastUsable || u.last < copy.firstUsable ||
                             u.first > copy.lastUsable ||
                             (disk.sectorCount != 0 && (u.first >= disk.sectorCount || u.last >= disk.sectorCount));
        if (outside) Add(check, TableProblemId::GptOutside, u.number);
    }
    for (unsigned i = 0; i < count; ++i) {
        for (unsigned k = i + 1; k < count; ++k) {
            const Used& a = used[i];
            const Used& b = used[k];
            if (a.first <= a.last && b.first <= b.last && a.first <= b.last && b.first <= a.last) {
                Add(check, TableProblemId::GptOverlap, a.number, b.number);
            }
            if (std::memcmp(a.guid, b.guid, GPT_GUID_SIZE) == 0) Add(check, TableProblemId::GptSameGuid, a.number, b.number);
        }
    }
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
    if (table.count == 0 || table.sectors[0].role != TableSectorRole::SectorZero) return;
    const uint8_t* sectorZero = table.bytes + table.sectors[0].offset;

    // The entries the list shows as partition entries: present, before the first boot record.
    Primary primaries[PARTITION_ENTRY_COUNT] = {};
    bool anyPresent = false;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const uint8_t* entry = sectorZero + EntryOffset(j);
        if (ReadLe32(entry + ENTRY_START_ADDRESS) == 0) continue;
        if (IsPbrEntry(sectorZero, j)) {
            if (j == 0 || !anyPresent) return;  // a volume's boot record: no table to check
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

    LogicalChains& chains = TableChainsWorkspace();
    WalkLogicalChains(sectorZero, table.sectorSize, table.diskSectors, ReadImageSector, const_cast<TableImage*>(&table),
                      &chains);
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
            if (a.used && b.used && a.first < b.first + b.count && b.first < a.first + a.count) {
                Add(check, TableProblemId::PrimaryOverlap, j + 1, k + 1);
            }
        }
    }
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const Primary& a = primaries[j];
        if (!a.used || IsExtendedType(a.type)) continue;
        for (unsigned i = 0; i < chains.count; ++i) {
            const LogicalPartition& part = chains.parts[i];
            if (part.sectorCount != 0 && a.first < part.firstLba + part.sectorCount && part.firstLba < a.first + a.count) {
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
            const bool covers = a.first == 1 && (a.count == 0xFFFFFFFFu || table.diskSectors == 0 ||
                                                 a.count == table.diskSectors - 1 ||
                                                 (table.diskSectors - 1 > 0xFFFFFFFFu && a.count == 0xFFFFFFFFu));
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

struct Texts {
    const char* english;
    const char* japanese;
};

const char* Pick(const Texts& texts, ReportLanguage language) {
    return language == ReportLanguage::Japanese ? texts.japanese : texts.english;
}

// The copy's name fills the %s of a copy fault's line.
const Texts COPY_NAMES[2] = {{"primary", "プライマリ"}, {"backup", "バックアップ"}};

struct FaultText {
    uint32_t bit;
    Texts texts;
};
const FaultText FAULT_TEXTS[] = {
    {GPT_FAULT_UNREADABLE, {"The %s GPT header cannot be read.", "%sのGPTヘッダーを読めません。"}},
    {GPT_FAULT_PAST_END, {"The %s GPT header would lie past the disk's end.", "%sのGPTヘッダーがディスクの外です。"}},
    {GPT_FAULT_NO_SIGNATURE, {"The %s GPT header has no signature.", "%sのGPTヘッダーにシグネチャがありません。"}},
    {GPT_FAULT_REVISION, {"The %s GPT header's revision is not 1.0.", "%sのGPTヘッダーのリビジョンが1.0ではありません。"}},
    {GPT_FAULT_HEADER_SIZE, {"The %s GPT header's size is wrong.", "%sのGPTヘッダーのサイズが正しくありません。"}},
    {GPT_FAULT_HEADER_CRC, {"The %s GPT header's CRC-32 does not match.", "%sのGPTヘッダーのCRC-32が一致しません。"}},
    {GPT_FAULT_LOCATION, {"The %s GPT header names a wrong place for a copy.", "%sのGPTヘッダーのコピーの位置が正しくありません。"}},
    {GPT_FAULT_USABLE_RANGE, {"The %s GPT's usable sectors are wrong.", "%sのGPTの使用できる範囲が正しくありません。"}},
    {GPT_FAULT_ENTRY_SIZE, {"The %s GPT's entry size is not 128 bytes times a power of two.",
                            "%sのGPTのエントリサイズが128バイトの2のべき乗倍ではありません。"}},
    {GPT_FAULT_ENTRY_COUNT, {"The %s GPT's entry count is 0 or too large.", "%sのGPTのエントリ数が0か大きすぎます。"}},
    {GPT_FAULT_ARRAY_PLACE, {"The %s GPT's entry array lies where it cannot lie.", "%sのGPTのエントリ配列の位置が正しくありません。"}},
    {GPT_FAULT_ARRAY_UNREADABLE, {"The %s GPT's entry array cannot be read.", "%sのGPTのエントリ配列を読めません。"}},
    {GPT_FAULT_ARRAY_CRC, {"The %s GPT's entry array CRC-32 does not match.", "%sのGPTのエントリ配列のCRC-32が一致しません。"}},
    {GPT_FAULT_ENTRY_TOO_SMALL, {"The %s GPT's entries are too small to be read.", "%sのGPTのエントリが小さすぎます。"}},
};
const FaultText DIFFERENCE_TEXTS[] = {
    {GPT_DIFFERS_ENTRIES, {"The two GPT copies hold different entries.", "二つのGPTのコピーのエントリが違います。"}},
    {GPT_DIFFERS_DISK_GUID, {"The two GPT copies name different disk GUIDs.", "二つのGPTのコピーのディスクGUIDが違います。"}},
    {GPT_DIFFERS_USABLE_RANGE, {"The two GPT copies give different usable sectors.", "二つのGPTのコピーの使用できる範囲が違います。"}},
};

// A chain's line: the entry whose chain it is, then what stopped its walk.
const Texts CHAIN_LINE = {"The chain of entry %u: %s", "エントリ%uのチェーン: %s"};
const Texts CHAIN_TEXTS[] = {
    {"it cannot be followed to its end.", "最後までたどれません。"},  // a fault not named below
    {"an EBR links back to a sector already passed.", "EBRのリンクが、すでにたどったセクターに戻っています。"},
    {"an EBR links outside the extended partition.", "EBRのリンクが拡張パーティションの外を指しています。"},
    {"logical partition %u leaves its place.", "論理パーティション%uが範囲からはみ出しています。"},
    {"an EBR has no boot signature or cannot be read.", "EBRにブートシグネチャがないか、EBRを読めません。"},
    {"an EBR holds two partitions or two links.", "EBRにパーティションかリンクが二つあります。"},
    {"it holds more than 128 logical partitions.", "論理パーティションが128個を超えています。"},
    {"logical partition %u covers the EBR of partition %u.", "論理パーティション%uがパーティション%uのEBRに重なっています。"},
    {"logical partition %u covers an EBR.", "論理パーティション%uがEBRに重なっています。"},
    {"logical partitions %u and %u overlap.", "論理パーティション%uと%uが重なっています。"},
    {"the chains go on past 256 EBRs.", "チェーンのEBRが256個を超えています。"},
};

const Texts& ChainText(uint32_t fault, unsigned other) {
    static_assert(LOGICAL_EBR_LIMIT == 256, "the line names the limit");
    switch (ChainFault(fault)) {
        case ChainFault::Loop: return CHAIN_TEXTS[1];
        case ChainFault::LinkOutside: return CHAIN_TEXTS[2];
        case ChainFault::LeavesPlace: return CHAIN_TEXTS[3];
        case ChainFault::BadEbr: return CHAIN_TEXTS[4];
        case ChainFault::TwoEntries: return CHAIN_TEXTS[5];
        case ChainFault::TooMany: return CHAIN_TEXTS[6];
        case ChainFault::CoversEbr: return CHAIN_TEXTS[other != 0 ? 7 : 8];
        case ChainFault::Overlap: return CHAIN_TEXTS[9];
        case ChainFault::TooManyEbrs: return CHAIN_TEXTS[10];
        default: return CHAIN_TEXTS[0];
    }
}

const Texts PROBLEM_TEXTS[] = {
    {"", ""},  // GptCopyFault: FAULT_TEXTS
    {"", ""},  // GptCopiesDiffer: DIFFERENCE_TEXTS
    {"Neither GPT copy can be read: no partition is listed.", "GPTのコピーがどちらも読めません。"},
    {"Partitions %u and %u overlap.", "パーティション%uと%uが重なっています。"},
    {"Partition %u lies outside the disk's usable sectors.", "パーティション%uが使用できる範囲の外にあります。"},
    {"Partition %u ends before it starts.", "パーティション%uの終わりが始まりより前にあります。"},
    {"Partitions %u and %u have the same unique GUID.", "パーティション%uと%uの固有GUIDが同じです。"},
    {"", ""},  // ChainFault: CHAIN_TEXTS
    {"The disk uses a hybrid MBR.", "このディスクはハイブリッドMBRを使っています。"},
    {"Sector zero has no boot signature (55 AA).", "セクター0にブートシグネチャ（55 AA）がありません。"},
    {"Primary entries %u and %u overlap.", "基本エントリ%uと%uが重なっています。"},
    {"Primary entry %u overlaps logical partition %u.", "基本エントリ%uが論理パーティション%uと重なっています。"},
    {"Partition %u ends past the disk's end.", "パーティション%uがディスクの終わりを超えています。"},
    {"%u primary entries are marked active.", "%u個の基本エントリがアクティブです。"},
    {"The protective entry %u does not cover the disk.", "保護エントリ%uがディスク全体を覆っていません。"},
};

size_t Finish(const TextLine& line, char* out) {
    if (line.Fits()) return line.Length();
    out[0] = '\0';
    return 0;
}

}  // namespace

size_t FormatTableProblem(const TableProblem& problem, ReportLanguage language, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    TextLine line(out, outSize);
    switch (problem.id) {
        case TableProblemId::GptCopyFault: {
            const char* copy = Pick(COPY_NAMES[problem.a == 2 ? 1 : 0], language);
            const char* text = "";
            for (const FaultText& fault : FAULT_TEXTS) {
                if (fault.bit == problem.detail) text = Pick(fault.texts, language);
            }
            line.Format(text, copy);
            break;
        }
        case TableProblemId::GptCopiesDiffer:
            for (const FaultText& difference : DIFFERENCE_TEXTS) {
                if (difference.bit == problem.detail) line.Add(Pick(difference.texts, language));
            }
            break;
        case TableProblemId::ChainFault: {
            char fault[256];
            TextLine(fault, sizeof fault).Format(Pick(ChainText(problem.detail, problem.c), language), problem.b, problem.c);
            line.Format(Pick(CHAIN_LINE, language), problem.a, fault);
            break;
        }
        default: {
            const unsigned index = unsigned(problem.id);
            if (index < sizeof PROBLEM_TEXTS / sizeof PROBLEM_TEXTS[0]) {
                line.Format(Pick(PROBLEM_TEXTS[index], language), problem.a, problem.b);
            }
            break;
        }
    }
    return Finish(line, out);
}

size_t FormatMoreProblems(unsigned more, ReportLanguage language, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    TextLine line(out, outSize);
    line.Format(language == ReportLanguage::Japanese ? "ほかに%u件の問題があります。" : "And %u more problems.", more);
    return Finish(line, out);
}

const char* NoProblemsLine(ReportLanguage language) {
    return language == ReportLanguage::Japanese ? "問題は見つかりませんでした。" : "No problems found.";
}
