// A GUID partition table read through the caller's sector reads: both copies checked, the rows of
// the copy to list, the partition names made safe to show, and the sectors an attribute change
// writes in both copies.
//
// Everything on the disk is treated as hostile until it has been checked: counts and sizes are
// bounded before anything is read with them, fields are read byte by byte little-endian at named
// offsets, and the reader works in storage the caller provides (GptDisk), with no heap. A copy is
// listed only when its header and its entry array were read and their CRCs hold; the table it
// holds is then checked as well (partitions that overlap, lie outside the usable sectors, end
// before they start or share a unique GUID, and headers laid out where they cannot be), and only a
// table without any problem is ever edited. The checks go on after the first failure, so that what
// is found says everything that is wrong, as a verify step would.
#pragma once

#include <cstddef>
#include <cstdint>

// Sector sizes the reader takes: powers of two from 512 to this.
constexpr unsigned GPT_MAX_SECTOR_SIZE = 4096;

// Header fields, as offsets into the header's sector.
constexpr size_t GPT_HEADER_SIGNATURE = 0;     // 8 bytes, "EFI PART"
constexpr size_t GPT_HEADER_REVISION = 8;      // 4 bytes
constexpr size_t GPT_HEADER_SIZE = 12;         // 4 bytes: how many bytes the header CRC covers
constexpr size_t GPT_HEADER_CRC = 16;          // 4 bytes, taken with itself zeroed
constexpr size_t GPT_HEADER_MY_LBA = 24;       // 8 bytes
constexpr size_t GPT_HEADER_ALTERNATE_LBA = 32;
constexpr size_t GPT_HEADER_FIRST_USABLE = 40;
constexpr size_t GPT_HEADER_LAST_USABLE = 48;
constexpr size_t GPT_HEADER_DISK_GUID = 56;    // 16 bytes
constexpr size_t GPT_HEADER_ARRAY_LBA = 72;    // 8 bytes
constexpr size_t GPT_HEADER_ENTRY_COUNT = 80;  // 4 bytes
constexpr size_t GPT_HEADER_ENTRY_SIZE = 84;   // 4 bytes
constexpr size_t GPT_HEADER_ARRAY_CRC = 88;    // 4 bytes, over count * size bytes of the array

constexpr uint32_t GPT_REVISION = 0x00010000;
constexpr uint32_t GPT_MIN_HEADER_SIZE = 92;
constexpr uint64_t GPT_PRIMARY_LBA = 1;
// The MBR type of the protective entry that says the disk holds a GPT.
constexpr uint8_t GPT_PROTECTIVE_TYPE = 0xEE;

// Entry fields, as offsets into one entry.
constexpr size_t GPT_ENTRY_TYPE_GUID = 0;     // 16 bytes; all zero: the entry is unused
constexpr size_t GPT_ENTRY_UNIQUE_GUID = 16;  // 16 bytes
constexpr size_t GPT_ENTRY_FIRST_LBA = 32;    // 8 bytes
constexpr size_t GPT_ENTRY_LAST_LBA = 40;     // 8 bytes, inclusive
constexpr size_t GPT_ENTRY_ATTRIBUTES = 48;   // 8 bytes
constexpr size_t GPT_ENTRY_NAME = 56;         // 36 UTF-16LE code units
constexpr unsigned GPT_NAME_UNITS = 36;
constexpr uint32_t GPT_MIN_ENTRY_SIZE = 128;  // and every entry size is 128 times a power of two
// The bytes an entry needs for its fields up to its name: a smaller entry cannot be read at all.
// Entries of this size up to 128 bytes are read with as much of their names as they hold.
constexpr uint32_t GPT_ENTRY_FIELDS_SIZE = 56;

// The largest entry array taken: 1024 entries, and 256 KB in all. Real disks hold 128 entries of
// 128 bytes (16 KB); a header that asks for more than this is taken as corrupt, not read.
constexpr uint32_t GPT_ENTRY_LIMIT = 1024;
constexpr uint32_t GPT_ARRAY_LIMIT = 256 * 1024;  // a multiple of every sector size taken

constexpr size_t GPT_GUID_SIZE = 16;

