// What a type rewrite breaks beyond its own partition, and the hidden and shown forms of a type.
#pragma once

#include <cstdint>

enum class TypeWarning {
    Gpt,            // to or from EE, the protective entry of a GPT disk
    Dynamic,        // to or from 42, a dynamic disk
    StorageSpaces,  // to or from E7, a disk of a Storage Spaces pool
    Recovery,       // to or from 27, the Windows recovery partition
    Extended,       // into or out of an extended partition: 05, 0F, 85
    Empty,          // to 00, an empty entry
};
constexpr unsigned TYPE_WARNING_LIMIT = 6;
// The Windows recovery partition's type, which its warning names.
constexpr uint8_t RECOVERY_TYPE = 0x27;

// The warnings a rewrite from oldCode to newCode calls for, each once, in the order above.
unsigned TypeChangeWarnings(uint8_t oldCode, uint8_t newCode, TypeWarning out[TYPE_WARNING_LIMIT]);

// The code that hides a partition of this type (0x10 added), for 01, 04, 06, 07, 0B, 0C and 0E.
bool HiddenTypeOf(uint8_t code, uint8_t* hidden);
// The code that shows it again (0x10 taken away), for 11, 14, 16, 17, 1B, 1C and 1E.
bool ShownTypeOf(uint8_t code, uint8_t* shown);
