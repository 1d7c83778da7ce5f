// The volume calls that the locks and the mount points share, over the system's volume list.
#pragma once

#include <windows.h>

#include "platform/drive_rules.h"

// The volume list names each volume with a trailing backslash, which would open its root folder;
// the volume itself is the name without it (name is restored before it returns).
HANDLE OpenVolume(wchar_t* name, DWORD access);
// True when an extent of the open volume lies over one of the ranges of disk n. Volumes that are
// not on a disk (optical drives, some virtual ones) give no extents and are never over a disk's
// bytes; one with more extents than can be looked at counts as over them.
bool VolumeIsOver(HANDLE volume, unsigned n, const DiskRange* ranges, unsigned rangeCount);
