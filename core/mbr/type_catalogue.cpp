// The partition type catalogue: exact codes, families by the low four bits, and the fallback.
#include "core/mbr/type_catalogue.h"

namespace {

struct TypeName {
    uint8_t code;
    const char* text;
};

// Codes that have a name of their own. Some names stand at more than one code on purpose. The names
// are kept as users know them from the list, odd spellings and all; do not correct them.
constexpr TypeName EXACT_TYPES[] = {
    {0x01, "FAT 12(-32M)"},
    {0x02, "XENIX"},
    {0x03, "XENIX UserFS"},
    {0x04, "FAT 16(-504M)"},
    {0x05, "Expand Partitions"},
    {0x06, "FAT 16(-2G)"},
    {0x07, "NTFS"},
    {0x08, "AIX FS"},
    {0x09, "AIX Coherent"},
    {0x0A, "OS/2 Bootmgr"},
    {0x0B, "FAT32(-8G)"},
    {0x0C, "FAT32 LBA(8G-)"},
    {0x0E, "FAT16 LBA(-2G)"},
    {0x0F, "Expanded Partitions(8G-)"},
    {0x10, "OPUS"},
    {0x11, "FAT 12(-32M)"},
    {0x12, "EISA OEM Partition"},
    {0x14, "Hidden FAT 16(-504M)"},
    {0x16, "Hidden FAT 16(-2G)"},
    {0x17, "Hidden FAT IFS"},
    {0x18, "AST Swap"},
    {0x19, "Willowtech"},
    {0x1B, "Hidden FAT32(-8G)"},
    {0x1C, "Hidden FAT32 LBA(8G-)"},
    {0x1E, "Hidden FAT16 LBA(-2G)"},
    {0x20, "Willowsoft"},
    {0x24, "NEC DOS"},
    {0x38, "Theos"},
    {0x39, "Plan 9"},
    {0x40, "VENIX286/LynxOS"},
    {0x41, "Linux/MINIX"},
    {0x42, "Dynamic volume"},
    {0x52, "CP/M SysV"},
    {0x67, "Novell"},
    {0x68, "Novell"},
    {0x69, "Novell"},
    {0x70, "PCIX"},
    {0x80, "Minix 1.1-1.4a"},
    {0x81, "Minix 1.4b-1.5.10"},
    {0x82, "Solaris or Linux Swap"},
    {0x83, "ext2fs/Linux"},
    {0x84, "Hibernation Partition"},
    {0x86, "Multidisk FAT16 volume"},
    {0x87, "Multidisk NTFS volume"},
    {0x93, "Hidden Linux"},
    {0xA0, "Diagnostic Partition"},
    {0xA5, "BSD/386"},
    {0xA6, "OpenBSD"},
    {0xA7, "NextStep"},
    {0xA8, "Mac OS-X"},
    {0xA9, "NetBSD"},
    {0xAA, "Mac OS-X Boot[Intel]"},
    {0xAB, "Darwin Boot"},
    {0xAF, "Mac OS-X HFS"},
    {0xB7, "BSDI"},
    {0xB8, "BSDI swap"},
    {0xC0, "CTOS"},
    {0xC2, "Hidden Linux"},
    {0xC3, "Hidden Linux Swap"},
    {0xDE, "Dell OEM Partition"},
    {0xEE, "GPT Partition"},
    {0xEF, "EFI System Partition"},
    {0xFB, "VMWare"},
    {0xFC, "VMWare Swap"},
    {0xFE, "IBM OEM Partition"},
};
static_assert(sizeof EXACT_TYPES / sizeof EXACT_TYPES[0] == 65, "the catalogue holds 65 exact codes");

// Codes without a name of their own are known by the file system family of their low four bits,
// which hidden and vendor variants of the common types keep.
constexpr TypeName FAMILY_TYPES[] = {
    {0x1, "EISA FAT 12(-32M)"},
    {0x4, "EISA FAT 16(-504M)"},
    {0x5, "EISA Expand Partitions"},
    {0x6, "EISA FAT 16(-2G)"},
    {0x7, "EISA NTFS"},
    {0xB, "EISA FAT32(-8G)"},
    {0xC, "EISA FAT32 LBA(8G-)"},
    {0xE, "EISA FAT16 LBA(-2G)"},
    {0xF, "EISA Expanded Partitions(8G-)"},
};

// Plural, and also the start of every whole-disk volume's text ("Unknown Partitions(FAT16)"): kept.
const char* const UNKNOWN_TYPE = "Unknown Partitions";

// The exact codes as they are stored: their codes in one array, their names one after another in
// one block (a name that stands at two codes once), each found by its offset there, which takes
// less room than a pointer and a relocation for each.
constexpr unsigned EXACT_COUNT = sizeof EXACT_TYPES / sizeof EXACT_TYPES[0];

constexpr bool SameName(const char* a, const char* b) {
    unsigned i = 0;
    for (; a[i] != '\0' && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}

// The first exact code before index with the same name, or index itself.
constexpr unsigned FirstWithName(unsigned index) {
    unsigned first = 0;
    while (!SameName(EXACT_TYPES[first].text, EXACT_TYPES[index].text)) ++first;
    return first;
}

constexpr unsigned ExactNameBytes() {
    unsigned bytes = 0;
    for (unsigned i = 0; i < EXACT_COUNT; ++i) {
        if (FirstWithName(i) != i) continue;
        for (const char* c = EXACT_TYPES[i].text; *c != '\0'; ++c) ++bytes;
        ++bytes;
    }
    return bytes;
}

struct ExactCatalogue {
    uint8_t codes[EXACT_COUNT];
    uint16_t offsets[EXACT_COUNT];
    char names[ExactNameBytes()];
};

constexpr ExactCatalogue BuildExactCatalogue() {
    ExactCatalogue catalogue{};
    unsigned used = 0;
    for (unsigned i = 0; i < EXACT_COUNT; ++i) {
        catalogue.codes[i] = EXACT_TYPES[i].code;
        const unsigned first = FirstWithName(i);
        if (first != i) {
            catalogue.offsets[i] = catalogue.offsets[first];
            continue;
        }
        catalogue.offsets[i] = uint16_t(used);
        for (const char* c = EXACT_TYPES[i].text; *c != '\0'; ++c) catalogue.names[used++] = *c;
        catalogue.names[used++] = '\0';
    }
    return catalogue;
}

constexpr ExactCatalogue EXACT_CATALOGUE = BuildExactCatalogue();
static_assert(sizeof EXACT_CATALOGUE.names <= 0xFFFF, "every name's offset fits in 16 bits");

}  // namespace

const char* DescribePartitionType(uint8_t code) {
    for (unsigned i = 0; i < EXACT_COUNT; ++i) {
        if (EXACT_CATALOGUE.codes[i] == code) return EXACT_CATALOGUE.names + EXACT_CATALOGUE.offsets[i];
    }
    for (const TypeName& family : FAMILY_TYPES) {
        if (family.code == (code & 0x0F)) return family.text;
    }
    return UNKNOWN_TYPE;
}
