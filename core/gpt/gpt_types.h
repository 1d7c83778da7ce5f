// The type table of GPT partitions: a type GUID's four-digit code and name, the codes a change of
// type takes, the types only Windows manages, and a GUID's text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/gpt/gpt_layout.h"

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
// Types that only Windows manages, known by their GUID alone whatever the table above names:
// Microsoft reserved, LDM metadata and data, Storage Spaces, cluster metadata and shadow copy. The
// system's own tools make and remove such partitions and refuse to set or change their types. With
// named, the type as a box names it: the table's code where it has one ("" otherwise) and a name.
bool IsWindowsManagedGptType(const uint8_t* guid, GptTypeName* named = nullptr);
// What was typed as a box may show it: blanks around dropped, each byte outside printable ASCII
// shown as '?', and a text longer than GPT_TYPED_SHOWN characters cut there with "..." after, so
// that no text can break the box's lines or pass for its words. Always terminated.
constexpr size_t GPT_TYPED_SHOWN = 16;
constexpr size_t GPT_TYPED_SHOWN_SIZE = GPT_TYPED_SHOWN + sizeof "...";
void ShownTypedCode(const char* typed, char (&out)[GPT_TYPED_SHOWN_SIZE]);

// True where the basic-data type GUID is this one: the only type whose hiding Windows honours.
bool IsBasicDataType(const uint8_t* typeGuid);
// True where Windows mounts a volume on a partition of this type with these attributes: basic data
// that is neither hidden (bit 62) nor required by the platform (bit 0, which Windows takes for a
// partition that is no volume).
bool WindowsMountsGptPartition(const uint8_t* typeGuid, uint64_t attributes);
