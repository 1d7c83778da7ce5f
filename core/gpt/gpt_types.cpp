// The type table of GPT partitions: the known type GUIDs with their codes and names, the codes a
// change of type takes, the types only Windows manages, and a GUID's text.
#include "core/gpt/gpt_types.h"

#include <cstring>

#include "core/changes/guid_text.h"
#include "text/text.h"

static_assert(GPT_GUID_SIZE == GUID_BYTES, "a GPT GUID is written as every GUID is");

void FormatGptGuid(const uint8_t* guid, char* out) {
    static const char DIGITS[] = "0123456789ABCDEF";
    // The byte of each text position: the first three fields reversed, the last two as stored.
    static const uint8_t ORDER[GPT_GUID_SIZE] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    char* p = out;
    for (size_t i = 0; i < GPT_GUID_SIZE; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
        const uint8_t byte = guid[ORDER[i]];
        *p++ = DIGITS[byte >> 4];
        *p++ = DIGITS[byte & 0xF];
    }
    *p = '\0';
}

namespace {

struct GptType {
    uint8_t guid[GPT_GUID_SIZE];  // as stored on the disk
    GptTypeName name;
};

constexpr uint8_t HexValue(char c) {
    return uint8_t(c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
}

// A table entry from the GUID's text, put in the byte order of the disk when the program is
// compiled, so that the table reads as the GUIDs are usually written.
constexpr GptType Type(const char (&text)[37], const char* code, const char* name) {
    GptType type{{}, {code, name}};
    for (size_t i = 0; i < GPT_GUID_SIZE; ++i) {
        type.guid[i] = uint8_t(HexValue(text[GUID_DIGITS_AT[i]]) << 4 | HexValue(text[GUID_DIGITS_AT[i] + 1]));
    }
    return type;
}

// Type GUIDs with the four-digit codes and names GPT tools give them.
constexpr GptType GPT_TYPES[] = {
    Type("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "0700", "Microsoft basic data"),
    Type("558D43C5-A1AC-43C0-AAC8-D1472B2923D1", "0701", "Microsoft Storage Replica"),
    Type("E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "0C01", "Microsoft reserved"),
    Type("DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "2700", "Windows RE"),
    Type("AF9B60A0-1431-4F62-BC68-3311714A69AD", "4200", "Windows LDM data"),
    Type("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "4201", "Windows LDM metadata"),
    Type("E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "4202", "Windows Storage Spaces"),
    Type("C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EF00", "EFI system partition"),
    Type("024DEE41-33E7-11D3-9D69-0008C781F39F", "EF01", "MBR partition scheme"),
    Type("21686148-6449-6E6F-744E-656564454649", "EF02", "BIOS boot partition"),
    Type("BC13C2FF-59E6-4262-A352-B275FD6F7172", "EA00", "XBOOTLDR partition"),
    Type("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "8200", "Linux swap"),
    Type("0FC63DAF-8483-4772-8E79-3D69D8477DE4", "8300", "Linux filesystem"),
    Type("8DA63339-0007-60C0-C436-083AC8230908", "8301", "Linux reserved"),
    Type("933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "8302", "Linux /home"),
    Type("44479540-F297-41B2-9AF7-D131D5F0458A", "8303", "Linux x86 root (/)"),
    Type("4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "8304", "Linux x86-64 root (/)"),
    Type("B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "8305", "Linux ARM64 root (/)"),
    Type("3B8F8425-20E0-4F3B-907F-1A25A76F98E8", "8306", "Linux /srv"),
    Type("7FFEC5C9-2D00-49B7-8941-3EA10A5586B7", "8308", "Linux dm-crypt"),
    Type("CA7D7CCB-63ED-4C53-861C-1742536059CC", "8309", "Linux LUKS"),
    Type("4D21B016-B534-45C2-A9FB-5C16E091FD2D", "8310", "Linux /var"),
    Type("E6D6D379-F507-44C2-A23C-238F2A3DF928", "8E00", "Linux LVM"),
    Type("A19D880F-05FC-4D3B-A006-743F0F84911E", "FD00", "Linux RAID"),
    Type("FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "7F00", "ChromeOS kernel"),
    Type("3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC", "7F01", "ChromeOS root"),
    Type("516E7CB4-6ECF-11D6-8FF8-00022D09712B", "A500", "FreeBSD disklabel"),
    Type("83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "A501", "FreeBSD boot"),
    Type("516E7CB5-6ECF-11D6-8FF8-00022D09712B", "A502", "FreeBSD swap"),
    Type("516E7CB6-6ECF-11D6-8FF8-00022D09712B", "A503", "FreeBSD UFS"),
    Type("516E7CBA-6ECF-11D6-8FF8-00022D09712B", "A504", "FreeBSD ZFS"),
    Type("516E7CB8-6ECF-11D6-8FF8-00022D09712B", "A505", "FreeBSD Vinum/RAID"),
    Type("824CC7A0-36A8-11E3-890A-952519AD3F61", "A600", "OpenBSD disklabel"),
    Type("49F48D5A-B10E-11DC-B99B-0019D1879648", "A902", "NetBSD FFS"),
    Type("426F6F74-0000-11AA-AA11-00306543ECAC", "AB00", "Recovery HD"),
    Type("48465300-0000-11AA-AA11-00306543ECAC", "AF00", "Apple HFS/HFS+"),
    Type("52414944-0000-11AA-AA11-00306543ECAC", "AF01", "Apple RAID"),
    Type("53746F72-6167-11AA-AA11-00306543ECAC", "AF05", "Apple Core Storage"),
    Type("7C3457EF-0000-11AA-AA11-00306543ECAC", "AF0A", "Apple APFS"),
    Type("6A898CC3-1DD2-11B2-99A6-080020736631", "BF01", "Solaris /usr & Mac ZFS"),
    Type("AA31E02A-400F-11DB-9590-000C2911D1B8", "FB00", "VMWare VMFS"),
};

// The conversion above is easy to get wrong: the first entry as it lies on a disk.
static_assert(GPT_TYPES[0].guid[0] == 0xA2 && GPT_TYPES[0].guid[3] == 0xEB && GPT_TYPES[0].guid[4] == 0xE5 &&
                  GPT_TYPES[0].guid[7] == 0x44 && GPT_TYPES[0].guid[8] == 0x87 && GPT_TYPES[0].guid[15] == 0xC7,
              "type GUIDs in disk byte order");

// The tables as they are stored: each type's GUID, its code in place and its name's offset in one
// block of names, which takes less room than two pointers and two relocations for each.
struct StoredType {
    uint8_t guid[GPT_GUID_SIZE];
    char code[5];
    uint16_t name;
};

template <size_t COUNT>
constexpr size_t NameBytes(const GptType (&types)[COUNT]) {
    size_t bytes = 0;
    for (const GptType& type : types) {
        for (const char* c = type.name.name; *c != '\0'; ++c) ++bytes;
        ++bytes;
    }
    return bytes;
}

template <size_t COUNT, size_t BYTES>
struct TypeTable {
    StoredType types[COUNT];
    char names[BYTES];

    GptTypeName NameOf(const StoredType& type) const { return GptTypeName{type.code, names + type.name}; }
};

template <size_t BYTES, size_t COUNT>
constexpr TypeTable<COUNT, BYTES> Stored(const GptType (&types)[COUNT]) {
    static_assert(BYTES <= 0xFFFF, "every name's offset fits in 16 bits");
    TypeTable<COUNT, BYTES> table{};
    size_t used = 0;
    for (size_t i = 0; i < COUNT; ++i) {
        StoredType& stored = table.types[i];
        for (size_t b = 0; b < GPT_GUID_SIZE; ++b) stored.guid[b] = types[i].guid[b];
        for (size_t c = 0; c < 4 && types[i].name.code[c] != '\0'; ++c) stored.code[c] = types[i].name.code[c];
        stored.name = uint16_t(used);
        for (const char* c = types[i].name.name; *c != '\0'; ++c) table.names[used++] = *c;
        table.names[used++] = '\0';
    }
    return table;
}

constexpr auto KNOWN_TYPES = Stored<NameBytes(GPT_TYPES)>(GPT_TYPES);

}  // namespace

GptTypeName DescribeGptType(const uint8_t* guid) {
    for (const StoredType& type : KNOWN_TYPES.types) {
        // The first byte tells most types apart without a call.
        if (type.guid[0] == guid[0] && std::memcmp(type.guid, guid, GPT_GUID_SIZE) == 0) {
            return KNOWN_TYPES.NameOf(type);
        }
    }
    return GptTypeName{"????", "Unknown"};
}

bool KnownGptType(unsigned index, uint8_t* guid, GptTypeName* type) {
    if (index >= sizeof KNOWN_TYPES.types / sizeof KNOWN_TYPES.types[0]) return false;
    std::memcpy(guid, KNOWN_TYPES.types[index].guid, GPT_GUID_SIZE);
    *type = KNOWN_TYPES.NameOf(KNOWN_TYPES.types[index]);
    return true;
}

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

char UpperHex(char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; }

bool SameCode(const StoredType& type, const char* code) {
    for (size_t i = 0; i < 4; ++i) {
        if (type.code[i] != code[i]) return false;
    }
    return type.code[4] == '\0';
}

const StoredType* TypeOfCode(const char* code) {
    for (const StoredType& type : KNOWN_TYPES.types) {
        if (SameCode(type, code)) return &type;
    }
    return nullptr;
}

}  // namespace

bool ParseGptTypeCode(const char* typed, uint8_t* guid, GptTypeName* type) {
    if (typed == nullptr) return false;
    const char* text = TrimText(typed);
    if (std::strlen(text) != 4) return false;
    char code[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!IsHexDigit(text[i])) return false;
        code[i] = UpperHex(text[i]);
    }
    const StoredType* known = TypeOfCode(code);
    if (known == nullptr) return false;
    std::memcpy(guid, known->guid, GPT_GUID_SIZE);
    *type = KNOWN_TYPES.NameOf(*known);
    return true;
}

namespace {

// The types Windows owns, each with its own GUID, so that a type the table above does not name (a
// row shown as "????") is refused all the same; the codes and names are the table's where it has them.
constexpr GptType WINDOWS_OWNED_TYPES[] = {
    Type("E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "0C01", "Microsoft reserved"),
    Type("AF9B60A0-1431-4F62-BC68-3311714A69AD", "4200", "Windows LDM data"),
    Type("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "4201", "Windows LDM metadata"),
    Type("E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "4202", "Windows Storage Spaces"),
    Type("DB97DBA9-0840-4BAE-97F0-FFB9A327C7E1", "", "Windows cluster metadata"),
    Type("CADDEBF1-4400-4DE8-B103-12117DCF3CCF", "", "Windows shadow copy"),
};

constexpr auto WINDOWS_OWNED = Stored<NameBytes(WINDOWS_OWNED_TYPES)>(WINDOWS_OWNED_TYPES);

}  // namespace

bool IsWindowsManagedGptType(const uint8_t* guid, GptTypeName* named) {
    for (const StoredType& type : WINDOWS_OWNED.types) {
        if (std::memcmp(type.guid, guid, GPT_GUID_SIZE) != 0) continue;
        if (named != nullptr) *named = WINDOWS_OWNED.NameOf(type);
        return true;
    }
    return false;
}

void ShownTypedCode(const char* typed, char (&out)[GPT_TYPED_SHOWN_SIZE]) {
    const char* text = TrimText(typed);  // null gives the empty text
    size_t length = std::strlen(text);
    size_t n = 0;
    for (; n < length && n < GPT_TYPED_SHOWN; ++n) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        out[n] = c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    if (n < length) {
        for (unsigned i = 0; i < 3; ++i) out[n++] = '.';
    }
    out[n] = '\0';
}

// The basic-data type EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 as it lies on the disk.
static const uint8_t BASIC_DATA_GUID[GPT_GUID_SIZE] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                       0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

bool IsBasicDataType(const uint8_t* typeGuid) { return std::memcmp(typeGuid, BASIC_DATA_GUID, GPT_GUID_SIZE) == 0; }

bool WindowsMountsGptPartition(const uint8_t* typeGuid, uint64_t attributes) {
    return IsBasicDataType(typeGuid) && (attributes & (GPT_ATTRIBUTE_HIDDEN | GPT_ATTRIBUTE_REQUIRED)) == 0;
}
