// The mount points of the volume over a partition: found before a hide, its drive letter and
// folders deleted after it, and a letter given back once the volume arrives again after a show.
//
// Deleting a letter leaves the mount manager a "no letter" entry for that volume, so Windows never
// gives it one by itself again: what a hide takes away, the show after it must give back.
// core/ sees only this header; platform/win32/ implements it, the host tests fake it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive_rules.h"

// "\\?\Volume{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\" and its terminator.
constexpr size_t VOLUME_NAME_SIZE = 50;

struct VolumeMount {
    char name[VOLUME_NAME_SIZE];  // the volume's name, ASCII, with its trailing backslash
    char letter;                  // its drive letter, 'A' to 'Z'; 0 when it has none
};

// The first volume the system lists with an extent over range on disk n: its name and drive
// letter. False, and found cleared, when there is none or the system does not say.
bool FindVolumeOver(unsigned n, const DiskRange& range, VolumeMount* found);

// Deletes every folder mount point of the named volume, then its drive letter. Gives the letter it
// still has afterwards: 0 once none is left (or it never had one), the letter where its deletion
// failed, '?' where its mount points could not even be asked for.
char RemoveVolumeMountPoints(const char* name);

// How long a show waits for its volume to arrive, and how often it looks meanwhile.
constexpr unsigned ARRIVAL_WAIT_MS = 15000;
constexpr unsigned ARRIVAL_LOOK_MS = 100;

// Waits ARRIVAL_WAIT_MS at most for a volume over range on disk n to be listed, as one arrives
// some time after the system reads a partition table again. Meanwhile the thread's windows are
// painted and answer what is sent to them, but take no input, as under a box. False when none came.
bool AwaitVolumeOver(unsigned n, const DiskRange& range, VolumeMount* found);

// The drive letters in use (bit 0 for A: to bit 25 for Z:): the system's, and those the user's
// own logon session holds that an elevated program does not see, as far as the user's profile
// lists them (the mapped network drives it restores at logon). False when the system does not say.
bool UsedDriveLetters(uint32_t* used);

// Gives the named volume the drive letter; false where the system refuses (the letter taken, the
// volume has one already).
bool AssignDriveLetter(const char* name, char letter);
