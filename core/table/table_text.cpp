// The saved table file and the check report.
#include "core/table/table_text.h"

#include <cstring>

#include "core/gpt/gpt.h"
#include "core/gpt/gpt_rows.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/row_text.h"
#include "core/mbr/sector_zero.h"
#include "core/mbr/type_catalogue.h"
#include "core/table/table_read.h"
#include "core/table/text_line.h"

namespace {

constexpr size_t MBR_DISK_SIGNATURE = 0x1B8;  // 4 bytes: the disk's label id

// One partition as the file and the report give it.
struct Partition {
    unsigned number;
    uint64_t start;
    uint64_t size;
    bool gpt;
    uint8_t code;   // MBR
    bool bootable;  // MBR
    GptRow row;     // GPT
};

// The partitions of a table in sfdisk's order: read once, then walked with a cursor.
struct Listing {
    const TableImage* table;
    const uint8_t* sectorZero;
    bool bootRecord;      // sector zero is a volume's boot record: no partitions
    const GptDisk* disk;  // a GPT was read
    const GptCopy* copy;  // its listed copy, or null
    const LogicalChains* chains;
    unsigned cursor;      // GPT: the entry index; MBR: 0-3 the primaries, then 4 + logical index
};

// Prepare, NextPartition and FormatLine serve the file, the report and the partition lines alike:
// kept out of line, so that the program holds each once.
__attribute__((noinline)) void Prepare(const TableImage& table, Listing* listing) {
    *listing = Listing{&table, table.bytes + table.sectors[0].offset, false, nullptr, nullptr, nullptr, 0};
    const uint8_t* zero = listing->sectorZero;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        if (ReadLe32(zero + EntryOffset(j) + ENTRY_START_ADDRESS) == 0) continue;
        listing->bootRecord = IsPbrEntry(zero, j);
        break;
    }
    if (table.kind == TableKind::Gpt) {
        listing->disk = TableGpt(table, zero);
        if (listing->disk != nullptr) listing->copy = ListedCopy(*listing->disk);
        return;
    }
    listing->chains = &TableChains(table, zero);
}

__attribute__((noinline)) bool NextPartition(Listing* listing, Partition* out) {
    if (listing->table->kind == TableKind::Gpt) {
        if (listing->copy == nullptr) return false;
        const unsigned count = GptEntryCount(*listing->disk);
        while (listing->cursor < count) {
            if (!GptEntryRow(*listing->disk, listing->cursor++, &out->row)) continue;
            out->gpt = true;
            out->number = out->row.number;
            out->start = out->row.firstLba;
            out->size = out->row.lastLba >= out->row.firstLba ? out->row.lastLba - out->row.firstLba + 1 : 0;
            return true;
        }
        return false;
    }
    if (listing->bootRecord) return false;
    out->gpt = false;
    while (listing->cursor < PARTITION_ENTRY_COUNT) {
        const unsigned j = listing->cursor++;
        const uint8_t* entry = listing->sectorZero + EntryOffset(j);
        if (ReadLe32(entry + ENTRY_START_ADDRESS) != 0 && IsPbrEntry(listing->sectorZero, j)) {
            listing->cursor = PARTITION_ENTRY_COUNT;  // the rest of the sector is boot code
            break;
        }
        out->number = j + 1;
        out->code = entry[ENTRY_TYPE];
        out->start = ReadLe32(entry + ENTRY_FIRST_SECTOR);
        out->size = ReadLe32(entry + ENTRY_SECTOR_COUNT);
        out->bootable = entry[ENTRY_STATUS] == STATUS_ACTIVE;
        // An entry holds a partition where its type, start or size says anything, as sfdisk reads it.
        if (out->code != 0 || out->start != 0 || out->size != 0) return true;
    }
    const unsigned i = listing->cursor - PARTITION_ENTRY_COUNT;
    if (listing->chains == nullptr || i >= listing->chains->count) return false;
    ++listing->cursor;
    const LogicalPartition& part = listing->chains->parts[i];
    out->number = part.number;
    out->code = part.typeCode;
    out->start = part.firstLba;
    out->size = part.sectorCount;
    out->bootable = part.status == RowStatus::Active;
    return true;
}

