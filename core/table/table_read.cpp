// The whole table of a disk read into one image.
#include "core/table/table_read.h"

#include <cstring>

#include "core/changes/crc32.h"
#include "core/gpt/gpt.h"
#include "core/listing/listed_gpt.h"
#include "core/mbr/sector_zero.h"

namespace {

bool IsTakenSize(unsigned size) { return size == 512 || size == 4096; }

// A read the GPT reader made of the disk: where, how many sectors, whether they came, and into
// which of its buffers. It reads a header and an array of each copy, four at most.
struct GptDiskRead {
    uint64_t lba;
    unsigned count;
    bool came;
    const uint8_t* into;
};
constexpr unsigned GPT_READS_LOGGED = 4;

struct Reading {
    TableImage* image;
    TableSectorReader read;
    void* context;
    uint32_t used;  // bytes of the pool taken
    unsigned ebrs;
    bool tooLarge;
};

// Keeps count sectors from lba as role, where the pool and the sector list have room.
bool Keep(Reading& reading, TableSectorRole role, uint64_t lba, const uint8_t* bytes, unsigned count) {
    TableImage& image = *reading.image;
    const unsigned size = image.sectorSize;
    if (image.count + count > TABLE_SECTOR_LIMIT || reading.used + uint64_t(count) * size > TABLE_BYTES_LIMIT) {
        reading.tooLarge = true;
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        TableSector& sector = image.sectors[image.count++];
        sector.role = role;
        sector.lba = lba + i;
        sector.offset = reading.used;
        std::memcpy(image.bytes + reading.used, bytes + size_t(i) * size, size);
        sector.crc = Crc32(image.bytes + reading.used, size);
        reading.used += size;
    }
    return true;
}

bool ReadGptThrough(void* context, uint64_t lba, uint8_t* buffer, unsigned count);

// Each EBR as the walk reads it, in chain order, kept as it came.
bool ReadEbrThrough(void* context, uint64_t lba, uint8_t* buffer) {
    Reading& reading = *static_cast<Reading*>(context);
    if (!reading.read(reading.context, lba, buffer, 1)) return false;
    if (reading.ebrs == TABLE_EBR_LIMIT) {
        reading.tooLarge = true;
    } else if (Keep(reading, TableSectorRole::Ebr, lba, buffer, 1)) {
        ++reading.ebrs;
    }
    return true;
}

LogicalChains g_chains;

// The image the last chains and GPT were read from, as it was then. A change of a sector's bytes
// is a change of its CRC, which every reader of an image gives it and every check holds it to.
struct KeptReading {
    // What the readings were made of, laid out without padding so that it compares as bytes.
    struct Of {
        const TableImage* table;
        const uint8_t* sectorZero;
        unsigned sectorSize;
        unsigned count;
        uint64_t diskSectors;
    } of;
    TableSector sectors[TABLE_SECTOR_LIMIT];
    bool chainsHeld;   // g_chains holds its chains
    bool gptHeld;      // the GPT workspace holds its GPT, as the reader left it at gptReadCount
    bool gptRead;      // what ReadGpt gave
    bool gptFromDisk;  // that GPT is the reading of the disk, through diskReads: the image's if it answers alike
    unsigned gptReadCount;
    GptDiskRead diskReads[GPT_READS_LOGGED];
    unsigned diskReadCount;  // past GPT_READS_LOGGED: more than were kept
};
KeptReading g_reading;

// Each read of the GPT reader, logged as it is made.
bool ReadGptThrough(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    Reading& reading = *static_cast<Reading*>(context);
    const bool came = reading.read(reading.context, lba, buffer, count);
    KeptReading& r = g_reading;
    if (r.diskReadCount < GPT_READS_LOGGED) r.diskReads[r.diskReadCount] = GptDiskRead{lba, count, came, buffer};
    ++r.diskReadCount;
    return came;
}

// Makes g_reading that of table as it is now; where it already was, what it holds is kept.
void HoldReadingOf(const TableImage& table, const uint8_t* sectorZero) {
    KeptReading& r = g_reading;
    const KeptReading::Of of = {&table, sectorZero, table.sectorSize, table.count, table.diskSectors};
    static_assert(sizeof of == 2 * sizeof(void*) + 2 * sizeof(unsigned) + sizeof(uint64_t), "no padding");
    // Sector zero as the sectors' first, at the start of the pool: only then do the CRCs cover it.
    // The sectors compare as bytes: the same bytes are the same sectors.
    const bool counted = table.count - 1 < TABLE_SECTOR_LIMIT;
    if (counted && sectorZero == table.bytes && table.sectors[0].offset == 0 && std::memcmp(&r.of, &of, sizeof of) == 0 &&
        std::memcmp(r.sectors, table.sectors, table.count * sizeof(TableSector)) == 0) {
        return;
    }
    r.of = of;
    r.of.count = counted ? table.count : 0;
    std::memcpy(r.sectors, table.sectors, r.of.count * sizeof(TableSector));
    r.chainsHeld = r.gptHeld = r.gptFromDisk = false;
}

// Whether table answers each of the GPT reader's reads of the disk as the disk did: then the
// reader, which asks for each sector from what the ones before gave, would read the image as it
// read the disk. Only where every read came: a failed one may leave its buffer otherwise than a
// failed read of the image, and is left to be made again.
bool AnswersAsTheDisk(const TableImage& table) {
    const KeptReading& r = g_reading;
    if (r.diskReadCount > GPT_READS_LOGGED) return false;
    for (unsigned i = 0; i < r.diskReadCount; ++i) {
        // Each sector as ReadFromTable finds it, compared where it lies.
        const GptDiskRead& read = r.diskReads[i];
        for (unsigned k = 0; k < read.count; ++k) {
            const TableSector* sector = read.lba <= UINT64_MAX - k ? FindTableSector(table, read.lba + k) : nullptr;
            if (!read.came || sector == nullptr ||
                std::memcmp(table.bytes + sector->offset, read.into + k * table.sectorSize, table.sectorSize) != 0) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

const LogicalChains& TableChains(const TableImage& table, const uint8_t* sectorZero) {
    HoldReadingOf(table, sectorZero);
    if (!g_reading.chainsHeld) {
        WalkLogicalChains(sectorZero, table.sectorSize, table.diskSectors, ReadSectorFromTable,
                          const_cast<TableImage*>(&table), &g_chains);
        g_reading.chainsHeld = true;
    }
    return g_chains;
}

const GptDisk* TableGpt(const TableImage& table, const uint8_t* sectorZero) {
    HoldReadingOf(table, sectorZero);
    KeptReading& r = g_reading;
    GptDisk& disk = GptWorkspace();
    // Held while the reader has not been used since, and the disk's reading once the image answers alike.
    if (r.gptReadCount != GptReadCount() || (r.gptFromDisk && !AnswersAsTheDisk(table))) r.gptHeld = false;
    r.gptFromDisk = false;
    if (!r.gptHeld) {
        r.gptRead = ReadGpt(sectorZero, table.sectorSize, table.diskSectors * table.sectorSize, ReadFromTable,
                            const_cast<TableImage*>(&table), &disk);
        r.gptReadCount = GptReadCount();
        r.gptHeld = true;
    }
    return r.gptRead ? &disk : nullptr;
}

unsigned EbrCount(const TableImage& table) {
    unsigned count = 0;
    for (unsigned i = 0; i < table.count; ++i) count += table.sectors[i].role == TableSectorRole::Ebr;
    return count;
}

TableReadResult ReadTableImage(unsigned drive, const DiskIdentity& identity, unsigned sectorSize,
                               uint64_t diskSectors, TableSectorReader read, void* context, TableImage* out) {
    out->drive = drive;
    out->identity = identity;
    out->sectorSize = sectorSize;
    out->diskSectors = diskSectors;
    out->kind = TableKind::Dos;
    out->count = 0;
    if (!IsTakenSize(sectorSize)) return TableReadResult::SectorSize;
    Reading reading{out, read, context, 0, 0, false};
    // Sector zero goes straight into the pool, where it stays for the walk and the GPT reader.
    if (!read(context, 0, out->bytes, 1)) return TableReadResult::NoSectorZero;
    out->sectors[0] = TableSector{TableSectorRole::SectorZero, 0, 0, Crc32(out->bytes, sectorSize)};
    out->count = 1;
    reading.used = sectorSize;
    const uint8_t* sectorZero = out->bytes;

    // The EBRs first, as the walk finds them; it reads nothing where no extended entry is walked.
    g_reading.of.table = nullptr;  // the chains' room is used here, and *out may be the image it was of
    g_reading.diskReadCount = 0;
    WalkLogicalChains(sectorZero, sectorSize, diskSectors, ReadEbrThrough, &reading, &g_chains);

    if (HasProtectiveEntry(sectorZero)) {
        out->kind = TableKind::Gpt;
        GptDisk& disk = GptWorkspace();
        const bool gptRead = ReadGpt(sectorZero, sectorSize, diskSectors * sectorSize, ReadGptThrough, &reading, &disk);
        const unsigned gptReadAt = GptReadCount();
        if (gptRead) {
            const GptCopy* copies[2] = {&disk.primary, &disk.backup};
            const TableSectorRole headers[2] = {TableSectorRole::PrimaryHeader, TableSectorRole::BackupHeader};
            const TableSectorRole arrays[2] = {TableSectorRole::PrimaryArray, TableSectorRole::BackupArray};
            for (unsigned c = 0; c < 2; ++c) {
                const GptCopy& copy = *copies[c];
                if (copy.faults & (GPT_FAULT_UNREADABLE | GPT_FAULT_PAST_END)) continue;
                Keep(reading, headers[c], copy.lba, copy.header, 1);
                // An array larger than an image holds: a header that checks asks for it, so the
                // table is too large; one that does not check says nothing, and its array, which
                // nothing can vouch for, is left out as one that cannot be read would be.
                const uint32_t noFields = GPT_FAULT_NO_SIGNATURE | GPT_FAULT_REVISION;
                const uint32_t unsealed = GPT_FAULT_HEADER_SIZE | GPT_FAULT_HEADER_CRC;
                if (!(copy.faults & noFields) && uint64_t(copy.entryCount) * copy.entrySize > TABLE_ARRAY_BYTES_LIMIT) {
                    if (!(copy.faults & unsealed)) reading.tooLarge = true;
                    continue;
                }
                if (copy.arraySectors != 0) Keep(reading, arrays[c], copy.arrayLba, copy.array, copy.arraySectors);
            }
        }
        // What the checks of the image read again, unless the image answers as the disk did.
        HoldReadingOf(*out, sectorZero);
        KeptReading& kept = g_reading;
        kept.gptHeld = kept.gptFromDisk = true;
        kept.gptRead = gptRead;
        kept.gptReadCount = gptReadAt;
    }
    return reading.tooLarge ? TableReadResult::TooLarge : TableReadResult::Read;
}

const TableSector* FindTableSector(const TableImage& table, uint64_t lba) {
    for (unsigned i = 0; i < table.count; ++i) {
        if (table.sectors[i].lba == lba) return &table.sectors[i];
    }
    return nullptr;
}

bool ReadFromTable(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    const TableImage& table = *static_cast<const TableImage*>(context);
    for (unsigned i = 0; i < count; ++i) {
        const TableSector* sector = lba <= UINT64_MAX - i ? FindTableSector(table, lba + i) : nullptr;
        if (sector == nullptr) return false;
        std::memcpy(buffer + size_t(i) * table.sectorSize, table.bytes + sector->offset, table.sectorSize);
    }
    return true;
}

bool ReadSectorFromTable(void* context, uint64_t lba, uint8_t* buffer) {
    return ReadFromTable(context, lba, buffer, 1);
}

bool TableImageWellFormed(const TableImage& table) {
    if (!IsTakenSize(table.sectorSize) || table.count == 0 || table.count > TABLE_SECTOR_LIMIT) return false;
    if (table.sectors[0].role != TableSectorRole::SectorZero || table.sectors[0].lba != 0) return false;
    uint64_t used = 0;
    for (unsigned i = 0; i < table.count; ++i) {
        const TableSector& sector = table.sectors[i];
        if (sector.offset != used || used + table.sectorSize > TABLE_BYTES_LIMIT) return false;
        if (i > 0 && sector.role == TableSectorRole::SectorZero) return false;
        if (Crc32(table.bytes + sector.offset, table.sectorSize) != sector.crc) return false;
        used += table.sectorSize;
    }
    return EbrCount(table) <= TABLE_EBR_LIMIT;
}

TableReadResult ReadDriveTable(unsigned n, TableImage* out) {
    out->drive = n;
    out->count = 0;
    DriveHold drive(OpenDriveForScan(n));
    if (!drive.IsOpen()) return TableReadResult::NoSectorZero;
    DiskIdentity identity = {};
    ReportDiskIdentity(drive.Get(), &identity);
    const unsigned sectorSize = DriveLogicalSectorSize(drive.Get());
    const uint64_t diskSectors = identity.hasLength && IsTakenSize(sectorSize) ? identity.length / sectorSize : 0;
    // Through the GPT reader's aligned buffer, which raw drives need.
    SetGptReadSectorSize(sectorSize);
    return ReadTableImage(n, identity, sectorSize, diskSectors, ReadGptSectors, drive.Get(), out);
}
