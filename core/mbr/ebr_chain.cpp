// The walk of the extended boot records' chains.
#include "core/mbr/ebr_chain.h"

#include <cstring>

bool IsExtendedType(uint8_t code) { return code == 0x05 || code == 0x0F || code == 0x85; }

void WalkLogicalChains(const uint8_t*, unsigned, uint64_t, LogicalSectorReader, void*, LogicalChains* chains) {
    std::memset(chains, 0, sizeof *chains);
}
