// Disks with logical partitions for the tests of the logical rewrite: a plain reader of sound EBR
// chains that fills LogicalChains as a scan lists them, and a small crafted disk. The reader is
// the tests' own, written from the layout (data entry: the first with sectors that is not
// extended, its start from its EBR; link: the first extended one with sectors, its start from the
// extended partition's), so that
// the listing the edits compare with does not come from the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mbr/ebr_chain.h"
#include "tests/fakes/disks.h"

namespace logical_images {

inline uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline bool Extended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

}  // namespace logical_images

// The chains of a disk image of sound chains, numbered from 5 in primary-entry order.
inline LogicalChains ChainsOf(const std::vector<uint8_t>& bytes, unsigned size) {
    using namespace logical_images;
    LogicalChains chains;
    std::memset(&chains, 0, sizeof chains);
    unsigned number = 5;
    for (unsigned j = 0; j < 4; ++j) {
        const uint8_t* entry = bytes.data() + 0x1BE + 16 * j;
        if (!Extended(entry[4])) continue;
        uint64_t start = Le32(entry + 8);
        ChainState& chain = chains.chains[j];
        chain.extended = true;
        chain.first = chains.count;
        uint64_t ebr = start;
        for (unsigned step = 0; step <= 128 && (ebr + 1) * size <= bytes.size(); ++step) {
            const uint8_t* sector = bytes.data() + ebr * size;
            int data = -1;
            int link = -1;
            for (int e = 0; e < 4; ++e) {
                uint8_t type = sector[0x1BE + 16 * e + 4];
                if (Le32(sector + 0x1BE + 16 * e + 12) == 0) continue;  // no sectors: nothing, whatever its type
                if (Extended(type) && link < 0) link = e;
                if (!Extended(type) && data < 0) data = e;
            }
            if (data >= 0 && chains.count < 128) {
                LogicalPartition& part = chains.parts[chains.count++];
                const uint8_t* d = sector + 0x1BE + 16 * data;
                part.number = number++;
                part.extendedEntry = j;
                part.ebrLba = ebr;
                part.slot = unsigned(data);
                std::memcpy(part.table, sector + 0x1BE, EBR_TABLE_BYTES);
                part.status = d[0] == 0x80 ? RowStatus::Active : RowStatus::Inactive;
                part.typeCode = d[4];
                part.firstLba = ebr + Le32(d + 8);
                part.sectorCount = Le32(d + 12);
                ++chain.count;
            }
            if (link < 0) break;
            ebr = start + Le32(sector + 0x1BE + 16 * link + 8);
        }
    }
    return chains;
}

// A disk of 192 sectors of size bytes: entry 0 a primary NTFS partition (sectors 8 to 55), entry 1
// an extended partition of extendedType over sectors 64 to 191 with two logical partitions: 5, NTFS
// (72 to 111, its EBR at 64, active where asked) and 6, Linux (136 to 175, its EBR at 128). The
// EBRs keep the image's pattern outside their tables, so that a write of more than the type byte
// shows.
struct LogicalDisk {
    unsigned sectorSize;
    std::vector<uint8_t> bytes;
    // The type byte of the entry of partition 5 (the EBR at 64) and of 6 (at 128).
    size_t TypeOf5() const { return 64 * size_t(sectorSize) + 0x1BE + 4; }
    size_t TypeOf6() const { return 128 * size_t(sectorSize) + 0x1BE + 4; }
    LogicalChains Chains() const { return ChainsOf(bytes, sectorSize); }
};

inline LogicalDisk ChainDisk(unsigned size, uint8_t extendedType = 0x0F, bool activeLogical = false) {
    Sector zero(size);
    zero.LoaderCode().Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, 48, 8).Entry(1, 0x00, 0x000101, extendedType, 0xFEFFFF, 128, 64);
    LogicalDisk disk = {size, ImageOf(zero.Signature(), 192 * size_t(size))};
    auto ebr = [&](uint64_t lba, uint8_t status, uint8_t type, uint32_t count, bool link) {
        Sector table(size);
        table.Entry(0, status, 0x000101, type, 0xFEFFFF, count, 8);
        if (link) table.Entry(1, 0x00, 0x000101, 0x05, 0xFEFFFF, 64, 64);
        table.Signature();
        std::copy(table.bytes.begin() + 0x1BE, table.bytes.begin() + 0x200, disk.bytes.begin() + long(lba * size + 0x1BE));
    };
    ebr(64, activeLogical ? 0x80 : 0x00, 0x07, 40, true);
    ebr(128, 0x00, 0x83, 40, false);
    return disk;
}
