// Fuzz target: an arbitrary small image (up to 64 sectors) through the walk of its EBR chains and
// through the scan over one fake drive. No sector is read twice, no disk reads more EBRs than the
// bound; every listed partition is what a plain walk of the image reaches, its EBR as the image
// holds it; a chain that is not marked is whole, as that walk finds it, and one that is marked is
// not; the scan marks every row of a damaged chain, or its extended row where it has none.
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
bool Empty(const uint8_t* entry) { return Le32(entry + 12) == 0; }

struct Plain {
    uint64_t first;
    uint64_t count;
    uint64_t ebr;
};

// The chain of an extended partition as a plain walk of the image gives it, with the sectors
// passed before it and the EBRs read so far on the disk; false where it is not whole. The walk
// stops at a sector passed again, one past the image or without 55 AA, two links, a link outside,
// more partitions than the disk may hold or more EBRs than are read; it goes on past a second data
// entry and a partition out of its place (its end outside, an EBR of the chain under it, an
// overlap with another), which still make the chain not whole.
bool PlainChain(const Image& image, uint64_t diskSectors, uint64_t start, uint64_t count, unsigned before,
                std::set<uint64_t>* passed, unsigned* ebrsRead, std::vector<Plain>* rows) {
    std::vector<uint64_t> ebrs;
    bool whole = true;
    uint64_t ebr = start;
    for (;;) {
        if (passed->count(ebr) != 0 || *ebrsRead == LOGICAL_EBR_LIMIT) {
            whole = false;
            break;
        }
        passed->insert(ebr);
        ++*ebrsRead;
        ebrs.push_back(ebr);
        if (ebr >= image.sectors) {
            whole = false;
            break;
        }
        const uint8_t* sector = image.bytes + ebr * image.sectorSize;
        if (sector[510] != 0x55 || sector[511] != 0xAA) {
            whole = false;
            break;
        }
        std::vector<const uint8_t*> data, links;
        for (unsigned k = 0; k < 4; ++k) {
            const uint8_t* entry = sector + 0x1BE + 16 * k;
            if (!Empty(entry)) (Extended(entry[4]) ? links : data).push_back(entry);
        }
        if (!data.empty()) {
            if (before + rows->size() == LOGICAL_PARTITION_LIMIT) {
                whole = false;
                break;
            }
            rows->push_back({ebr + Le32(data[0] + 8), Le32(data[0] + 12), ebr});
            if (data.size() > 1) whole = false;
        }
        if (links.size() > 1) {
            whole = false;
            break;
        }
        if (links.empty()) break;
        const uint64_t next = start + Le32(links[0] + 8);
        if (next >= start + count) {
            whole = false;
            break;
        }
        ebr = next;
    }
    for (size_t i = 0; i < rows->size(); ++i) {
        const Plain& row = (*rows)[i];
        const uint64_t end = row.first + row.count;
        if (end > start + count || (diskSectors != 0 && end > diskSectors)) whole = false;
        for (uint64_t at : ebrs) {
            if (at >= row.first && at < end) whole = false;
        }
        for (size_t k = 0; k < i; ++k) {
            if ((*rows)[k].first < end && row.first < (*rows)[k].first + (*rows)[k].count) whole = false;
        }
    }
    return whole;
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
    Check(image.reads.size() <= LOGICAL_EBR_LIMIT);
    Check(chains.count <= LOGICAL_PARTITION_LIMIT);

    std::set<uint64_t> passed = {0};
    unsigned ebrsRead = 0;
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
        const bool whole = PlainChain(image, diskSectors, start, count, listed, &passed, &ebrsRead, &plain);
        Check(whole == (chain.fault == ChainFault::None));
        // What the walk listed is what the plain walk found before it stopped.
        Check(plain.size() == chain.count);
        for (unsigned i = 0; i < chain.count; ++i) {
            const LogicalPartition& part = chains.parts[chain.first + i];
            Check(part.number == FIRST_LOGICAL_NUMBER + chain.first + i && part.extendedEntry == j);
            Check(part.firstLba == plain[i].first && part.sectorCount == plain[i].count && part.ebrLba == plain[i].ebr);
            Check(part.ebrLba >= start && part.ebrLba < start + count && part.ebrLba < image.sectors);
            Check(part.firstLba >= part.ebrLba);
            if (chain.fault == ChainFault::None) {
                Check(part.firstLba > part.ebrLba && part.firstLba + part.sectorCount <= start + count);
                if (diskSectors != 0) Check(part.firstLba + part.sectorCount <= diskSectors);
            }
            const uint8_t* ebr = data + part.ebrLba * image.sectorSize;
            Check(std::memcmp(part.table, ebr + 0x1BE, EBR_TABLE_BYTES) == 0);
            Check(part.slot < 4);
            const uint8_t* own = ebr + 0x1BE + 16 * part.slot;
            Check(own[4] == part.typeCode && !Extended(own[4]) && !Empty(own));
            Check(part.status == (own[0] == 0x80 ? RowStatus::Active : RowStatus::Inactive));
        }
        // A partition named by the fault is one of the chain's; the second of two comes after the first.
        const unsigned lowest = FIRST_LOGICAL_NUMBER + chain.first;
        const unsigned highest = lowest + chain.count;
        const ChainFault fault = chain.fault;
        if (fault == ChainFault::LeavesPlace || fault == ChainFault::CoversEbr || fault == ChainFault::Overlap) {
            Check(chain.faultNumber >= lowest && chain.faultNumber < highest);
        } else {
            Check(chain.faultNumber == 0);
        }
        if (fault == ChainFault::Overlap) Check(chain.faultOther > chain.faultNumber && chain.faultOther < highest);
        else if (fault == ChainFault::CoversEbr) Check(chain.faultOther == 0 || (chain.faultOther >= lowest && chain.faultOther < highest));
        else Check(chain.faultOther == 0);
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
