// Fuzz target: an arbitrary small image (up to 64 sectors) through the walk of its EBR chains and
// through the scan over one fake drive. No sector is read twice, no chain reads more EBRs than its
// limit; every listed partition lies where the rules put it, its EBR as the image holds it; a chain
// that is not marked is whole, as a plain walk of the image finds it, and one that is marked is not;
// the scan marks every row of a damaged chain, or its extended row where it has none.
//
// Byte 0 of the image lies in the MBR's boot code, which the walk never looks at, and chooses how
// the disk is read: bit 0 sectors of 4096 bytes (else 512), bit 1 a length not known. Reads past
// the image's last whole sector fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/listing/listed_logical.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/mbr/ebr_chain.h"
#include "tests/fakes/fake_drive_io.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Image {
    const uint8_t* bytes;
    unsigned sectorSize;
    uint64_t sectors;
    std::map<uint64_t, unsigned> reads;
};

bool ReadImage(void* context, uint64_t lba, uint8_t* buffer) {
    Image& image = *static_cast<Image*>(context);
    image.reads[lba]++;
    if (lba >= image.sectors) return false;
    std::memcpy(buffer, image.bytes + lba * image.sectorSize, image.sectorSize);
    return true;
}

// Offsets as the MBR layout gives them, apart from the walk's constants.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
bool Extended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }
bool Empty(const uint8_t* entry) { return entry[4] == 0 || Le32(entry + 12) == 0; }

struct Plain {
    uint64_t first;
    uint64_t count;
    uint64_t ebr;
};

// The chain of an extended partition as a plain walk of the image gives it, with the sectors
// passed before it; false where it is not whole: a sector passed again, one past the image or
// without 55 AA, two data entries or links, a link outside, a partition out of its place, more
// than the disk may hold.
bool PlainChain(const Image& image, uint64_t diskSectors, uint64_t start, uint64_t count, unsigned before,
                std::set<uint64_t>* passed, std::vector<Plain>* rows) {
    uint64_t ebr = start;
    for (unsigned reads = 0; reads <= LOGICAL_PARTITION_LIMIT; ++reads) {
        if (!passed->insert(ebr).second || ebr >= image.sectors) return false;
        const uint8_t* sector = image.bytes + ebr * image.sectorSize;
        if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
        std::vector<const uint8_t*> data, links;
        for (unsigned k = 0; k < 4; ++k) {
            const uint8_t* entry = sector + 0x1BE + 16 * k;
            if (!Empty(entry)) (Extended(entry[4]) ? links : data).push_back(entry);
        }
        if (data.size() > 1 || links.size() > 1) return false;
        const bool hasNext = !links.empty();
        const uint64_t next = hasNext ? start + Le32(links[0] + 8) : 0;
        if (!data.empty()) {
            const uint64_t first = ebr + Le32(data[0] + 8);
            const uint64_t end = first + Le32(data[0] + 12);
            if (before + rows->size() == LOGICAL_PARTITION_LIMIT || first == ebr || end > start + count ||
                (diskSectors != 0 && end > diskSectors) || (hasNext && next < start + count && next > ebr && end > next)) {
                return false;
            }
            rows->push_back({first, Le32(data[0] + 12), ebr});
        }
        if (!hasNext) return true;
        if (next >= start + count) return false;
        ebr = next;
    }
    return false;
}

std::unique_ptr<LogicalChains> g_chains = std::make_unique<LogicalChains>();

