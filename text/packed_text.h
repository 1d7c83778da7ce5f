// Text kept packed in the executable and unpacked once into memory the program owns. Most of
// the interface's texts repeat words and phrases ("not changed", "PhysicalDrive%d", a caption,
// a Japanese ending), so a plain back-reference packing stores them in well under half their
// bytes; packing runs at compile time, so the executable holds only the packed bytes.
//
// The form: items in groups of eight, each group after a flag byte whose bit i (from the lowest)
// marks item i as a back-reference. A literal is one byte. A back-reference is two bytes, the
// first holding the low 8 bits of (distance - 1) and the second its high 4 bits in its low
// nibble and (length - PACK_MIN_MATCH) in its high one: it repeats length bytes that begin
// distance bytes before the end of what is unpacked so far (the two may overlap).
#pragma once

#include <cstddef>
#include <cstdint>

// A text packed at compile time, in exactly the bytes it takes.
template <size_t N>
struct PackedText {
    uint8_t bytes[N];
};

constexpr size_t PACK_MIN_MATCH = 3;
constexpr size_t PACK_MAX_MATCH = PACK_MIN_MATCH + 15;
constexpr size_t PACK_WINDOW = 4096;
constexpr size_t PACK_HASH_SIZE = 4096;
// How many earlier places with the same first bytes are tried for each match: enough for texts
// of a few tens of kilobytes, and it bounds the work of a compile-time packing.
constexpr unsigned PACK_CHAIN_DEPTH = 64;

// The most bytes packing n bytes can take: all literals, and a flag byte for every eight.
constexpr size_t PackedBound(size_t n) { return n + (n + 7) / 8; }

constexpr unsigned PackHash(const char* at) {
    return (unsigned(uint8_t(at[0])) * 0x9E5u ^ unsigned(uint8_t(at[1])) * 0x3Bu ^ unsigned(uint8_t(at[2]))) %
           PACK_HASH_SIZE;
}

// Packs text[0..n) into out, which has room for PackedBound(n) bytes; head holds PACK_HASH_SIZE
// and chain n entries of work space. Returns the packed length. Usable at compile time.
constexpr size_t PackText(const char* text, size_t n, uint8_t* out, long* head, long* chain) {
    for (size_t i = 0; i < PACK_HASH_SIZE; ++i) head[i] = -1;
    size_t used = 0;
    size_t flagAt = 0;
    unsigned items = 8;
    size_t at = 0;
    while (at < n) {
        if (items == 8) {
            flagAt = used;
            out[used++] = 0;
            items = 0;
        }
        size_t best = 0;
        size_t bestDistance = 0;
        if (at + PACK_MIN_MATCH <= n) {
            long candidate = head[PackHash(text + at)];
            for (unsigned tried = 0; candidate >= 0 && tried < PACK_CHAIN_DEPTH; ++tried) {
                size_t from = size_t(candidate);
                if (at - from > PACK_WINDOW) break;
                size_t length = 0;
                while (length < PACK_MAX_MATCH && at + length < n && text[from + length] == text[at + length]) {
                    ++length;
                }
                if (length > best) {
                    best = length;
                    bestDistance = at - from;
                }
                candidate = chain[from];
            }
        }
        size_t step = 1;
        if (best >= PACK_MIN_MATCH) {
            size_t code = bestDistance - 1;
            out[flagAt] = uint8_t(out[flagAt] | (1u << items));
            out[used++] = uint8_t(code & 0xFF);
            out[used++] = uint8_t((code >> 8) | ((best - PACK_MIN_MATCH) << 4));
            step = best;
        } else {
            out[used++] = uint8_t(text[at]);
        }
        ++items;
        for (size_t end = at + step; at < end; ++at) {
            if (at + PACK_MIN_MATCH > n) continue;
            unsigned hash = PackHash(text + at);
            chain[at] = head[hash];
            head[hash] = long(at);
        }
    }
    return used;
}

// Unpacks packed[0..size) into out, which has room for room bytes. Returns the unpacked length,
// or 0 where the packed bytes would reach before the start of out or past its room. Usable at
// compile time, so that a stored packing is proved to give its text back.
constexpr size_t UnpackText(const uint8_t* packed, size_t size, char* out, size_t room) {
    size_t used = 0;
    size_t at = 0;
    unsigned flags = 0;  // the group's flag bits still to use, above them a marker bit
    while (at < size) {
        if (flags <= 1) {  // the group's eight items are done: its flag byte comes next
            flags = packed[at++] | 0x100u;
            continue;
        }
        bool reference = (flags & 1) != 0;
        flags >>= 1;
        if (!reference) {
            if (used == room) return 0;
            out[used++] = char(packed[at++]);
            continue;
        }
        if (size - at < 2) return 0;
        size_t distance = (packed[at] | size_t(packed[at + 1] & 0x0F) << 8) + 1;
        size_t length = size_t(packed[at + 1] >> 4) + PACK_MIN_MATCH;
        at += 2;
        if (distance > used || length > room - used) return 0;
        for (size_t i = 0; i < length; ++i, ++used) out[used] = out[used - distance];
    }
    return used;
}

// Whether packed unpacks to exactly text[0..N).
template <size_t SIZE, size_t N>
constexpr bool UnpacksTo(const PackedText<SIZE>& packed, const char* text) {
    char out[N]{};
    if (UnpackText(packed.bytes, SIZE, out, N) != N) return false;
    for (size_t i = 0; i < N; ++i) {
        if (out[i] != text[i]) return false;
    }
    return true;
}

// The packing of a text of N bytes, with room for the worst case; only used at compile time to
// learn the packed length, so that the stored form can take exactly that.
template <size_t N>
struct PackingOf {
    uint8_t bytes[PackedBound(N)]{};
    size_t size = 0;
    long head[PACK_HASH_SIZE]{};
    long chain[N]{};
};

template <size_t N>
constexpr PackingOf<N> PackAtCompileTime(const char* text) {
    PackingOf<N> packing{};
    packing.size = PackText(text, N, packing.bytes, packing.head, packing.chain);
    return packing;
}

template <size_t SIZE, size_t N>
constexpr PackedText<SIZE> StoredPacking(const PackingOf<N>& packing) {
    PackedText<SIZE> stored{};
    for (size_t i = 0; i < SIZE; ++i) stored.bytes[i] = packing.bytes[i];
    return stored;
}
