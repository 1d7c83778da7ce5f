// The two rings of result slots: formatted and trimmed text.
#include <cstring>

#include "text/formatter.h"
#include "text/text.h"

namespace {

static_assert(FORMAT_SLOT_SIZE >= FORMAT_MAX_CHARS, "a formatted text fits its slot");

char g_formatSlots[FORMAT_SLOTS][FORMAT_SLOT_SIZE];
unsigned g_formatNext = 0;  // the slot the next FormatText writes; the first call writes slot 0
const char* g_formatPrevious = nullptr;

char g_trimSlots[TRIM_SLOTS][TRIM_SLOT_SIZE];
unsigned g_trimNext = 0;

// The slot at *next, which then moves on by one round the ring.
template <size_t COUNT, size_t SIZE>
char* TakeSlot(char (&slots)[COUNT][SIZE], unsigned* next) {
    char* slot = slots[*next];
    *next = unsigned((*next + 1) % COUNT);
    return slot;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

const char* FormatTextV(const char* format, va_list arguments) {
    const char* previous = g_formatPrevious;
    unsigned written = g_formatNext;
    char* slot = TakeSlot(g_formatSlots, &g_formatNext);
    FormatInto(slot, format, arguments);
    // A run of equal results keeps one slot; the slot just written is the next to go. Bytes are
    // compared, not collation weights, so an equal answer is always the very text asked for.
    if (previous != nullptr && std::strcmp(previous, slot) == 0) {
        g_formatNext = written;
        return previous;
    }
    g_formatPrevious = slot;
    return slot;
}

const char* FormatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const char* text = FormatTextV(format, arguments);
    va_end(arguments);
    return text;
}

const char* TrimText(const char* text) {
    char* slot = TakeSlot(g_trimSlots, &g_trimNext);
    size_t length = 0;
    if (text != nullptr) {
        while (*text != '\0' && IsBlank(*text)) ++text;
        // A text longer than the slot keeps what fits; nothing is written past the slot.
        while (length < TRIM_SLOT_SIZE - 1 && text[length] != '\0') ++length;
        std::memcpy(slot, text, length);
    }
    slot[length] = '\0';
    while (length > 0 && IsBlank(slot[length - 1])) slot[--length] = '\0';
    return slot;
}
