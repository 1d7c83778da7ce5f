// Plain host versions of the text services: C-locale lower-casing, counted calloc scratch blocks,
// and test windows that are just a string.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text_services.h"
#include "tests/fakes/host_text_services.h"
#include "tests/fakes/text_seam.h"

namespace {

struct TestWindow {
    std::string text;
};

long g_liveScratch = 0;
int g_scratchSuccesses = -1;
bool g_failLowerCasing = false;

}  // namespace

int GetWindowTextInto(void* window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    size_t length = 0;
    if (window != nullptr) {
        const std::string& text = static_cast<TestWindow*>(window)->text;
        length = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
        std::memcpy(buffer, text.data(), length);
    }
    buffer[length] = '\0';
    return int(length);
}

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

void* MakeTestWindow() { return new TestWindow; }
void SetTestWindowText(void* window, const char* text) { static_cast<TestWindow*>(window)->text = text; }
void DestroyTestWindow(void* window) { delete static_cast<TestWindow*>(window); }
long ScratchBlocksInUse() { return g_liveScratch; }
