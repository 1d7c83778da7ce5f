// Plain host versions of the text services: C-locale lower-casing and counted calloc scratch
// blocks.
#include <cctype>
#include <cstdlib>

#include "platform/text_services.h"
#include "tests/fakes/host_text_services.h"
#include "tests/fakes/text_seam.h"

namespace {

long g_liveScratch = 0;
int g_scratchSuccesses = -1;
bool g_failLowerCasing = false;

}  // namespace

int LowerCaseForUser(const char* text, int length, char* out, int outSize) {
    if (g_failLowerCasing || text == nullptr || out == nullptr || length <= 0 || outSize < length) return 0;
    for (int i = 0; i < length; ++i) out[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
    return length;
}

void* AllocScratch(size_t size) {
    if (g_scratchSuccesses == 0) return nullptr;
    if (g_scratchSuccesses > 0) --g_scratchSuccesses;
    void* block = std::calloc(1, size);
    if (block != nullptr) ++g_liveScratch;
    return block;
}

void FreeScratch(void* block) {
    if (block == nullptr) return;
    --g_liveScratch;
    std::free(block);
}

void FailScratchAfter(int successes) { g_scratchSuccesses = successes; }
void FailLowerCasing(bool fail) { g_failLowerCasing = fail; }

long ScratchBlocksInUse() { return g_liveScratch; }
