// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "InstanceLock.h"

using BPrivate::claim_instance_lock;
using BPrivate::InstanceClaim;

namespace {

// Each test runs with a runtime directory of its own; the locks taken in it stay held by
// this process until the test program ends, on files nobody else looks at.
class InstanceLockTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/instance_lock_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fDirectory = pattern;
        const char* old = getenv("XDG_RUNTIME_DIR");
        fHadOld = old != nullptr;
        if (old)
            fOld = old;
        setenv("XDG_RUNTIME_DIR", fDirectory.c_str(), 1);
    }
    void TearDown() override
    {
        if (fHadOld)
            setenv("XDG_RUNTIME_DIR", fOld.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(fDirectory);
    }

    std::string fDirectory;
    std::string fOld;
    bool fHadOld = false;
};

TEST_F(InstanceLockTest, TheFirstClaimWinsAndLaterOnesFindItHeld)
{
    EXPECT_EQ(claim_instance_lock("application/x-vnd.test", ":0.0"), InstanceClaim::kClaimed);
    // Another open of the same file is another claimant, even in this process.
    EXPECT_EQ(claim_instance_lock("application/x-vnd.test", ":0.0"), InstanceClaim::kHeldElsewhere);
    // Another screen, or another program, is a claim of its own.
    EXPECT_EQ(claim_instance_lock("application/x-vnd.test", ":0.1"), InstanceClaim::kClaimed);
    EXPECT_EQ(claim_instance_lock("application/x-vnd.other", ":0.0"), InstanceClaim::kClaimed);
    struct stat info;
    std::string path
        = fDirectory + "/" + BPrivate::instance_lock_file_name("application/x-vnd.test", ":0.0");
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Starts at the same moment: the kernel hands the lock to exactly one.
TEST_F(InstanceLockTest, OfTwentySimultaneousClaimsExactlyOneWins)
{
    for (int round = 0; round < 20; round++) {
        std::string key = ":" + std::to_string(round) + ".0";
        std::atomic<bool> go { false };
        std::atomic<int> won { 0 };
        std::atomic<int> held { 0 };
        std::vector<std::thread> starts;
        for (int i = 0; i < 20; i++) {
            starts.emplace_back([&] {
                while (!go)
                    std::this_thread::yield();
                InstanceClaim claim = claim_instance_lock("application/x-vnd.race", key);
                (claim == InstanceClaim::kClaimed ? won : held)++;
            });
        }
        go = true;
        for (std::thread& start : starts)
            start.join();
        EXPECT_EQ(won, 1) << "round " << round;
        EXPECT_EQ(held, 19) << "round " << round;
    }
}

TEST_F(InstanceLockTest, AClaimEndsWithTheProcessThatHeldIt)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Claims, says so through its status, and ends: the lock goes with it.
        _exit(claim_instance_lock("application/x-vnd.gone", ":0.0") == InstanceClaim::kClaimed ? 0
                                                                                               : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(claim_instance_lock("application/x-vnd.gone", ":0.0"), InstanceClaim::kClaimed);
}

// A runtime directory the lock cannot be trusted to: the display's own check decides.
TEST_F(InstanceLockTest, NoUsableRuntimeDirectoryMakesTheLockUnavailable)
{
    std::string file = fDirectory + "/plain-file";
    std::ofstream(file) << "x";
    std::string open = fDirectory + "/open-to-all";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    struct Case {
        const char* what;
        const char* directory; // null: unset
    } cases[] = {
        { "unset", nullptr },
        { "empty", "" },
        { "relative", "run/user" },
        { "missing", "/nonexistent/run/user" },
        { "a file", file.c_str() },
        { "writable by others", open.c_str() },
    };
    for (const Case& c : cases) {
        if (c.directory)
            setenv("XDG_RUNTIME_DIR", c.directory, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(
            claim_instance_lock("application/x-vnd.test", ":0.0"), InstanceClaim::kUnavailable)
            << c.what;
    }
}

// Something else where the lock file belongs is never followed or waited on.
TEST_F(InstanceLockTest, ALinkOrAFifoInPlaceOfTheFileMakesTheLockUnavailable)
{
    std::string target = fDirectory + "/elsewhere";
    std::string link
        = fDirectory + "/" + BPrivate::instance_lock_file_name("application/x-vnd.link", ":0.0");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(claim_instance_lock("application/x-vnd.link", ":0.0"), InstanceClaim::kUnavailable);
    EXPECT_FALSE(std::filesystem::exists(target));

    std::string fifo
        = fDirectory + "/" + BPrivate::instance_lock_file_name("application/x-vnd.fifo", ":0.0");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(claim_instance_lock("application/x-vnd.fifo", ":0.0"), InstanceClaim::kUnavailable);
}

TEST(InstanceLockFileName, DifferentNamesAndKeysNeverShareAFile)
{
    struct Case {
        const char* name;
        const char* key;
        const char* file;
    } cases[] = {
        { "application/x-vnd.Calventide.BeOS", ":0.0",
            "application%2Fx-vnd.Calventide.BeOS@%3A0.0.lock" },
        { "a@b", ":1.0", "a%40b@%3A1.0.lock" },
        { "a", "b@:1.0", "a@b%40%3A1.0.lock" },
        { "../x", "wayland-0", "..%2Fx@wayland-0.lock" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BPrivate::instance_lock_file_name(c.name, c.key), c.file)
            << c.name << " " << c.key;
}

} // namespace
