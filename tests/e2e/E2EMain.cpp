// SPDX-License-Identifier: MIT
// The end-to-end tests start the real program, which can start shutdown, restart, lock,
// standby and the screen saver. They run it only where every such command can be
// replaced by a stand-in, /boot/beos/bin/shutdown included, which takes a private mount
// namespace. Where none can be had, the whole program skips (exit status 77) and runs
// nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "SandboxedProgram.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!testing::GTEST_FLAG(list_tests)) {
        std::string why;
        if (!SandboxedProgram::CanMakePrivateNamespace(&why)) {
            fprintf(stderr, "e2e_tests: skipped: %s\n", why.c_str());
            return 77;
        }
    }
    return RUN_ALL_TESTS();
}