// Attribute bits of an entry. Hidden and no-drive-letter are what Windows honours on basic-data
// partitions; hiding a partition sets both.
constexpr uint64_t GPT_ATTRIBUTE_REQUIRED = uint64_t(1) << 0;
constexpr uint64_t GPT_ATTRIBUTE_READ_ONLY = uint64_t(1) << 60;
constexpr uint64_t GPT_ATTRIBUTE_SHADOW_COPY = uint64_t(1) << 61;
constexpr uint64_t GPT_ATTRIBUTE_HIDDEN = uint64_t(1) << 62;
constexpr uint64_t GPT_ATTRIBUTE_NO_DRIVE_LETTER = uint64_t(1) << 63;
constexpr uint64_t GPT_ATTRIBUTES_HIDE = GPT_ATTRIBUTE_HIDDEN | GPT_ATTRIBUTE_NO_DRIVE_LETTER;
// Bits 48 to 63 mean what the partition's type says they mean: a change of type clears them.
constexpr uint64_t GPT_ATTRIBUTES_OF_TYPE = uint64_t(0xFFFF) << 48;

// What one copy failed. A copy checks, and can be listed, when it has none but the layout faults
// (GPT_LAYOUT_FAULTS): its header and its array were read and their CRCs hold. The first four end
// the checks of that copy (there is no header to check); the others leave the rest to be checked.
enum GptFault : uint32_t {
    // Its header sector could not be read, or for a backup, nothing said where to read it.
    GPT_FAULT_UNREADABLE = 1u << 0,
    GPT_FAULT_PAST_END = 1u << 1,          // backup only: it would lie past the disk's end
    GPT_FAULT_NO_SIGNATURE = 1u << 2,      // no "EFI PART": no header at all
    GPT_FAULT_REVISION = 1u << 3,          // a revision this layout is not known to hold
    GPT_FAULT_HEADER_SIZE = 1u << 4,       // below 92 or above the sector: its CRC not taken
    GPT_FAULT_HEADER_CRC = 1u << 5,
    GPT_FAULT_LOCATION = 1u << 6,          // MyLBA or AlternateLBA not where this copy lies
    GPT_FAULT_USABLE_RANGE = 1u << 7,      // empty, over a header, or past the disk's end
    GPT_FAULT_ENTRY_SIZE = 1u << 8,        // not 128 times a power of two
    GPT_FAULT_ENTRY_COUNT = 1u << 9,       // none, or more than the limits above: not read
    // Over a header, the usable range or the other copy's array, over sector zero, or past the end.
    GPT_FAULT_ARRAY_PLACE = 1u << 10,
    GPT_FAULT_ARRAY_UNREADABLE = 1u << 11, // the read failed, or the array lies where none can be read
    GPT_FAULT_ARRAY_CRC = 1u << 12,
    GPT_FAULT_ENTRY_TOO_SMALL = 1u << 13,  // below GPT_ENTRY_FIELDS_SIZE: no entry can be read
};
// The faults of where a copy's parts lie and how its array is cut: problems of the table
// (GPT_TABLE_LAYOUT), not of the copy's bytes, so a copy with them is still listed.
constexpr uint32_t GPT_LAYOUT_FAULTS =
    GPT_FAULT_LOCATION | GPT_FAULT_USABLE_RANGE | GPT_FAULT_ENTRY_SIZE | GPT_FAULT_ARRAY_PLACE;

// Where two copies that each check differ.
enum GptDifference : uint32_t {
    GPT_DIFFERS_ENTRIES = 1u << 0,       // entry count, size or any entry byte
    GPT_DIFFERS_DISK_GUID = 1u << 1,
    GPT_DIFFERS_USABLE_RANGE = 1u << 2,
};

// Problems of the table that the CRCs cannot show: of the entries of the listed copy, and of the
// layout of every copy that checks.
enum GptTableProblem : unsigned {
    GPT_TABLE_OVERLAP,       // two used entries share a sector
    GPT_TABLE_OUTSIDE,       // a used entry reaches outside the usable range, or past the disk's end
    GPT_TABLE_BACKWARDS,     // a used entry's first sector lies after its last
    GPT_TABLE_SAME_GUID,     // two used entries have one unique GUID, which must be unique
    GPT_TABLE_LAYOUT,        // a copy that checks has a layout fault (GPT_LAYOUT_FAULTS)
    GPT_TABLE_PROBLEM_COUNT
};

