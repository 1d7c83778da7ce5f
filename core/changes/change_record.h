// The change record's lines, written and read back, and the changes an undo may take back.
//
// One line per event, readable by a person and by the program:
//   2026-12-22 07:15:30 UTC pending morvane1-20261222-071530.dat drive=1 length=30752636928
//     model="USB Flash Disk" serial="0123" rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d
//   2026-12-22 07:15:31 UTC written morvane1-20261222-071530.dat
// (one line each). A pending line comes before the write, an outcome line ("written" or "failed")
// after it; the copy's bare name names the change. A release says "release" in place of
// "rewrite entry=.. from=.. to=..". An undo adds "undo=<name of the change it takes back>" after
// the identity. Lines that do not parse are skipped, never rewritten.
//
// A rewrite of a logical partition's type names the EBR that holds its entry, entry being the
// entry within that EBR:
//   rewrite sector=2048 entry=0 from=07 to=17
// A line without sector= is a rewrite of sector zero, as every older line is.
//
// A change of a GPT partition's attributes writes several sectors, each with its own copy and its
// own pending and outcome lines, in the place of "rewrite ...":
//   gpt change=morvane3-s33-20261222-071530.dat partition=1 sector=33 from=0000000000000000
//     to=C000000000000000 wrote=5e6f7a8b
// where change names the whole change (the name of its first sector's copy), from and to are the
// entry's attributes and wrote the CRC-32 of what the change writes into that sector.
//
// A change of a GPT partition's type writes the entry's type GUID as well as its attributes (bits
// 48 to 63 cleared); its lines add the type GUIDs before and after, after the attributes:
//   ... to=0000000000000000 type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7->0FC63DAF-8483-4772-8E79-3D69D8477DE4
//     wrote=5e6f7a8b
// Lines without it change the attributes alone, as every GPT line did before.
//
// A table put back whole writes every sector of it that differs, each with its own copy and its
// own pending and outcome lines, in the place of "rewrite ...":
//   restore change=morvane3-20261222-071530.dat sector=0 sectors=4 wrote=5e6f7a8b
// where change names the whole change (its first sector's copy), sectors says how many sectors
// it writes in all and wrote is the CRC-32 of what it writes into that sector.
//
// A hide (a rewrite from a type Windows mounts to one it does not, a GPT hide) names, after the
// undo field, the volume over its partition and the drive letter it took from it, where it had one:
//   volume=\\?\Volume{5e1f0001-0000-4000-8000-000000000001}\ letter=E:
// Lines without them, as older versions wrote every line, read as before.
//
// A table put back (or taken back) hides every partition it makes Windows stop mounting where the
// disk keeps one over the same bytes; its lines name each such partition once, on any of its
// lines, at most LINE_HIDE_LIMIT to a line, after wrote: where its entry lies in the table after
// the change (a GPT partition's number, or an entry of sector zero or of the EBR at sector), its
// bytes, the volume over it and the letter taken from that volume, where it had one:
//   restore change=... wrote=5e6f7a8b hid entry=0 at=1048576+33554432 volume=\\?\Volume{...}\ letter=E:
//     hid sector=2048 entry=0 at=... volume=...   hid partition=3 at=... volume=... letter=F:
// Restore lines without them, as older versions wrote them, read as before.
//
// A show whose volume had not arrived when its wait ended leaves the letter it was to give back
// due, after its outcome lines, with the byte range of the partition on its disk:
//   2026-12-22 07:15:46 UTC due morvane1-20261222-071530.dat at=32256+1024000 letter=E:
// and a later start that finds the volume arrived settles it, with the letter it gave, where it
// gave one (none: the volume had a letter already, or the system refused one):
//   2026-12-23 08:00:02 UTC given morvane1-20261222-071530.dat volume=\\?\Volume{...}\ letter=E:
// The name is the change's (its first copy's), as outcome lines name it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive_io.h"
#include "platform/volume_mounts.h"

enum class ChangeEvent { Pending, Written, Failed, Due, Given };
enum class ChangeKind { Rewrite, Release, GptAttributes, Restore };

// A partition that a table put back, or taken back, made Windows stop mounting, as its lines name
// it: where its entry lies in the table after the change, as a hide of its own would name it, its
// bytes on the disk, the volume over it and the letter taken from that volume.
struct HiddenPartition {
    DiskRange at;      // in bytes, not empty
    uint64_t sector;   // Rewrite: the sector of that entry (0: sector zero; a logical one's EBR)
    ChangeKind kind;   // GptAttributes: place is its number (1 to 1024); Rewrite: the entry (0 to 3)
    unsigned place;
    // Up to here without padding: a plan compares its hides by these bytes.
    char volume[VOLUME_NAME_SIZE];  // required
    char letter;       // 'A' to 'Z', or 0: it had none
};
static_assert(sizeof(DiskRange) + sizeof(uint64_t) + sizeof(ChangeKind) + sizeof(unsigned) ==
                  offsetof(HiddenPartition, volume),
              "a hide's place has no padding");
constexpr unsigned LINE_HIDE_LIMIT = 4;

// A change of several sectors, each a line of its own that names the whole change.
inline bool IsChangeOfParts(ChangeKind kind) { return kind == ChangeKind::GptAttributes || kind == ChangeKind::Restore; }

