// Switches of the host text services, for the paths the system services give no way to reach.
#pragma once

#include <cstddef>

// The next scratch allocations succeed this many times more, then fail; a negative count never fails.
void FailScratchAfter(int successes);
// Makes every lower-case mapping fail (report 0) until switched off again.
void FailLowerCasing(bool fail);
