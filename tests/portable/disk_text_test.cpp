// How a disk is named in a row's tooltip and under a confirmation.
#include "core/listing/disk_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

DiskIdentity Named(const char* model, uint64_t length, unsigned bus, bool removable) {
    DiskIdentity disk = {};
    if (model != nullptr) {
        disk.hasModel = true;
        std::strncpy(disk.model, model, sizeof disk.model - 1);
    }
    disk.hasLength = length != 0;
    disk.length = length;
    disk.hasBus = bus != ~0u;
    disk.bus = bus == ~0u ? 0 : bus;
    disk.removable = removable;
    return disk;
}

std::string Described(const DiskIdentity& disk, size_t room = 256) {
    char out[256];
    size_t length = DescribeDisk(disk, "removable", out, room);
    EXPECT_EQ(length, std::strlen(out));
    return out;
}

}  // namespace

TEST(DiskText, NamesWhatTheSystemSaid) {
    const uint64_t stick = 30752636928ull;  // a "32 GB" stick: 28.64G by the list's rule
    const struct {
        const char* name;
        DiskIdentity disk;
        const char* expected;
    } cases[] = {
        {"everything", Named("USB Flash Disk", stick, 7, true), "USB Flash Disk, 28.64G, USB, removable"},
        {"fixed NVMe", Named("Samsung SSD 980", 500107862016ull, 17, false), "Samsung SSD 980, 465.76G, NVMe"},
        {"SATA", Named("ST1000DM010", 1000204886016ull, 11, false), "ST1000DM010, 931.51G, SATA"},
        {"unknown bus", Named("Disk", 1ull << 30, 0, false), "Disk, 1024.00M"},
        {"bus past the names", Named("Disk", 1ull << 30, 99, true), "Disk, 1024.00M, removable"},
        {"no model", Named(nullptr, stick, 7, false), "28.64G, USB"},
        {"empty model", Named("", stick, ~0u, false), "28.64G"},
        {"only the length", Named(nullptr, 1ull << 31, ~0u, false), "2.00G"},
        {"nothing (Wine)", Named(nullptr, 0, ~0u, false), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Described(c.disk), c.expected) << c.name;
}

TEST(DiskText, TooSmallRoomGivesNothingRatherThanACutName) {
    DiskIdentity disk = Named("USB Flash Disk", 30752636928ull, 7, true);
    EXPECT_EQ(Described(disk, 20), "");
    EXPECT_EQ(Described(disk, 38), "");  // no room for the terminator
    EXPECT_EQ(Described(disk, 39), "USB Flash Disk, 28.64G, USB, removable");
}
