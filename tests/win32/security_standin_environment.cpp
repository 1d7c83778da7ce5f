// Puts the stand-in into the import table before the first test of a program that runs over Wine's
// real files: Wine keeps no owner or DACL of a folder, so without it the change folder would be
// the user's, and no change would keep its way back (see windows_standin_security.h).
#include <gtest/gtest.h>

#include "tests/win32/windows_standin.h"

namespace {

class InstallStandin : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(standin::Install()); }
};

::testing::Environment* const INSTALLED = ::testing::AddGlobalTestEnvironment(new InstallStandin);

}  // namespace
