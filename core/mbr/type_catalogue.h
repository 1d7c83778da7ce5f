// The built-in catalogue of partition type codes and their descriptions.
#pragma once

#include <cstdint>

// The description of a type code (or of a boot record's media byte): the exact entry, else the
// family of its low four bits, else "Unknown Partitions". Constant storage.
const char* DescribePartitionType(uint8_t code);
