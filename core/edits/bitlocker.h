// Whether a disk holds a BitLocker volume: read only when an edit is asked for, never at a refresh.
#pragma once

// True when sector zero of drive n, as the last scan read it, or the first sector of one of its
// partitions carries the BitLocker signature "-FVE-FS-" at offset 3: the partitions of sector
// zero's entries, of its GPT and of its chains of logical partitions, as the last scan listed them.
bool HoldsBitLockerVolume(unsigned n);
