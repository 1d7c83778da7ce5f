// The drive letters a hide or a show of a listed partition concerns, for its confirmation and for
// the show that gives back what a hide took.
#pragma once

#include "core/changes/change_record.h"

// The drive letter ('A' to 'Z') of the volume over entry j of drive n as the last scan listed
// it, or over its GPT partition number; 0 when no volume lies there or it has no letter.
char LetterOverListedEntry(unsigned n, unsigned j);
char LetterOverListedGptPartition(unsigned n, unsigned number);
// The same over logical partition number (5, 6, ...) of drive n as listed.
char LetterOverListedLogical(unsigned n, unsigned number);

// The letter the newest hide in the record took from that partition of drive n as listed (a
// rewrite's entry or a GPT partition's number, as kind says), for the show that gives it back; 0
// when there is none to give. A rewrite's entry lies in the table at sector: 0 for sector zero, a
// logical partition's EBR otherwise.
char LetterToGiveBack(unsigned n, ChangeKind kind, unsigned place, uint64_t sector = 0);

// What a start did with a letter a show left due, where the user is to hear of it: the drive, the
// partition as the list names it (a primary entry, a logical partition's number or a GPT
// partition's, as kind and the number say), the letter due and the one given (0: none could be).
struct GivenLetter {
    unsigned drive;
    ChangeKind kind;
    unsigned place;
    char due;
    char given;
};
constexpr unsigned DUE_LETTER_LIMIT = 16;

// At a start, after the first scan: each letter that a recorded show left due (its volume had not
// arrived), where the listed disk holds that partition over the same bytes, shown, and its volume
// has arrived since, is given to that volume, or the first free one where it is in use, where the
// volume has none; a given line settles each, and nothing else is done. Fills out with those that
// gave another letter or none, for the box; at most max.
unsigned GiveDueLetters(GivenLetter* out, unsigned max);
