// The saved table file and the check report.
#include "core/table/table_text.h"

#include <cstring>

#include "core/gpt/gpt.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/row_text.h"
#include "core/mbr/sector_zero.h"
#include "core/mbr/type_catalogue.h"
#include "core/table/table_read.h"
#include "core/table/text_line.h"

namespace {

constexpr size_t MBR_DISK_SIGNATURE = 0x1B8;  // 4 bytes: the disk's label id

bool ReadImage(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    const TableImage& table = *static_cast<const TableImage*>(context);
    for (unsigned i = 0; i < count; ++i) {
        const TableSector* sector = lba <= UINT64_MAX - i ? FindTableSector(table, lba + i) : nullptr;
        if (sector == nullptr) return false;
        std::memcpy(buffer + size_t(i) * table.sectorSize, table.bytes + sector->offset, table.sectorSize);
    }
    return true;
}

bool ReadImageSector(void* context, uint64_t lba, uint8_t* buffer) { return ReadImage(context, lba, buffer, 1); }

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
    bool bootRecord;     // sector zero is a volume's boot record: no partitions
    bool gpt;            // a GPT was read (the table's kind), whether or not a copy checks
    const GptDisk* disk;
    const GptCopy* copy; // the listed copy, or null
    const LogicalChains* chains;
    unsigned cursor;     // GPT: the entry index; MBR: 0-3 the primaries, then 4 + logical index
};

void Prepare(const TableImage& table, Listing* listing) {
    listing->table = &table;
    listing->sectorZero = table.bytes + table.sectors[0].offset;
    listing->cursor = 0;
    listing->disk = nullptr;
    listing->copy = nullptr;
    listing->gpt = false;
    listing->bootRecord = false;
    const uint8_t* zero = listing->sectorZero;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        if (ReadLe32(zero + EntryOffset(j) + ENTRY_START_ADDRESS) == 0) continue;
        listing->bootRecord = IsPbrEntry(zero, j) && j == 0;
        break;
    }
    if (table.kind == TableKind::Gpt) {
        GptDisk& disk = GptWorkspace();
        if (ReadGpt(zero, table.sectorSize, table.diskSectors * table.sectorSize, ReadImage,
                    const_cast<TableImage*>(&table), &disk)) {
            listing->gpt = true;
            listing->disk = &disk;
            listing->copy = ListedCopy(disk);
        }
        listing->chains = nullptr;
        return;
    }
    LogicalChains& chains = TableChainsWorkspace();
    WalkLogicalChains(zero, table.sectorSize, table.diskSectors, ReadImageSector, const_cast<TableImage*>(&table),
                      &chains);
    listing->chains = &chains;
}