struct ChangeLine {
    ChangeEvent event;
    UtcTime when;
    char copy[COPY_NAME_SIZE];  // the copy's bare name, which names the change
    // Pending lines only, below.
    unsigned drive;
    DiskIdentity identity;  // length, model and serial where known; bus and removable unused
    ChangeKind kind;
    unsigned entry;    // Rewrite: the entry whose type byte (or the media byte) changes
    uint8_t oldCode;   // Rewrite: the byte before
    uint8_t newCode;   // Rewrite: the byte after
    char undoes[COPY_NAME_SIZE];  // empty, or the name of the change this one takes back
    // Pending: empty, or the volume a hide took its mount points from; Given: the volume given
    // the letter, or found with one (required).
    char volume[VOLUME_NAME_SIZE];
    // Pending: 0, or the drive letter ('A' to 'Z') a hide took, which needs a volume; Due: the
    // letter due (required); Given: the letter given, or 0.
    char letter;
    DiskRange at;  // Due only: the partition's bytes on its disk, not empty
    // GptAttributes and Restore only, below.
    char change[COPY_NAME_SIZE];  // the change this line is a part of: its first copy's name
    unsigned partition;           // GptAttributes: entry index + 1
    unsigned parts;               // Restore: how many sectors the whole change writes
    // GptAttributes, Restore, and Rewrite of a logical partition's EBR (0: sector zero): the sector
    // this line's copy holds and the change writes.
    uint64_t sector;
    uint64_t oldAttributes;
    uint64_t newAttributes;
    uint32_t writtenCrc;          // GptAttributes, Restore: CRC-32 of what the change writes into the sector
    // Restore: the partitions this line names as hidden by the change.
    unsigned hideCount;
    HiddenPartition hides[LINE_HIDE_LIMIT];
    // A change of type: the entry's type GUIDs (as stored) before and after, both used types and
    // not the same; otherwise false and unused.
    bool typeChange;
    uint8_t oldType[16];
    uint8_t newType[16];
    unsigned copySize;  // the copy's length: 512 or 4096
    uint32_t copyCrc;   // its CRC-32
};

// Room for the longest line FormatChangeLine makes, with its terminator.
constexpr size_t CHANGE_LINE_SIZE = 1600;

// The line's text without a line end, terminated. Gives its length, or 0 (and out empty) when it
// does not fit or holds what no line can say (a date that does not exist, a drive above 15, an
// entry above 3, a size other than 512 or 4096, a name that is no bare file name, a text that is
// not printable ASCII, a volume not named as the system names one, a letter without a volume):
// what it writes, ParseChangeLine reads back to the same fields.
size_t FormatChangeLine(const ChangeLine& line, char* out, size_t outSize);
// Reads one line (without its line end, not necessarily terminated; one trailing CR is allowed,
// as a Windows editor leaves it). False for anything that is not a line FormatChangeLine could
// have made. Fields that the line's kind does not carry are zero.
bool ParseChangeLine(const char* text, size_t length, ChangeLine* line);

// A change an undo may take back: a pending line that is no undo itself, whose outcome line says
// "written" or is missing (the program may have stopped between the write and the outcome), and
// that no undo names unless that undo failed.
struct UndoCandidate {
    ChangeLine change;
    bool written;  // false: no outcome line; the disk tells whether the write happened
};
// The candidates of a record's text (its byte-order mark already dropped), newest first; at most
// max. With cut, the text's first line is a part line and is skipped. Where the record says two
// things of one name (two pending lines carry it, or its outcomes say both "written" and
// "failed"), it is read the safe way: such a change is left out, and such an undo counts as one
// that may have written, so the change it names is left out too. Allocates nothing: one pass
// indexes up to UNDO_INDEX_LINES lines on the stack, and each change looked at costs a pass over
// that index; a record with more lines that parse is walked without it, a pass over the text for
// each change, with the same result.
constexpr unsigned UNDO_INDEX_LINES = 4096;
// A GPT change or a restore is one candidate, named by its first line (whose copy is the change's name); it is
// offered unless an undo that did not fail names it, and it counts as written only when every one
// of its lines says so. One that failed part way is offered too: the disk tells what it holds.
unsigned ListUndoCandidates(const char* record, size_t length, bool cut, UndoCandidate* out, unsigned max);
// The pending lines of the GPT change or restore of that name, in the order they were recorded; at most max.
unsigned ListChangeParts(const char* record, size_t length, bool cut, const char* change, ChangeLine* out,
                         unsigned max);

// The drive letter that the newest hide of a partition took, for the show that gives it back: the
// newest pending line naming a volume on drive n, of that disk (SameDiskIdentity), for a rewrite
// of entry place in the table at sector (0: sector zero; a logical partition's EBR otherwise) or a
// GPT change of partition place as kind says, or a restore (or its undo) that names that
// partition as hidden. 0 when that hide took none, or the record holds no hide of it. With cut,
// the text's first line is a part line and is skipped.
char NewestHideLetter(const char* record, size_t length, bool cut, unsigned n, const DiskIdentity& identity,
                      ChangeKind kind, unsigned place, uint64_t sector = 0);

// True when name is a bare name of the copy pattern for drive n: stem (UTF-8), n, "-", eight
// digits, "-", six digits, optionally "-" and a number from 2, then ".dat"; no separator, no other
// character. For a sector other than zero, "s", the sector's number and "-" follow n's "-".
bool IsCopyName(const char* name, const char* stem, unsigned n, uint64_t sector = 0);
