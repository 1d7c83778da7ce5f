// The sector part of a saved table file read back, strictly: any line out of its place, a CRC that
// differs or a file that ends before its end line is a damaged file.
#include "core/table/table_file.h"

#include <cstring>

#include "core/changes/crc32.h"
#include "core/table/table_read.h"

namespace {

// The lines of the text one by one, never past its end; a line's "\r\n" or "\n" is not its own.
struct Lines {
    const uint8_t* at;
    const uint8_t* end;
    bool Next(const char** line, size_t* length) {
        if (at == end) return false;
        const uint8_t* start = at;
        while (at != end && *at != '\n') ++at;
        size_t n = size_t(at - start);
        if (at != end) ++at;
        if (n > 0 && start[n - 1] == '\r') --n;
        *line = reinterpret_cast<const char*>(start);
        *length = n;
        return true;
    }
};

// A cursor over one line's fields.
struct Field {
    const char* at;
    const char* end;
    bool Take(const char* text) {
        const size_t n = std::strlen(text);
        if (size_t(end - at) < n || std::memcmp(at, text, n) != 0) return false;
        at += n;
        return true;
    }
    bool Done() const { return at == end; }
    // A decimal number of at most 20 digits that fits 64 bits.
    bool Number(uint64_t* value) {
        uint64_t v = 0;
        const char* start = at;
        while (at != end && *at >= '0' && *at <= '9') {
            const unsigned digit = unsigned(*at - '0');
            if (v > (UINT64_MAX - digit) / 10) return false;
            v = v * 10 + digit;
            ++at;
        }
        *value = v;
        return at != start && (at - start == 1 || *start != '0');
    }
    // A label and the number after it.
    bool Number(const char* label, uint64_t* value) { return Take(label) && Number(value); }
    bool Hex(const char* label, uint32_t* value, unsigned digits) { return Take(label) && Hex(value, digits); }
    bool Hex(uint32_t* value, unsigned digits) {
        uint32_t v = 0;
        for (unsigned i = 0; i < digits; ++i) {
            if (at == end) return false;
            const char c = *at++;
            unsigned d;
            if (c >= '0' && c <= '9') d = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
            else return false;
            v = v << 4 | d;
        }
        *value = v;
        return true;
    }
    // A text between quotes, its escapes \xHH, into out (DISK_TEXT_SIZE), printable ASCII only.
    bool Quoted(char* out) {
        if (!Take("\"")) return false;
        size_t n = 0;
        for (;;) {
            if (at == end) return false;
            char c = *at++;
            if (c == '"') break;
            if (c == '\\') {
                uint32_t byte = 0;
                if (!Take("x") || !Hex(&byte, 2)) return false;
                c = char(byte);
            }
            if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F || n + 1 >= DISK_TEXT_SIZE) return false;
            out[n++] = c;
        }
        out[n] = '\0';
        return true;
    }
};

Field FieldOf(const char* line, size_t length) { return Field{line, line + length}; }

bool RoleOf(Field& field, TableSectorRole* role) {
    static const struct {
        const char* name;
        TableSectorRole role;
    } ROLES[] = {{"zero", TableSectorRole::SectorZero},           {"ebr", TableSectorRole::Ebr},
                 {"primary-header", TableSectorRole::PrimaryHeader}, {"primary-array", TableSectorRole::PrimaryArray},
                 {"backup-header", TableSectorRole::BackupHeader},   {"backup-array", TableSectorRole::BackupArray}};
    for (const auto& known : ROLES) {
        Field probe = field;
        if (probe.Take(known.name) && probe.Take(" ")) {
            field = probe;
            *role = known.role;
            return true;
        }
    }
    return false;
}

bool ReadDisk(Field field, DiskIdentity* identity) {
    *identity = DiskIdentity{};
    if (!field.Take("# morvane-disk:")) return false;
    if (field.Take(" model=")) {
        if (!field.Quoted(identity->model)) return false;
        identity->hasModel = true;
    }
    if (field.Take(" serial=")) {
        if (!field.Quoted(identity->serial)) return false;
        identity->hasSerial = true;
    }
    if (field.Take(" length=")) {
        if (!field.Number(&identity->length)) return false;
        identity->hasLength = true;
    }
    if (field.Take(" bus=")) {
        uint64_t bus = 0;
        uint64_t removable = 0;
        if (!field.Number(&bus) || bus > 0xFFFF || !field.Number(" removable=", &removable) ||
            removable > 1) {
            return false;
        }
        identity->hasBus = true;
        identity->bus = unsigned(bus);
        identity->removable = removable == 1;
    }
    return field.Done();
}

// The image read back, and the same sectors read again by the table reader from it.
TableImage g_again;

