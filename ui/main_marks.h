// Named moments of the start, recorded only by the start benchmark's marked builds of the program.
#pragma once

// The product is built without MORVANE_START_MARKS, and then a mark is no code at all: its
// bytes and its start stay what they are. tests/bench builds the same sources once more with
// it, to show which step of the start takes the time (see start_marks.cpp there).
#ifdef MORVANE_START_MARKS
void StartMark(const char* name);
#define START_MARK(name) StartMark(name)
#else
#define START_MARK(name) ((void)0)
#endif
