// The built morvane.exe read as a file: the hardening flags of its header, its relocations, no
// link time stamp, and the DLLs and routines it imports.
//
// Offsets are those of the PE32 format: the DOS header's e_lfanew at 0x3C; after "PE\0\0" the
// file header (machine +0, time stamp +4, characteristics +18, 20 bytes), then the optional
// header (magic +0, subsystem +68, DLL characteristics +70, data directories +96, 8 bytes each).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/win32/wine_disks.h"

namespace {

struct Section {
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
};

struct Image {
    std::vector<uint8_t> bytes;
    uint32_t fileHeader = 0;      // offset of the file header, just after "PE\0\0"
    uint32_t optionalHeader = 0;  // offset of the optional header
    std::vector<Section> sections;
    bool broken = false;

    uint32_t Byte(uint32_t at) {
        if (at >= bytes.size()) {
            broken = true;
            return 0;
        }
        return bytes[at];
    }
    uint32_t Word(uint32_t at) { return Byte(at) | Byte(at + 1) << 8; }
    uint32_t Dword(uint32_t at) { return Word(at) | Word(at + 2) << 16; }
    // The file offset of a relative virtual address, or 0 when no section holds it.
    uint32_t OffsetOf(uint32_t rva) {
        for (const Section& s : sections) {
            if (rva >= s.virtualAddress && rva < s.virtualAddress + s.rawSize) return rva - s.virtualAddress + s.rawOffset;
        }
        broken = true;
        return 0;
    }
    std::string TextAt(uint32_t rva) {
        std::string text;
        for (uint32_t at = OffsetOf(rva); !broken && Byte(at) != 0 && text.size() < 256; ++at) text += char(Byte(at));
        return text;
    }
    // Data directory n: its address and size.
    uint32_t DirectoryRva(int n) { return Dword(optionalHeader + 96 + 8 * n); }
    uint32_t DirectorySize(int n) { return Dword(optionalHeader + 96 + 8 * n + 4); }
};

std::string Upper(std::string text) {
    for (char& c : text) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

class ExecutableImage : public ::testing::Test {
protected:
    Image image;

    void SetUp() override {
        const char* built = std::getenv("MORVANE_EXE");
        ASSERT_NE(built, nullptr) << "MORVANE_EXE names the program under test";
        ASSERT_TRUE(ReadWholeFile(WindowsPathOf(built), &image.bytes));
        ASSERT_EQ(image.Word(0), 0x5A4Du);  // "MZ"
        uint32_t pe = image.Dword(0x3C);
        ASSERT_EQ(image.Dword(pe), 0x00004550u);  // "PE\0\0"
        image.fileHeader = pe + 4;
        image.optionalHeader = image.fileHeader + 20;
        uint32_t count = image.Word(image.fileHeader + 2);
        uint32_t table = image.optionalHeader + image.Word(image.fileHeader + 16);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = table + 40 * i;
            Section s;
            for (uint32_t k = 0; k < 8 && image.Byte(at + k) != 0; ++k) s.name += char(image.Byte(at + k));
            s.virtualSize = image.Dword(at + 8);
            s.virtualAddress = image.Dword(at + 12);
            s.rawSize = image.Dword(at + 16);
            s.rawOffset = image.Dword(at + 20);
            image.sections.push_back(s);
        }
        ASSERT_FALSE(image.broken);
    }

    // Every imported DLL with the routines taken from it by name.
    std::vector<std::pair<std::string, std::set<std::string>>> Imports() {
        std::vector<std::pair<std::string, std::set<std::string>>> imports;
        uint32_t descriptor = image.OffsetOf(image.DirectoryRva(1));
        for (; !image.broken && image.Dword(descriptor + 12) != 0; descriptor += 20) {
            std::set<std::string> routines;
            // The lookup table, or the address table when a linker left the former out.
            uint32_t thunks = image.Dword(descriptor) != 0 ? image.Dword(descriptor) : image.Dword(descriptor + 16);
            for (uint32_t at = image.OffsetOf(thunks); !image.broken && image.Dword(at) != 0; at += 4) {
                uint32_t entry = image.Dword(at);
                if ((entry & 0x80000000u) == 0) routines.insert(image.TextAt(entry + 2));  // past the hint
            }
            imports.emplace_back(Upper(image.TextAt(image.Dword(descriptor + 12))), routines);
        }
        return imports;
    }
};

TEST_F(ExecutableImage, IsA32BitWindowsProgramWithoutLinkTime) {
    EXPECT_EQ(image.Word(image.fileHeader), 0x014Cu);            // i386
    EXPECT_EQ(image.Dword(image.fileHeader + 4), 0u);            // no time stamp: same bytes each build
    EXPECT_EQ(image.Word(image.optionalHeader), 0x010Bu);        // PE32
    EXPECT_EQ(image.Word(image.optionalHeader + 68), 2u);        // GUI subsystem
    EXPECT_FALSE(image.broken);
}

TEST_F(ExecutableImage, AsksForRandomBaseNoDataExecutionAndTerminalServerAwareness) {
    const struct {
        uint32_t bit;
        const char* name;
    } flags[] = {
        {0x0040, "DYNAMIC_BASE"},
        {0x0100, "NX_COMPAT"},
        {0x8000, "TERMINAL_SERVER_AWARE"},
    };
    uint32_t characteristics = image.Word(image.optionalHeader + 70);
    for (const auto& flag : flags) EXPECT_NE(characteristics & flag.bit, 0u) << flag.name << std::hex << " in " << characteristics;
}

// A random base needs the relocations: a file without them is loaded at its preferred base or not at all.
TEST_F(ExecutableImage, KeepsItsRelocations) {
    EXPECT_EQ(image.Word(image.fileHeader + 18) & 0x0001u, 0u) << "IMAGE_FILE_RELOCS_STRIPPED";
    uint32_t rva = image.DirectoryRva(5);
    uint32_t size = image.DirectorySize(5);
    ASSERT_NE(rva, 0u);
    ASSERT_GT(size, 8u);  // more than one empty block header
    bool inRelocSection = false;
    for (const Section& s : image.sections) {
        if (s.name == ".reloc" && rva >= s.virtualAddress && rva + size <= s.virtualAddress + s.virtualSize) inRelocSection = true;
    }
    EXPECT_TRUE(inRelocSection);
    // The first block names a page and holds at least one entry.
    uint32_t block = image.OffsetOf(rva);
    EXPECT_GE(image.Dword(block + 4), 10u);
    EXPECT_FALSE(image.broken);
}

// Only known DLLs, which the system takes from its own folder whatever lies beside the program;
// common controls (not a known DLL) are loaded by the program after it narrows the search path.
TEST_F(ExecutableImage, ImportsOnlyKnownSystemDlls) {
    const std::set<std::string> known = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "MSVCRT.DLL", "ADVAPI32.DLL"};
    auto imports = Imports();
    ASSERT_FALSE(image.broken);
    ASSERT_FALSE(imports.empty());
    for (const auto& dll : imports) EXPECT_TRUE(known.count(dll.first)) << dll.first;
}

// Routines that Vista and 7 lack without an update must be looked up, or the program would not
// start there; the one that stays in the imports is what lets the lookup happen.
TEST_F(ExecutableImage, LooksUpTheDllSearchRoutinesInsteadOfImportingThem) {
    std::set<std::string> kernel;
    for (const auto& dll : Imports()) {
        if (dll.first == "KERNEL32.DLL") kernel = dll.second;
    }
    ASSERT_FALSE(image.broken);
    EXPECT_TRUE(kernel.count("GetProcAddress"));
    for (const char* late : {"SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory"}) {
        EXPECT_FALSE(kernel.count(late)) << late;
    }
}

}  // namespace