// UTF-16 to UTF-8, each byte as sfdisk writes it between quotes; a lone surrogate becomes U+FFFD.
void AddName(TextLine& line, const char16_t* name) {
    for (size_t i = 0; name[i] != 0; ++i) {
        uint32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(name[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The lead byte's marker and the count of continuation bytes that follow it.
        const unsigned more = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        static const uint8_t LEAD[4] = {0x00, 0xC0, 0xE0, 0xF0};
        line.QuotedByte(uint8_t(LEAD[more] | c >> (6 * more)));
        for (unsigned k = more; k-- > 0;) line.QuotedByte(uint8_t(0x80 | ((c >> (6 * k)) & 0x3F)));
    }
}

constexpr uint64_t SFDISK_SAID_BITS = 0x7 | uint64_t(0xFFFF) << 48;  // 0-2 by name, 48-63 as GUID:n

__attribute__((noinline)) void FormatLine(const TableImage& table, const Partition& p, TextLine& line) {
    line.Format("PhysicalDrive%up%u : start=%P, size=%P, type=", table.drive, p.number, p.start, p.size);
    if (!p.gpt) {
        line.Format(p.bootable ? "%x, bootable" : "%x", unsigned(p.code));
        return;
    }
    line.Format("%G, uuid=%G", p.row.typeGuid, p.row.uniqueGuid);
    if (p.row.name[0] != 0) {
        line.Add(", name=\"");
        AddName(line, p.row.name);
        line.Char('"');
    }
    const uint64_t said = p.row.attributes & SFDISK_SAID_BITS;
    if (said == 0) return;
    static const char* const NAMES[3] = {"RequiredPartition", "NoBlockIOProtocol", "LegacyBIOSBootable"};
    line.Add(", attrs=\"");
    const char* separator = "";
    for (unsigned bit = 0; bit < 64; ++bit) {
        if (!(said >> bit & 1)) continue;
        if (bit < 3) {
            line.Add(separator).Add(NAMES[bit]);
            separator = " ";
        } else {
            line.Add(separator).Format(*separator == ',' ? "%u" : "GUID:%u", bit);
            separator = ",";
        }
    }
    line.Char('"');
}

// The text through the sink in pieces of up to a buffer, stopping at its first failure. Each line
// is made in place at the end of what the buffer holds, where there is room for the longest.
struct Out {
    TextSink sink;
    void* context;
    bool ok;
    size_t used;
    char buffer[16 * 1024];  // left as it is: only the used part is ever read
    Out(TextSink toSink, void* sinkContext) : sink(toSink), context(sinkContext), ok(true), used(0) {}
    void Flush() {
        if (ok && used != 0) ok = sink(context, buffer, used);
        used = 0;
    }
    // Where the next line is made: TABLE_LINE_SIZE bytes of room.
    char* Line() {
        if (sizeof buffer - used < TABLE_LINE_SIZE) Flush();
        return buffer + used;
    }
    // A line made at Line(): kept where it fits; one cut stops the text after what came before it.
    void Put(const TextLine& text) {
        if (!text.Fits()) {
            Flush();
            ok = false;
            return;
        }
        used += text.Length();
    }
    // One line of the format and its arguments.
    void Emit(const char* format, ...) {
        va_list arguments;
        va_start(arguments, format);
        TextLine text(Line(), TABLE_LINE_SIZE);
        text.FormatV(format, arguments);
        va_end(arguments);
        Put(text);
    }
};

const char* const ROLE_NAMES[] = {"zero", "ebr", "primary-header", "primary-array", "backup-header", "backup-array"};

// The file's lines that hold the disk: what Restore compares with the disk it writes to.
void EmitIdentity(Out& out, const char* lead, const DiskIdentity& identity, bool withBus) {
    TextLine text(out.Line(), TABLE_LINE_SIZE);
    text.Add(lead);
    if (identity.hasModel) text.Format(" model=%Q", identity.model);
    if (identity.hasSerial) text.Format(" serial=%Q", identity.serial);
    if (identity.hasLength) text.Format(" length=%U", identity.length);
    if (withBus && identity.hasBus) text.Format(" bus=%u removable=%u", identity.bus, unsigned(identity.removable));
    out.Put(text);
}

uint32_t LabelId(const Listing& listing) { return ReadLe32(listing.sectorZero + MBR_DISK_SIGNATURE); }

void EmitProblems(Out& out, const TableCheck& check, ReportLanguage language, const char* format) {
    char text[TABLE_LINE_SIZE];
    for (unsigned i = 0; i < check.count; ++i) {
        FormatTableProblem(check.problems[i], language, text, sizeof text);
        out.Emit(format, text);
    }
    if (check.more != 0) {
        FormatMoreProblems(check.more, language, text, sizeof text);
        out.Emit(format, text);
    }
}

// 32 bytes a line, as hexadecimal digits after the line's offset: "# 01e0: 55aa...\n".
constexpr unsigned BYTES_PER_LINE = 32;
constexpr unsigned DUMP_LINE_SIZE = 8 + 2 * BYTES_PER_LINE + 1;

// The two lower-case digits of every byte value, "00" to "ff", made on first use.
char g_digitPairs[2 * 256];

// Inlined whatever the release's switches for size say: a call for each byte costs more than its digits.
__attribute__((always_inline)) inline void PutPair(char* at, uint8_t byte) {
    std::memcpy(at, g_digitPairs + 2 * byte, 2);
}

// The lines of a sector of size bytes, from to; on its own, so that the loop keeps its few values
// in registers.
__attribute__((noinline)) void DumpSector(char* to, const uint8_t* bytes, unsigned size) {
    for (unsigned at = 0; at < size; at += BYTES_PER_LINE, to += DUMP_LINE_SIZE) {
        to[0] = '#';
        to[1] = ' ';
        PutPair(to + 2, uint8_t(at >> 8));
        PutPair(to + 4, uint8_t(at));
        to[6] = ':';
        to[7] = ' ';
        const uint8_t* from = bytes + at;
        // Four at a time: the loop's own steps cost as much as a byte's digits.
        for (unsigned b = 0; b < BYTES_PER_LINE; b += 4) {
            PutPair(to + 8 + 2 * b, from[b]);
            PutPair(to + 10 + 2 * b, from[b + 1]);
            PutPair(to + 12 + 2 * b, from[b + 2]);
            PutPair(to + 14 + 2 * b, from[b + 3]);
        }
        to[DUMP_LINE_SIZE - 1] = '\n';
    }
}

void EmitSectors(Out& out, const TableImage& table) {
    out.Emit("# morvane-table: version=1 drive=%u kind=%s sector-size=%u disk-sectors=%U sectors=%u\n", table.drive,
             table.kind == TableKind::Gpt ? "gpt" : "dos", table.sectorSize, table.diskSectors, table.count);
    EmitIdentity(out, "# morvane-disk:", table.identity, true);
    out.Emit("\n");
    if (g_digitPairs[0] == 0) {
        static const char DIGITS[] = "0123456789abcdef";
        for (unsigned b = 0; b < 256; ++b) {
            g_digitPairs[2 * b] = DIGITS[b >> 4];
            g_digitPairs[2 * b + 1] = DIGITS[b & 15];
        }
    }
    // The readers make images of 512- or 4096-byte sectors only; any other is refused, not dumped.
    const unsigned lines = table.sectorSize / BYTES_PER_LINE;
    if (table.sectorSize % BYTES_PER_LINE != 0 || lines * DUMP_LINE_SIZE > sizeof out.buffer) {
        out.Flush();
        out.ok = false;
    }
    for (unsigned i = 0; i < table.count && out.ok; ++i) {
        const TableSector& sector = table.sectors[i];
        const char* role = ROLE_NAMES[unsigned(sector.role)];
        out.Emit("# morvane-sector: role=%s lba=%U crc=%C\n", role, sector.lba, sector.crc);
        // The sector's lines straight into the buffer, which holds those of the largest sector:
        // the offset (below 4096) in four digits, then the bytes.
        if (sizeof out.buffer - out.used < lines * DUMP_LINE_SIZE) out.Flush();
        DumpSector(out.buffer + out.used, table.bytes + sector.offset, table.sectorSize);
        out.used += lines * DUMP_LINE_SIZE;
    }
    out.Emit("# morvane-end: sectors=%u\n", table.count);
}

}  // namespace

bool WriteTableText(const TableImage& table, const TableCheck& check, const UtcTime& when, ReportLanguage language,
                    TextSink sink, void* context) {
    if (table.count == 0) return false;
    Out out(sink, context);
    Listing listing;
    Prepare(table, &listing);
    out.Emit("# Morvane: the table of PhysicalDrive%u, saved %4-%2-%2 %2:%2:%2 UTC;", table.drive, when.year,
             when.month, when.day, when.hour, when.minute, when.second);
    EmitIdentity(out, "", table.identity, false);
    out.Emit(" sector-size=%u\n", table.sectorSize);
    // The header as sfdisk --dump writes it.
    const bool gpt = table.kind == TableKind::Gpt;
    out.Emit("label: %s\n", gpt ? "gpt" : "dos");
    if (!gpt) out.Emit("label-id: 0x%8\n", LabelId(listing));
    if (listing.copy != nullptr) out.Emit("label-id: %G\n", listing.copy->diskGuid);
    out.Emit("device: PhysicalDrive%u\nunit: sectors\n", table.drive);
    if (listing.copy != nullptr) {
        out.Emit("first-lba: %U\nlast-lba: %U\n", listing.copy->firstUsable, listing.copy->lastUsable);
        if (listing.copy->entryCount != 128) out.Emit("table-length: %u\n", listing.copy->entryCount);
    }
    out.Emit("sector-size: %u\n\n", table.sectorSize);
    Partition p;
    while (out.ok && NextPartition(&listing, &p)) {
        TextLine line(out.Line(), TABLE_LINE_SIZE);
        FormatLine(table, p, line);
        out.Put(line.Char('\n'));
        // What sfdisk cannot say of it, in a comment of its own that sfdisk skips.
        const uint64_t unsaid = p.gpt ? p.row.attributes & ~SFDISK_SAID_BITS : 0;
        if (unsaid == 0) continue;
        TextLine comment(out.Line(), TABLE_LINE_SIZE);
        comment.Format("# PhysicalDrive%up%u: attribute bits sfdisk cannot write:", table.drive, p.number);
        for (unsigned bit = 3; bit < 48; ++bit) {
            if (unsaid >> bit & 1) comment.Format(" %u", bit);
        }
        out.Put(comment.Format(" (0x%L).\n", p.row.attributes));
    }
    if (check.count != 0) out.Emit("\n");
    EmitProblems(out, check, language, "# %s\n");
    out.Emit("\n");
    EmitSectors(out, table);
    out.Flush();
    return out.ok;
}

bool FormatTablePartitionLine(const TableImage& table, unsigned k, unsigned* number, char* out, size_t outSize) {
    if (table.count == 0 || outSize == 0) return false;
    Listing listing;
    Prepare(table, &listing);
    Partition p;
    for (unsigned i = 0; i <= k; ++i) {
        if (!NextPartition(&listing, &p)) return false;
    }
    TextLine line(out, outSize);
    FormatLine(table, p, line);
    *number = p.number;
    return line.Fits();
}

namespace {

// The report's lines, each a format, one after another in each language, each ended by its NUL.
enum ReportText {
    R_DISK, R_MODEL, R_SERIAL, R_LENGTH, R_SECTOR_SIZE, R_TABLE, R_BOOT_RECORD, R_LABEL_MBR, R_LABEL_GPT,
    R_PARTITIONS, R_PARTITION, R_ACTIVE, R_GUIDS, R_NAME, R_ATTRIBUTES, R_ATTRIBUTES_END,
    R_BIT, R_PROBLEMS, R_REQUIRED, R_NO_BLOCK_IO, R_LEGACY_BOOT, R_READ_ONLY, R_SHADOW_COPY, R_HIDDEN,
    R_NO_LETTER, R_TEXT_COUNT
};
constexpr char ENGLISH_TEXTS[] =
    "PhysicalDrive%u\r\n\0"
    "Model: %s\r\n\0"
    "Serial: %s\r\n\0"
    "Length: %U bytes (%s)\r\n\0"
    "Sector size: %u bytes\r\n\0"
    "Partition table: %s\r\n\0"
    "Sector zero is a boot record.\r\n\0"
    "Label id: 0x%8\r\n\0"
    "Label id: %G\r\n\0"
    "\r\nPartitions:\r\n\0"
    "Partition %u: start %U, end %U, %U sectors, %s, type %s %s\0"
    ", active\0"
    "    type GUID %G, unique GUID %G\r\n\0"
    "    name \"%s\"\r\n\0"
    "    attributes:\0"
    "\r\n\0"
    " bit %u\0"
    "\r\nProblems:\r\n\0"
    " required\0"
    " no block I/O\0"
    " legacy BIOS bootable\0"
    " read-only\0"
    " shadow copy\0"
    " hidden\0"
    " no drive letter\0";

constexpr char JAPANESE_TEXTS[] =
    "物理ドライブ%u\r\n\0"
    "モデル: %s\r\n\0"
    "シリアル番号: %s\r\n\0"
    "容量: %U バイト (%s)\r\n\0"
    "セクターサイズ: %u バイト\r\n\0"
    "パーティションテーブル: %s\r\n\0"
    "セクター0はブートレコードです。\r\n\0"
    "ラベルID: 0x%8\r\n\0"
    "ラベルID: %G\r\n\0"
    "\r\nパーティション:\r\n\0"
    "パーティション%u: 開始 %U、終了 %U、%U セクター、%s、種類 %s %s\0"
    "、アクティブ\0"
    "    種類GUID %G、固有GUID %G\r\n\0"
    "    名前 \"%s\"\r\n\0"
    "    属性:\0"
    "\r\n\0"
    " ビット%u\0"
    "\r\n問題:\r\n\0"
    " 必須\0"
    " ブロックI/Oなし\0"
    " レガシーBIOS起動可能\0"
    " 読み取り専用\0"
    " シャドウコピー\0"
    " 非表示\0"
    " ドライブ文字なし\0";



struct Report {
    Out out;
    const char* texts[R_TEXT_COUNT];  // of ENGLISH_TEXTS or JAPANESE_TEXTS, found once
    Report(TextSink sink, void* context, const char* languageTexts) : out(sink, context) {
        for (unsigned i = 0; i < R_TEXT_COUNT; ++i, languageTexts += std::strlen(languageTexts) + 1) {
            texts[i] = languageTexts;
        }
    }
    const char* Text(ReportText text) const { return texts[text]; }
};

// An attribute bit's name, where it has one for this type; else R_BIT.
ReportText AttributeName(unsigned bit, bool basicData) {
    if (bit < 3) return ReportText(R_REQUIRED + bit);
    if (basicData && bit >= 60) return ReportText(R_READ_ONLY + (bit - 60));
    return R_BIT;
}

uint64_t KbOf(uint64_t sectors, unsigned sectorSize) {
    return sectors > UINT64_MAX / sectorSize ? UINT64_MAX / 1024 : sectors * sectorSize / 1024;
}

void ReportPartition(Report& report, const Partition& p, unsigned sectorSize) {
    const uint64_t end = p.gpt ? p.row.lastLba : p.start + p.size - (p.size != 0);
    char code[4];
    TextLine(code, sizeof code).Hex(p.code, 2, true);
    char size[SIZE_TEXT_SIZE];
    TextLine line(report.out.Line(), TABLE_LINE_SIZE);
    line.Format(report.Text(R_PARTITION), p.number, p.start, end, p.size, SizeText(KbOf(p.size, sectorSize), size),
                p.gpt ? p.row.type.code : code, p.gpt ? p.row.type.name : DescribePartitionType(p.code));
    if (!p.gpt && p.bootable) line.Add(report.Text(R_ACTIVE));
    report.out.Put(line.Add("\r\n"));
    if (!p.gpt) return;
    report.out.Emit(report.Text(R_GUIDS), p.row.typeGuid, p.row.uniqueGuid);
    if (p.row.name[0] != 0) {
        char safe[GPT_NAME_UTF8_SIZE];
        SafeGptNameUtf8(p.row.name, GPT_NAME_UNITS, safe, sizeof safe);
        report.out.Emit(report.Text(R_NAME), safe);
    }
    if (p.row.attributes == 0) return;
    TextLine attributes(report.out.Line(), TABLE_LINE_SIZE);
    attributes.Add(report.Text(R_ATTRIBUTES));
    const bool basicData = IsBasicDataType(p.row.typeGuid);
    for (unsigned bit = 0; bit < 64; ++bit) {
        if (p.row.attributes >> bit & 1) attributes.Format(report.Text(AttributeName(bit, basicData)), bit);
    }
    report.out.Put(attributes.Add(report.Text(R_ATTRIBUTES_END)));
}

}  // namespace

bool WriteCheckReport(const TableImage& table, const TableCheck& check, ReportLanguage language, TextSink sink,
                      void* context) {
    if (table.count == 0) return false;
    Report report(sink, context, language == ReportLanguage::Japanese ? JAPANESE_TEXTS : ENGLISH_TEXTS);
    Out& out = report.out;
    Listing listing;
    Prepare(table, &listing);
    const DiskIdentity& identity = table.identity;
    // What the system said of the disk; a part it did not say is left out.
    out.Emit(report.Text(R_DISK), table.drive);
    if (identity.hasModel) out.Emit(report.Text(R_MODEL), identity.model);
    if (identity.hasSerial) out.Emit(report.Text(R_SERIAL), identity.serial);
    char size[SIZE_TEXT_SIZE];
    if (identity.hasLength) out.Emit(report.Text(R_LENGTH), identity.length, SizeText(identity.length / 1024, size));
    out.Emit(report.Text(R_SECTOR_SIZE), table.sectorSize);
    const bool gpt = table.kind == TableKind::Gpt;
    out.Emit(report.Text(R_TABLE), gpt ? "GPT" : "MBR");
    if (listing.bootRecord) out.Emit(report.Text(R_BOOT_RECORD));
    if (!gpt && !listing.bootRecord) out.Emit(report.Text(R_LABEL_MBR), LabelId(listing));
    if (listing.copy != nullptr) out.Emit(report.Text(R_LABEL_GPT), listing.copy->diskGuid);
    out.Emit(report.Text(R_PARTITIONS));
    Partition p;
    while (out.ok && NextPartition(&listing, &p)) ReportPartition(report, p, table.sectorSize);
    out.Emit(report.Text(R_PROBLEMS));
    if (check.count == 0 && check.more == 0) out.Emit("%s\r\n", NoProblemsLine(language));
    EmitProblems(out, check, language, "%s\r\n");
    out.Flush();
    return out.ok;
}
