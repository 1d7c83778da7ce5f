// Paths of the ignore-case search that only the host services can force: scratch blocks that
// cannot be had and a lower-case mapping that fails. Every block must still be released.
#include <gtest/gtest.h>

#include "tests/fakes/host_text_services.h"
#include "tests/fakes/text_seam.h"
#include "text/text.h"

TEST(FindTextFailures, NothingFoundAndNothingLeft) {
    struct Case {
        int scratchSuccesses;
        bool lowerCasingFails;
    } cases[] = {{0, false}, {1, false}, {-1, true}, {2, true}};
    for (const Case& c : cases) {
        long before = ScratchBlocksInUse();
        FailScratchAfter(c.scratchSuccesses);
        FailLowerCasing(c.lowerCasingFails);
        EXPECT_EQ(FindText("PBR", "pbr", FIND_IGNORE_CASE), nullptr) << c.scratchSuccesses;
        FailScratchAfter(-1);
        FailLowerCasing(false);
        EXPECT_EQ(ScratchBlocksInUse(), before) << c.scratchSuccesses;
    }
    long before = ScratchBlocksInUse();
    EXPECT_NE(FindText("PBR", "pbr", FIND_IGNORE_CASE | FIND_DBCS), nullptr);
    EXPECT_EQ(ScratchBlocksInUse(), before);
}
