// How a disk is named to the user: its model, size, bus and whether it is removable, as the system
// says them, for a row's tooltip and the last line of a confirmation.
#pragma once

#include <cstddef>

#include "platform/drive_rules.h"

// The short name of a STORAGE_BUS_TYPE value ("USB", "SATA", "NVMe", ...), or null for an unknown
// or unnamed bus.
const char* BusName(unsigned bus);

// "model, size, bus, removable" with the parts the system named, the size by the list's rule and
// removableWord for the last; the empty text when it named none of them. Gives the length, or 0
// (and out empty) when nothing is named or it does not fit.
size_t DescribeDisk(const DiskIdentity& disk, const char* removableWord, char* out, size_t outSize);
