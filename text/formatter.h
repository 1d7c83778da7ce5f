// The formatter behind FormatText: the conversions of wvsprintfA, bounded by its 1024-byte buffer.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "text/text.h"

// Formats into out, which holds FORMAT_MAX_CHARS bytes: at most FORMAT_MAX_CHARS - 1 characters
// and the terminator, whatever the format asks for. Gives the number of characters.
size_t FormatInto(char* out, const char* format, va_list arguments);
