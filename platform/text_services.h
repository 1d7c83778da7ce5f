// The system services the text routines stand on: lower-casing under the user's locale, and
// short-lived zero-filled scratch blocks. Win32 in the product (platform/win32/);
// a plain implementation for the host tests.
#pragma once

#include <cstddef>

// Lower-case copy of length bytes of text under the user's default locale into out; gives the
// number of bytes written, 0 when the mapping fails or comes out empty.
int LowerCaseForUser(const char* text, int length, char* out, int outSize);

// A zero-filled block of size bytes, or null; FreeScratch releases it (null is ignored).
void* AllocScratch(size_t size);
void FreeScratch(void* block);