// Every table problem found: how many of each kind (pairs of partitions for overlaps and shared
// GUIDs, partitions for the others, copies for the layout) and the first of each by partition
// number, (a, b) with a < b before (a, c) with b < c; numbers are entry index + 1, 0 where a kind
// names none.
struct GptTableCheck {
    unsigned count[GPT_TABLE_PROBLEM_COUNT];
    unsigned first[GPT_TABLE_PROBLEM_COUNT][2];
};

// The first problem of a disk, the one the window names: a copy's first (the faults and
// differences give the detail), then the table's in the order of GptTableProblem.
enum class GptProblem {
    None,
    PrimaryBad,      // the backup is listed
    BackupBad,       // bad or missing (GPT_FAULT_UNREADABLE or GPT_FAULT_PAST_END); the primary listed
    CopiesDisagree,  // both check but differ; the primary listed
    BothBad,         // nothing to list
    Overlap,
    OutsideUsable,
    EndsBeforeStart,
    SameUniqueGuid,
    Layout,
};

enum class GptListed { None, Primary, Backup };

// One copy as read: the header's sector and the entry array's sectors, exactly as the disk gave
// them, and the fields taken from the header. Buffers past what was read are never looked at.
struct GptCopy {
    uint32_t faults;
    uint64_t lba;  // where its header was read, or would have been
    uint64_t myLba;
    uint64_t alternateLba;
    uint64_t firstUsable;
    uint64_t lastUsable;
    uint64_t arrayLba;
    uint32_t headerSize;
    uint32_t entryCount;
    uint32_t entrySize;
    unsigned arraySectors;  // 0 unless the array was read
    uint8_t diskGuid[GPT_GUID_SIZE];
    uint8_t header[GPT_MAX_SECTOR_SIZE];
    uint8_t array[GPT_ARRAY_LIMIT];
};

// What ReadGpt found. About 560 KB: the caller keeps it where it likes (static storage in the
// program), never on a small stack.
struct GptDisk {
    unsigned sectorSize;
    uint64_t sectorCount;  // 0 when the disk's length is not known
    GptCopy primary;
    GptCopy backup;
    uint32_t differences;  // only when both copies check
    GptListed listed;
    GptTableCheck table;   // all zero unless a copy is listed
    GptProblem problem;
    unsigned problemPartitions[2];  // the partition numbers the first problem names, else 0
    // Room for the checks of the table: the used entries in the orders they are checked in.
    struct Extent {
        uint64_t first;
        uint64_t last;
        unsigned number;
    } extents[GPT_ENTRY_LIMIT];
    uint16_t order[GPT_ENTRY_LIMIT];
};

// Reads count sectors from lba into buffer (count * sector size bytes); false unless all came.
typedef bool (*GptReadRoutine)(void* context, uint64_t lba, uint8_t* buffer, unsigned count);

// True when the partition table of sectorZero (its first 512 bytes) has an entry of type EE that
// the entry test reads as a partition entry; only then is anything else read.
bool HasProtectiveEntry(const uint8_t* sectorZero);
// True for a hybrid MBR: a protective entry beside another entry of a type other than 00 and EE,
// so that the MBR and the GPT each describe partitions, and a change to one leaves the other.
bool IsHybridMbr(const uint8_t* sectorZero);

// Reads and checks both copies of the GPT of a disk with sectors of sectorSize bytes and
// diskLength bytes in all (0: not known; then the backup is read wherever the primary says).
// False, with nothing read, when sectorZero has no protective entry or the sector size is not one
// taken; otherwise fills *disk.
bool ReadGpt(const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskLength,
             GptReadRoutine read, void* context, GptDisk* disk);

// The copy rows are made from, or null.
const GptCopy* ListedCopy(const GptDisk& disk);

// A GUID's usual text form, upper case, 36 characters and a terminator; the first three fields are
// stored little-endian, the rest as they lie.
constexpr size_t GPT_GUID_TEXT_SIZE = 37;
void FormatGptGuid(const uint8_t* guid, char* out);

// The type of a type GUID as GPT tools name it: four hex digits ("0700") and a short English name,
// both constant storage. An unknown GUID gives "????" and "Unknown".
struct GptTypeName {
    const char* code;
    const char* name;
};
GptTypeName DescribeGptType(const uint8_t* guid);
// The known types in the table's order, for a list to choose from: the GUID as stored and its
// names. False past the last.
bool KnownGptType(unsigned index, uint8_t* guid, GptTypeName* type);