void KeepRow(const DiskRow& row, void* context) { static_cast<std::vector<DiskRow>*>(context)->push_back(row); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512) return 0;
    const uint8_t flags = data[0];
    Image image{data, (flags & 1) ? 4096u : 512u, 0, {}};
    image.sectors = size / image.sectorSize;
    if (image.sectors == 0 || image.sectors > 64) return 0;
    const uint64_t diskSectors = (flags & 2) ? 0 : image.sectors;

    LogicalChains& chains = *g_chains;
    WalkLogicalChains(data, image.sectorSize, diskSectors, ReadImage, &image, &chains);

    Check(image.reads.count(0) == 0);
    for (const auto& read : image.reads) Check(read.second == 1);
    Check(image.reads.size() <= PARTITION_ENTRY_COUNT * (LOGICAL_PARTITION_LIMIT + 1));
    Check(chains.count <= LOGICAL_PARTITION_LIMIT);

    std::set<uint64_t> passed = {0};
    unsigned listed = 0;
    bool boot = false;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const ChainState& chain = chains.chains[j];
        const uint8_t* entry = data + 0x1BE + 16 * j;
        const bool present = Le32(entry + 1) != 0;
        boot = boot || (present && IsPbrEntry(data, j));
        const bool walked = present && !boot && Extended(entry[4]) && Le32(entry + 12) != 0;
        Check(chain.extended == walked);
        if (!walked) {
            Check(chain.count == 0 && chain.fault == ChainFault::None);
            continue;
        }
        const uint64_t start = Le32(entry + 8);
        const uint64_t count = Le32(entry + 12);
        Check(chain.first == listed && chain.first + chain.count <= chains.count);
        std::vector<Plain> plain;
        const bool whole = PlainChain(image, diskSectors, start, count, listed, &passed, &plain);
        Check(whole == (chain.fault == ChainFault::None));
        // What the walk listed before its fault is what the plain walk found before it stopped.
        Check(plain.size() == chain.count);
        for (unsigned i = 0; i < chain.count; ++i) {
            const LogicalPartition& part = chains.parts[chain.first + i];
            Check(part.number == FIRST_LOGICAL_NUMBER + chain.first + i && part.extendedEntry == j);
            Check(part.firstLba == plain[i].first && part.sectorCount == plain[i].count && part.ebrLba == plain[i].ebr);
            Check(part.ebrLba >= start && part.ebrLba < start + count && part.ebrLba < image.sectors);
            Check(part.firstLba > part.ebrLba && part.firstLba + part.sectorCount <= start + count);
            if (diskSectors != 0) Check(part.firstLba + part.sectorCount <= diskSectors);
            const uint8_t* ebr = data + part.ebrLba * image.sectorSize;
            Check(std::memcmp(part.table, ebr + 0x1BE, EBR_TABLE_BYTES) == 0);
            Check(part.slot < 4);
            const uint8_t* own = ebr + 0x1BE + 16 * part.slot;
            Check(own[4] == part.typeCode && !Extended(own[4]) && !Empty(own));
            Check(part.status == (own[0] == 0x80 ? RowStatus::Active : RowStatus::Inactive));
        }
        if (chain.fault == ChainFault::LeavesPlace) {
            Check(chain.faultNumber == FIRST_LOGICAL_NUMBER + chain.first + chain.count);
        }
        else Check(chain.faultNumber == 0);
        listed += chain.count;
    }
    Check(listed == chains.count);

    // The scan over the same disk: the chains as walked here, every row of a damaged chain
    // marked, its extended row where it gave none, each logical row right after its chain's.
    ResetFakeDrives();
    FakeDisk& fake = InsertFakeDisk(0, std::vector<uint8_t>(data, data + image.sectors * image.sectorSize));
    fake.reported = SectorSizeReport{image.sectorSize, image.sectorSize};
    fake.sectorSize = image.sectorSize;
    fake.identity.hasLength = diskSectors != 0;
    fake.identity.length = diskSectors * image.sectorSize;
    std::vector<DiskRow> rows;
    ScanDrives(KeepRow, &rows);
    const LogicalChains& scanned = ListedLogicalOf(0);
    Check(scanned.count == chains.count);
    for (unsigned i = 0; i < chains.count; ++i) {
        Check(scanned.parts[i].firstLba == chains.parts[i].firstLba && scanned.parts[i].number == chains.parts[i].number);
    }
    int extendedRow = -1;
    unsigned next = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const DiskRow& row = rows[r];
        const ChainState& chain = scanned.chains[row.entry];
        if (row.logical != nullptr) {
            Check(extendedRow >= 0 && rows[size_t(extendedRow)].entry == row.entry);
            Check(row.logical == &scanned.parts[next++]);
            Check(row.chainDamaged == (chain.fault != ChainFault::None));
            RowText text;
            MakeRowText(row, &text);
            unsigned drive = 99, number = 99;
            Check(ParseLogicalRowLabel(text.label, &drive, &number) && number == row.logical->number);
            Check((std::strcmp(text.status, "EBR!") == 0) == row.chainDamaged);
            continue;
        }
        if (row.gpt != nullptr) continue;
        extendedRow = chain.extended ? int(r) : -1;
        Check(row.chainDamaged == (chain.extended && chain.fault != ChainFault::None && chain.count == 0));
    }
    Check(next == scanned.count);
    return 0;
}