bool NextPartition(Listing* listing, Partition* out) {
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
        if (IsPbrEntry(listing->sectorZero, j) && ReadLe32(entry + ENTRY_START_ADDRESS) != 0) {
            listing->cursor = PARTITION_ENTRY_COUNT;  // the rest of the sector is boot code
            break;
        }
        out->number = j + 1;
        out->code = entry[ENTRY_TYPE];
        out->start = ReadLe32(entry + ENTRY_FIRST_SECTOR);
        out->size = ReadLe32(entry + ENTRY_SECTOR_COUNT);
        out->bootable = entry[ENTRY_STATUS] == STATUS_ACTIVE;
        // An entry holds a partition where its type, start or size says anything.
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

// The device's name, and a partition's: "PhysicalDrive<n>" and "PhysicalDrive<n>p<k>".
void AddDevice(TextLine& line, const TableImage& table) { line.Add("PhysicalDrive").Decimal(table.drive); }

// A GPT name in UTF-8 as sfdisk writes it between quotes: every byte outside printable ASCII, and
// the quote, the backslash, the dollar sign and the backquote, as \xHH.
void AddUtf8Byte(TextLine& line, uint8_t byte) {
    if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\' || byte == '$' || byte == '`') {
        line.Add("\\x").Hex(byte, 2, false);
    } else {
        line.Char(char(byte));
    }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. Each byte through add.
template <typename Add>
void EachUtf8Byte(const char16_t* name, Add add) {
    for (size_t i = 0; name[i] != 0; ++i) {
        uint32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(name[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            add(uint8_t(c));
        } else if (c < 0x800) {
            add(uint8_t(0xC0 | c >> 6));
            add(uint8_t(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            add(uint8_t(0xE0 | c >> 12));
            add(uint8_t(0x80 | ((c >> 6) & 0x3F)));
            add(uint8_t(0x80 | (c & 0x3F)));
        } else {
            add(uint8_t(0xF0 | c >> 18));
            add(uint8_t(0x80 | ((c >> 12) & 0x3F)));
            add(uint8_t(0x80 | ((c >> 6) & 0x3F)));
            add(uint8_t(0x80 | (c & 0x3F)));
        }
    }
}

constexpr uint64_t SFDISK_NAMED_BITS = 0x7;                      // 0, 1 and 2
constexpr uint64_t SFDISK_TYPE_BITS = uint64_t(0xFFFF) << 48;    // GUID:48 to GUID:63
constexpr uint64_t SFDISK_UNSAID_BITS = ~(SFDISK_NAMED_BITS | SFDISK_TYPE_BITS);

void AddSfdiskAttributes(TextLine& line, uint64_t attributes) {
    static const char* const NAMES[3] = {"RequiredPartition", "NoBlockIOProtocol", "LegacyBIOSBootable"};
    bool any = false;
    for (unsigned bit = 0; bit < 3; ++bit) {
        if (!(attributes >> bit & 1)) continue;
        if (any) line.Char(' ');
        line.Add(NAMES[bit]);
        any = true;
    }
    bool guid = false;
    for (unsigned bit = 48; bit < 64; ++bit) {
        if (!(attributes >> bit & 1)) continue;
        line.Add(guid ? "," : any ? " GUID:" : "GUID:").Decimal(bit);
        guid = true;
    }
}

void AddGuid(TextLine& line, const uint8_t* guid) {
    char text[GPT_GUID_TEXT_SIZE];
    FormatGptGuid(guid, text);
    line.Add(text);
}

void FormatLine(const TableImage& table, const Partition& p, TextLine& line) {
    AddDevice(line, table);
    line.Char('p').Decimal(p.number).Add(" : start=").Decimal(p.start, 12).Add(", size=").Decimal(p.size, 12);
    line.Add(", type=");
    if (!p.gpt) {
        line.Hex(p.code, 0, false);
        if (p.bootable) line.Add(", bootable");
        return;
    }
    AddGuid(line, p.row.typeGuid);
    line.Add(", uuid=");
    AddGuid(line, p.row.uniqueGuid);
    if (p.row.name[0] != 0) {
        line.Add(", name=\"");
        EachUtf8Byte(p.row.name, [&line](uint8_t byte) { AddUtf8Byte(line, byte); });
        line.Char('"');
    }
    if (p.row.attributes & ~SFDISK_UNSAID_BITS) {
        line.Add(", attrs=\"");
        AddSfdiskAttributes(line, p.row.attributes);
        line.Char('"');
    }
}

// The text in pieces through the sink, stopping at its first failure.
struct Out {
    TextSink sink;
    void* context;
    bool ok;
    unsigned sectorSize;
    void Put(const char* text, size_t length) {
        if (ok) ok = sink(context, text, length);
    }
    void Line(const TextLine& line, const char* end = "\n") {
        if (!line.Fits()) ok = false;
        Put(line.Text(), line.Length());
        Put(end, std::strlen(end));
    }
};

// A disk text between quotes in the file's own lines, its quote and backslash as \xHH.
void AddQuoted(TextLine& line, const char* text) {
    line.Char('"');
    for (const char* p = text; *p != '\0'; ++p) AddUtf8Byte(line, uint8_t(*p));
    line.Char('"');
}

const char* RoleName(TableSectorRole role) {
    switch (role) {
        case TableSectorRole::SectorZero: return "zero";
        case TableSectorRole::Ebr: return "ebr";
        case TableSectorRole::PrimaryHeader: return "primary-header";
        case TableSectorRole::PrimaryArray: return "primary-array";
        case TableSectorRole::BackupHeader: return "backup-header";
        case TableSectorRole::BackupArray: return "backup-array";
    }
    return "";
}

void AddTime(TextLine& line, const UtcTime& when) {
    line.Decimal(when.year, 4, '0').Char('-').Decimal(when.month, 2, '0').Char('-').Decimal(when.day, 2, '0');
    line.Char(' ').Decimal(when.hour, 2, '0').Char(':').Decimal(when.minute, 2, '0').Char(':');
    line.Decimal(when.second, 2, '0').Add(" UTC");
}

void AddIdentity(TextLine& line, const DiskIdentity& identity, bool quoted) {
    if (identity.hasModel) {
        line.Add(" model=");
        AddQuoted(line, identity.model);
    }
    if (identity.hasSerial) {
        line.Add(" serial=");
        AddQuoted(line, identity.serial);
    }
    if (identity.hasLength) line.Add(" length=").Decimal(identity.length);
    if (quoted && identity.hasBus) line.Add(" bus=").Decimal(identity.bus).Add(" removable=").Decimal(identity.removable);
}

// The sfdisk header: label, label-id, device, unit, the GPT's bounds and table length, sector size.
void WriteHeader(Out& out, const Listing& listing) {
    const TableImage& table = *listing.table;
    char buffer[TABLE_LINE_SIZE];
    const bool gpt = table.kind == TableKind::Gpt;
    {
        TextLine line(buffer, sizeof buffer);
        out.Line(line.Add(gpt ? "label: gpt" : "label: dos"));
    }
    if (!gpt || listing.copy != nullptr) {
        TextLine line(buffer, sizeof buffer);
        line.Add("label-id: ");
        if (gpt) {
            AddGuid(line, listing.copy->diskGuid);
        } else {
            line.Add("0x").Hex(ReadLe32(listing.sectorZero + MBR_DISK_SIGNATURE), 8, false);
        }
        out.Line(line);
    }
    {
        TextLine line(buffer, sizeof buffer);
        line.Add("device: ");
        AddDevice(line, table);
        out.Line(line);
    }
    {
        TextLine line(buffer, sizeof buffer);
        out.Line(line.Add("unit: sectors"));
    }
    if (gpt && listing.copy != nullptr) {
        TextLine first(buffer, sizeof buffer);
        out.Line(first.Add("first-lba: ").Decimal(listing.copy->firstUsable));
        TextLine last(buffer, sizeof buffer);
        out.Line(last.Add("last-lba: ").Decimal(listing.copy->lastUsable));
        if (listing.copy->entryCount != 128) {
            TextLine length(buffer, sizeof buffer);
            out.Line(length.Add("table-length: ").Decimal(listing.copy->entryCount));
        }
    }
    TextLine size(buffer, sizeof buffer);
    out.Line(size.Add("sector-size: ").Decimal(table.sectorSize));
    out.Put("\n", 1);
}

void WriteProblems(Out& out, const TableCheck& check, ReportLanguage language, const char* lead, const char* end) {
    char buffer[TABLE_LINE_SIZE];
    for (unsigned i = 0; i < check.count; ++i) {
        TextLine line(buffer, sizeof buffer);
        line.Add(lead);
        char text[TABLE_LINE_SIZE];
        FormatTableProblem(check.problems[i], language, text, sizeof text);
        out.Line(line.Add(text), end);
    }
    if (check.more != 0) {
        TextLine line(buffer, sizeof buffer);
        char text[TABLE_LINE_SIZE];
        FormatMoreProblems(check.more, language, text, sizeof text);
        out.Line(line.Add(lead).Add(text), end);
    }
}

// 32 bytes a line, as hexadecimal digits.
constexpr unsigned BYTES_PER_LINE = 32;

void WriteSectors(Out& out, const TableImage& table) {
    char buffer[TABLE_LINE_SIZE];
    {
        TextLine line(buffer, sizeof buffer);
        line.Add("# morvane-table: version=1 drive=").Decimal(table.drive);
        line.Add(" kind=").Add(table.kind == TableKind::Gpt ? "gpt" : "dos");
        line.Add(" sector-size=").Decimal(table.sectorSize).Add(" disk-sectors=").Decimal(table.diskSectors);
        line.Add(" sectors=").Decimal(table.count);
        out.Line(line);
    }
    {
        TextLine line(buffer, sizeof buffer);
        line.Add("# morvane-disk:");
        AddIdentity(line, table.identity, true);
        out.Line(line);
    }
    static const char DIGITS[] = "0123456789abcdef";
    for (unsigned i = 0; i < table.count && out.ok; ++i) {
        const TableSector& sector = table.sectors[i];
        TextLine line(buffer, sizeof buffer);
        line.Add("# morvane-sector: role=").Add(RoleName(sector.role)).Add(" lba=").Decimal(sector.lba);
        line.Add(" crc=").Hex(sector.crc, 8, true);
        out.Line(line);
        const uint8_t* bytes = table.bytes + sector.offset;
        for (unsigned at = 0; at < table.sectorSize; at += BYTES_PER_LINE) {
            char hex[2 + 4 + 2 + 2 * BYTES_PER_LINE + 1];
            TextLine row(hex, sizeof hex);
            row.Add("# ").Hex(at, 4, false).Add(": ");
            char* digits = hex + row.Length();
            for (unsigned b = 0; b < BYTES_PER_LINE; ++b) {
                digits[2 * b] = DIGITS[bytes[at + b] >> 4];
                digits[2 * b + 1] = DIGITS[bytes[at + b] & 15];
            }
            digits[2 * BYTES_PER_LINE] = '\n';
            out.Put(hex, row.Length() + 2 * BYTES_PER_LINE + 1);
        }
    }
    TextLine line(buffer, sizeof buffer);
    out.Line(line.Add("# morvane-end: sectors=").Decimal(table.count));
}

}  // namespace

bool WriteTableText(const TableImage& table, const TableCheck& check, const UtcTime& when, ReportLanguage language,
                    TextSink sink, void* context) {
    Out out{sink, context, true, table.sectorSize};
    if (table.count == 0) return false;
    Listing listing;
    Prepare(table, &listing);
    char buffer[TABLE_LINE_SIZE];
    {
        TextLine line(buffer, sizeof buffer);
        line.Add("# Morvane: the partition table of ");
        AddDevice(line, table);
        line.Add(", saved ");
        AddTime(line, when);
        line.Add(";");
        AddIdentity(line, table.identity, false);
        line.Add(" sector-size=").Decimal(table.sectorSize);
        out.Line(line);
    }
    if (listing.bootRecord) {
        TextLine line(buffer, sizeof buffer);
        out.Line(line.Add("# Sector zero is a volume's boot record, not a partition table: sfdisk has nothing to restore."));
    }
    WriteHeader(out, listing);
    Partition p;
    while (out.ok && NextPartition(&listing, &p)) {
        TextLine line(buffer, sizeof buffer);
        FormatLine(table, p, line);
        out.Line(line);
    }
    // What sfdisk cannot say, after every partition line.
    if (table.kind == TableKind::Gpt) {
        listing.cursor = 0;
        while (out.ok && NextPartition(&listing, &p)) {
            const uint64_t unsaid = p.row.attributes & SFDISK_UNSAID_BITS;
            if (unsaid == 0) continue;
            TextLine line(buffer, sizeof buffer);
            line.Add("# ");
            AddDevice(line, table);
            line.Char('p').Decimal(p.number).Add(" holds attribute bits sfdisk cannot write:");
            for (unsigned bit = 3; bit < 48; ++bit) {
                if (unsaid >> bit & 1) line.Char(' ').Decimal(bit);
            }
            line.Add(" (attributes 0x").Hex(p.row.attributes, 16, true).Add("); the sectors below keep them.");
            out.Line(line);
        }
    }
    if (check.count != 0 || check.more != 0) {
        out.Put("\n", 1);
        WriteProblems(out, check, language, "# ", "\n");
    }
    out.Put("\n", 1);
    WriteSectors(out, table);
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

struct Words {
    const char* english;
    const char* japanese;
};
enum ReportWord {
    R_MODEL, R_SERIAL, R_LENGTH, R_BYTES, R_UNKNOWN, R_SECTOR_SIZE, R_TABLE, R_LABEL_ID, R_USABLE, R_ENTRIES,
    R_PARTITIONS, R_NONE, R_PARTITION, R_START, R_END, R_SECTORS, R_TYPE, R_ACTIVE, R_TYPE_GUID, R_UNIQUE_GUID,
    R_NAME, R_ATTRIBUTES, R_PROBLEMS, R_BOOT_RECORD, R_BIT, R_MBR, R_GPT,
    R_ATTR_REQUIRED, R_ATTR_NO_BLOCK_IO, R_ATTR_LEGACY_BOOT, R_ATTR_READ_ONLY, R_ATTR_SHADOW_COPY, R_ATTR_HIDDEN,
    R_ATTR_NO_LETTER, R_WORD_COUNT
};
const Words REPORT_WORDS[R_WORD_COUNT] = {
    {"Model: ", "モデル: "},
    {"Serial number: ", "シリアル番号: "},
    {"Length: ", "容量: "},
    {" bytes", " バイト"},
    {"not known", "不明"},
    {"Logical sector size: ", "論理セクターサイズ: "},
    {"Partition table: ", "パーティションテーブル: "},
    {"Label id: ", "ラベルID: "},
    {"Usable sectors: ", "使用できるセクター: "},
    {"Entries: ", "エントリ: "},
    {"Partitions:", "パーティション:"},
    {"  none", "  なし"},
    {"Partition ", "パーティション"},
    {"start ", "開始 "},
    {"end ", "終了 "},
    {" sectors", " セクター"},
    {"type ", "種類 "},
    {"active", "アクティブ"},
    {"type GUID ", "種類GUID "},
    {"unique GUID ", "固有GUID "},
    {"name ", "名前 "},
    {"attributes: ", "属性: "},
    {"Problems:", "問題:"},
    {"Sector zero is a volume's boot record, not a partition table.", "セクター0はボリュームのブートレコードで、パーティションテーブルではありません。"},
    {"bit ", "ビット"},
    {"MBR", "MBR"},
    {"GPT", "GPT"},
    {"required", "必須"},
    {"no block I/O", "ブロックI/Oなし"},
    {"legacy BIOS bootable", "レガシーBIOS起動可能"},
    {"read-only", "読み取り専用"},
    {"shadow copy", "シャドウコピー"},
    {"hidden", "非表示"},
    {"no drive letter", "ドライブ文字なし"},
};

struct Report {
    Out out;
    ReportLanguage language;
    const char* Word(ReportWord word) const {
        return language == ReportLanguage::Japanese ? REPORT_WORDS[word].japanese : REPORT_WORDS[word].english;
    }
};

// The attributes by name where they have one, other bits as numbers.
void AddAttributeNames(TextLine& line, const Report& report, uint64_t attributes, bool basicData) {
    bool any = false;
    auto name = [&](const char* text) {
        if (any) line.Add(", ");
        line.Add(text);
        any = true;
    };
    for (unsigned bit = 0; bit < 64; ++bit) {
        if (!(attributes >> bit & 1)) continue;
        if (bit == 0) name(report.Word(R_ATTR_REQUIRED));
        else if (bit == 1) name(report.Word(R_ATTR_NO_BLOCK_IO));
        else if (bit == 2) name(report.Word(R_ATTR_LEGACY_BOOT));
        else if (basicData && bit == 60) name(report.Word(R_ATTR_READ_ONLY));
        else if (basicData && bit == 61) name(report.Word(R_ATTR_SHADOW_COPY));
        else if (basicData && bit == 62) name(report.Word(R_ATTR_HIDDEN));
        else if (basicData && bit == 63) name(report.Word(R_ATTR_NO_LETTER));
        else {
            if (any) line.Add(", ");
            line.Add(report.Word(R_BIT)).Decimal(bit);
            any = true;
        }
    }
}

constexpr char CRLF[] = "\r\n";

void ReportPartition(Report& report, const Partition& p) {
    char buffer[TABLE_LINE_SIZE];
    TextLine line(buffer, sizeof buffer);
    line.Add(report.Word(R_PARTITION)).Decimal(p.number).Add(": ").Add(report.Word(R_START)).Decimal(p.start);
    line.Add(", ").Add(report.Word(R_END));
    const uint64_t end = p.gpt ? p.row.lastLba : p.start + p.size - (p.size != 0);
    line.Decimal(end).Add(", ").Decimal(p.size).Add(report.Word(R_SECTORS)).Add(", ");
    line.Add(FormatSizeText(p.size > UINT64_MAX / report.out.sectorSize ? UINT64_MAX / 1024
                                                                          : p.size * report.out.sectorSize / 1024));
    line.Add(", ").Add(report.Word(R_TYPE));
    if (p.gpt) {
        line.Add(p.row.type.code).Char(' ').Add(p.row.type.name);
    } else {
        line.Hex(p.code, 2, true).Char(' ').Add(DescribePartitionType(p.code));
        if (p.bootable) line.Add(", ").Add(report.Word(R_ACTIVE));
    }
    report.out.Line(line, CRLF);
    if (!p.gpt) return;
    TextLine guids(buffer, sizeof buffer);
    guids.Add("    ").Add(report.Word(R_TYPE_GUID));
    AddGuid(guids, p.row.typeGuid);
    guids.Add(", ").Add(report.Word(R_UNIQUE_GUID));
    AddGuid(guids, p.row.uniqueGuid);
    report.out.Line(guids, CRLF);
    if (p.row.name[0] != 0) {
        TextLine name(buffer, sizeof buffer);
        char safe[GPT_NAME_UTF8_SIZE];
        SafeGptNameUtf8(p.row.name, GPT_NAME_UNITS, safe, sizeof safe);
        name.Add("    ").Add(report.Word(R_NAME)).Char('"').Add(safe).Char('"');
        report.out.Line(name, CRLF);
    }
    if (p.row.attributes != 0) {
        TextLine attributes(buffer, sizeof buffer);
        attributes.Add("    ").Add(report.Word(R_ATTRIBUTES));
        AddAttributeNames(attributes, report, p.row.attributes, IsBasicDataType(p.row.typeGuid));
        attributes.Add(" (0x").Hex(p.row.attributes, 16, true).Char(')');
        report.out.Line(attributes, CRLF);
    }
}

}  // namespace

bool WriteCheckReport(const TableImage& table, const TableCheck& check, ReportLanguage language, TextSink sink,
                      void* context) {
    if (table.count == 0) return false;
    Report report{{sink, context, true, table.sectorSize}, language};
    Out& out = report.out;
    Listing listing;
    Prepare(table, &listing);
    char buffer[TABLE_LINE_SIZE];
    {
        TextLine line(buffer, sizeof buffer);
        AddDevice(line, table);
        out.Line(line, CRLF);
    }
    const DiskIdentity& identity = table.identity;
    {
        TextLine line(buffer, sizeof buffer);
        line.Add(report.Word(R_MODEL)).Add(identity.hasModel ? identity.model : report.Word(R_UNKNOWN));
        out.Line(line, CRLF);
        TextLine serial(buffer, sizeof buffer);
        serial.Add(report.Word(R_SERIAL)).Add(identity.hasSerial ? identity.serial : report.Word(R_UNKNOWN));
        out.Line(serial, CRLF);
        TextLine length(buffer, sizeof buffer);
        length.Add(report.Word(R_LENGTH));
        if (identity.hasLength) {
            length.Decimal(identity.length).Add(report.Word(R_BYTES)).Add(" (").Add(FormatSizeText(identity.length / 1024));
            length.Char(')');
        } else {
            length.Add(report.Word(R_UNKNOWN));
        }
        out.Line(length, CRLF);
        TextLine size(buffer, sizeof buffer);
        out.Line(size.Add(report.Word(R_SECTOR_SIZE)).Decimal(table.sectorSize).Add(report.Word(R_BYTES)), CRLF);
    }
    {
        TextLine line(buffer, sizeof buffer);
        line.Add(report.Word(R_TABLE)).Add(report.Word(table.kind == TableKind::Gpt ? R_GPT : R_MBR));
        out.Line(line, CRLF);
        if (listing.bootRecord) {
            TextLine pbr(buffer, sizeof buffer);
            out.Line(pbr.Add(report.Word(R_BOOT_RECORD)), CRLF);
        } else if (table.kind == TableKind::Dos || listing.copy != nullptr) {
            TextLine id(buffer, sizeof buffer);
            id.Add(report.Word(R_LABEL_ID));
            if (table.kind == TableKind::Gpt) {
                AddGuid(id, listing.copy->diskGuid);
            } else {
                id.Add("0x").Hex(ReadLe32(listing.sectorZero + MBR_DISK_SIGNATURE), 8, false);
            }
            out.Line(id, CRLF);
        }
        if (listing.copy != nullptr) {
            TextLine usable(buffer, sizeof buffer);
            usable.Add(report.Word(R_USABLE)).Decimal(listing.copy->firstUsable).Add(" - ").Decimal(listing.copy->lastUsable);
            out.Line(usable, CRLF);
            TextLine entries(buffer, sizeof buffer);
            entries.Add(report.Word(R_ENTRIES)).Decimal(listing.copy->entryCount).Add(" x ");
            entries.Decimal(listing.copy->entrySize).Add(report.Word(R_BYTES));
            out.Line(entries, CRLF);
        }
    }
    out.Put(CRLF, 2);
    {
        TextLine line(buffer, sizeof buffer);
        out.Line(line.Add(report.Word(R_PARTITIONS)), CRLF);
    }
    Partition p;
    bool any = false;
    while (out.ok && NextPartition(&listing, &p)) {
        ReportPartition(report, p);
        any = true;
    }
    if (!any) {
        TextLine line(buffer, sizeof buffer);
        out.Line(line.Add(report.Word(R_NONE)), CRLF);
    }
    out.Put(CRLF, 2);
    {
        TextLine line(buffer, sizeof buffer);
        out.Line(line.Add(report.Word(R_PROBLEMS)), CRLF);
    }
    if (check.count == 0 && check.more == 0) {
        TextLine line(buffer, sizeof buffer);
        out.Line(line.Add(NoProblemsLine(language)), CRLF);
    }
    WriteProblems(out, check, language, "", CRLF);
    return out.ok;
}