// A type code as typed for a change of type: exactly four hexadecimal digits of either case,
// blanks (bytes of 0x20 or less) around them dropped, naming a type of the table. False for
// anything else; otherwise the type's GUID as stored and its names.
bool ParseGptTypeCode(const char* typed, uint8_t* guid, GptTypeName* type);
// Types that only Windows manages (0C01 Microsoft reserved, 4200 and 4201 LDM), as the system's own
// tools refuse to set or change them.
bool IsWindowsManagedGptType(const uint8_t* guid);
// What was typed as a box may show it: blanks around dropped, each byte outside printable ASCII
// shown as '?', and a text longer than GPT_TYPED_SHOWN characters cut there with "..." after, so
// that no text can break the box's lines or pass for its words. Always terminated.
constexpr size_t GPT_TYPED_SHOWN = 16;
constexpr size_t GPT_TYPED_SHOWN_SIZE = GPT_TYPED_SHOWN + sizeof "...";
void ShownTypedCode(const char* typed, char (&out)[GPT_TYPED_SHOWN_SIZE]);

// One used entry of the listed copy.
struct GptRow {
    unsigned number;  // entry index + 1, whatever entries before it are unused
    uint64_t firstLba;
    uint64_t lastLba;  // may lie before firstLba on a disk with a problem
    uint64_t sizeKb;  // of sectorSize-byte sectors, saturated at the largest value; 0 when backwards
    uint64_t attributes;
    uint8_t typeGuid[GPT_GUID_SIZE];    // as stored
    uint8_t uniqueGuid[GPT_GUID_SIZE];  // as stored
    GptTypeName type;
    // As stored, up to its first NUL or the entry's end; terminated; not for display.
    char16_t name[GPT_NAME_UNITS + 1];
};

// The number of entries of the listed copy, used or not (0 when none is listed).
unsigned GptEntryCount(const GptDisk& disk);
// False when the listed copy has no entry index or that entry is unused; otherwise fills *row.
bool GptEntryRow(const GptDisk& disk, unsigned index, GptRow* row);

// A partition name in a form that cannot pass for other text where it is shown: control
// characters, the marks and overrides that reorder text, line and paragraph separators and lone
// surrogates each become U+FFFD. Reads up to length units or the first NUL; writes as many units
// as it reads (at most outSize - 1) and a terminator; gives the count written.
constexpr char16_t GPT_REPLACEMENT = 0xFFFD;
size_t SafeGptName(const char16_t* name, size_t length, char16_t* out, size_t outSize);
// The same safe form in UTF-8, terminated, for the change record; reads at most 36 units, which
// take at most 108 bytes. Gives the byte count, or 0 (out empty) when it does not fit.
constexpr size_t GPT_NAME_UTF8_SIZE = 3 * GPT_NAME_UNITS + 1;
size_t SafeGptNameUtf8(const char16_t* name, size_t length, char* out, size_t outSize);

// The sectors an attribute change (or a type change) writes: in each copy the entry's sector of the array and the
// header, with both CRCs taken anew; backup first, then primary, each array sector before its
// header. Only sectorSize bytes of each are used.
constexpr unsigned GPT_EDIT_SECTORS = 4;
struct GptSectorWrite {
    uint64_t lba;
    uint8_t bytes[GPT_MAX_SECTOR_SIZE];
};
struct GptAttributeEdit {
    unsigned sectorSize;
    unsigned count;
    GptSectorWrite sectors[GPT_EDIT_SECTORS];
};

enum class GptEditResult {
    Ready,         // edit->sectors hold what to write
    Unchanged,     // the entry already has those attributes: nothing to write
    NotEditable,   // the disk has a problem (a copy, the pair or the table): nothing is offered
    NoSuchEntry,   // the index is past the array or the entry is unused
};

// The writes that give entry index the attributes value in both copies, every other byte as read.
// Pure: works on what ReadGpt kept; the caller reads the sectors again before it writes, so that
// what it writes over is still what was read.
GptEditResult MakeGptAttributeEdit(const GptDisk& disk, unsigned index, uint64_t attributes,
                                   GptAttributeEdit* edit);
// The same, giving the entry the type GUID typeGuid (GPT_GUID_SIZE bytes) as well as the
// attributes; Unchanged only where both are as they are.
GptEditResult MakeGptTypeEdit(const GptDisk& disk, unsigned index, const uint8_t* typeGuid, uint64_t attributes,
                              GptAttributeEdit* edit);