// The sectors are those the table reader reads from a disk that holds them: the same, at the
// same LBAs, in the same order, with the same roles.
bool ReadsAgain(const TableImage& table) {
    const TableReadResult result = ReadTableImage(table.drive, table.identity, table.sectorSize, table.diskSectors,
                                                  ReadFromTable, const_cast<TableImage*>(&table), &g_again);
    // A table larger than an image holds is never saved: a file that reads as one left sectors out.
    if (result != TableReadResult::Read) return false;
    if (g_again.count != table.count || g_again.kind != table.kind) return false;
    for (unsigned i = 0; i < table.count; ++i) {
        const TableSector& a = table.sectors[i];
        const TableSector& b = g_again.sectors[i];
        if (a.role != b.role || a.lba != b.lba || a.crc != b.crc) return false;
    }
    return true;
}

constexpr unsigned BYTES_PER_LINE = 32;

}  // namespace

TableFileVerdict ReadTableFile(const uint8_t* text, size_t length, TableImage* out) {
    out->count = 0;
    Lines lines{text, text + length};
    const char* line = nullptr;
    size_t n = 0;
    bool saved = false;  // the file says it was saved by this program
    bool found = false;
    while (lines.Next(&line, &n)) {
        Field field = FieldOf(line, n);
        if (field.Take("# Morvane: ")) saved = true;
        if (FieldOf(line, n).Take("# morvane-table: ")) {
            found = true;
            break;
        }
    }
    if (!found) return saved ? TableFileVerdict::Damaged : TableFileVerdict::NoExactSectors;

    Field field = FieldOf(line, n);
    uint64_t drive = 0, sectorSize = 0, diskSectors = 0, count = 0;
    TableKind kind = TableKind::Dos;
    if (!field.Number("# morvane-table: version=1 drive=", &drive) || drive >= DRIVE_COUNT ||
        !field.Take(" kind=")) {
        return TableFileVerdict::Damaged;
    }
    if (field.Take("gpt")) {
        kind = TableKind::Gpt;
    } else if (!field.Take("dos")) {
        return TableFileVerdict::Damaged;
    }
    if (!field.Number(" sector-size=", &sectorSize) || (sectorSize != 512 && sectorSize != 4096) ||
        !field.Number(" disk-sectors=", &diskSectors) || !field.Number(" sectors=", &count) || count == 0 ||
        count > TABLE_SECTOR_LIMIT || !field.Done() ||
        count * sectorSize > TABLE_BYTES_LIMIT) {
        return TableFileVerdict::Damaged;
    }
    out->drive = unsigned(drive);
    out->sectorSize = unsigned(sectorSize);
    out->diskSectors = diskSectors;
    out->kind = kind;
    if (!lines.Next(&line, &n) || !ReadDisk(FieldOf(line, n), &out->identity)) return TableFileVerdict::Damaged;

    uint32_t used = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!lines.Next(&line, &n)) return TableFileVerdict::Damaged;
        Field head = FieldOf(line, n);
        TableSector& sector = out->sectors[i];
        uint32_t crc = 0;
        if (!head.Take("# morvane-sector: role=") || !RoleOf(head, &sector.role) || !head.Number("lba=", &sector.lba) ||
            !head.Hex(" crc=", &crc, 8) || !head.Done()) {
            return TableFileVerdict::Damaged;
        }
        sector.offset = used;
        sector.crc = crc;
        uint8_t* bytes = out->bytes + used;
        for (unsigned at = 0; at < sectorSize; at += BYTES_PER_LINE) {
            if (!lines.Next(&line, &n)) return TableFileVerdict::Damaged;
            Field row = FieldOf(line, n);
            uint32_t offset = 0;
            if (!row.Hex("# ", &offset, 4) || offset != at || !row.Take(": ")) {
                return TableFileVerdict::Damaged;
            }
            for (unsigned b = 0; b < BYTES_PER_LINE; ++b) {
                uint32_t byte = 0;
                if (!row.Hex(&byte, 2)) return TableFileVerdict::Damaged;
                bytes[at + b] = uint8_t(byte);
            }
            if (!row.Done()) return TableFileVerdict::Damaged;
        }
        if (Crc32(bytes, unsigned(sectorSize)) != crc) return TableFileVerdict::Damaged;
        used += uint32_t(sectorSize);
        out->count = i + 1;
    }
    uint64_t ended = 0;
    if (!lines.Next(&line, &n)) return TableFileVerdict::Damaged;
    Field end = FieldOf(line, n);
    if (!end.Number("# morvane-end: sectors=", &ended) || ended != count || !end.Done()) {
        return TableFileVerdict::Damaged;
    }
    // Nothing but blank lines after the end.
    while (lines.Next(&line, &n)) {
        if (n != 0) return TableFileVerdict::Damaged;
    }
    if (!TableImageWellFormed(*out) || !ReadsAgain(*out)) {
        out->count = 0;
        return TableFileVerdict::Damaged;
    }
    return TableFileVerdict::Exact;
}
