// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

constexpr const char* kOwnCache = "CALVENTIDE_TEST_CACHE";

std::string sCacheDirectory;

void remove_cache_directory()
{
    std::error_code ignored;
    std::filesystem::remove_all(sCacheDirectory, ignored);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Each test process gets a cache directory of its own, so that what the platform
    // caches there (the font file's path) never comes from, or goes to, the user's own
    // ~/.cache, and no test sees what another left. The process of a death test, which
    // may end without running exit handlers, uses its parent's, and the parent removes it.
    if (!getenv(kOwnCache)) {
        char cache[] = "/tmp/calventide-test-cache-XXXXXX";
        if (!mkdtemp(cache)) {
            perror("cannot make a cache directory for the tests");
            return 1;
        }
        sCacheDirectory = cache;
        setenv(kOwnCache, cache, 1);
        atexit(remove_cache_directory);
    }
    setenv("XDG_CACHE_HOME", getenv(kOwnCache), 1);
    return RUN_ALL_TESTS();
}
