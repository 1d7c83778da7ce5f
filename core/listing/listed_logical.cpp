// The logical partitions of the last scan.
#include "core/listing/listed_logical.h"

#include "platform/drive_io.h"

static LogicalChains g_chains[DRIVE_COUNT];

const LogicalChains& ListedLogicalOf(unsigned n) {
    static LogicalChains NONE;
    return n < DRIVE_COUNT ? g_chains[n] : NONE;
}

const LogicalPartition* ListedLogicalPartition(unsigned n, unsigned number) {
    const LogicalChains& chains = ListedLogicalOf(n);
    for (unsigned i = 0; i < chains.count; ++i) {
        if (chains.parts[i].number == number) return &chains.parts[i];
    }
    return nullptr;
}

const ChainState* ListedChainOf(unsigned n, unsigned number) {
    const LogicalPartition* part = ListedLogicalPartition(n, number);
    return part != nullptr ? &ListedLogicalOf(n).chains[part->extendedEntry] : nullptr;
}

void SetListedLogical(unsigned n, const LogicalChains& chains) {
    if (n < DRIVE_COUNT) g_chains[n] = chains;
}
