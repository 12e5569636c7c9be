// The lock that keeps one dialog per Wayland display: held by a live process, given up by
// the kernel when that process ends however it ends, one per display, and no obstacle
// where no runtime folder is set.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "InstanceLock.h"

using BPrivate::claim_instance_lock;
using BPrivate::InstanceClaim;

namespace {

class InstanceLock : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/calventide-lock.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fRuntime = pattern;
        const char* old = getenv("XDG_RUNTIME_DIR");
        fOld = old ? old : "";
        fHadOld = old != nullptr;
        setenv("XDG_RUNTIME_DIR", fRuntime.c_str(), 1);
    }

    void TearDown() override
    {
        if (fHolder > 0) {
            kill(fHolder, SIGKILL);
            waitpid(fHolder, nullptr, 0);
        }
        if (fHadOld)
            setenv("XDG_RUNTIME_DIR", fOld.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(fRuntime);
    }

    // Another process that claims `display` and then waits to be killed; false when it
    // could not claim it.
    bool ClaimElsewhere(const std::string& display)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        fHolder = fork();
        if (fHolder == 0) {
            char answer = claim_instance_lock("app", display) == InstanceClaim::kClaimed ? 1 : 0;
            (void)!write(ready[1], &answer, 1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char answer = 0;
        bool read = ::read(ready[0], &answer, 1) == 1;
        close(ready[0]);
        return read && answer == 1;
    }

    void EndHolder(int signal)
    {
        kill(fHolder, signal);
        waitpid(fHolder, nullptr, 0);
        fHolder = -1;
    }

    std::string fRuntime;
    std::string fOld;
    bool fHadOld = false;
    pid_t fHolder = -1;
};

} // namespace

TEST_F(InstanceLock, AnotherLiveProcessHoldsItUntilItsEndHoweverItEnds)
{
    for (int signal : { SIGTERM, SIGKILL }) {
        SCOPED_TRACE(signal);
        ASSERT_TRUE(ClaimElsewhere("wayland-1"));
        EXPECT_EQ(claim_instance_lock("app", "wayland-1"), InstanceClaim::kHeldElsewhere);
        EndHolder(signal);
        // Claimed in a child of its own again, so that this process holds nothing.
        ASSERT_TRUE(ClaimElsewhere("wayland-1"));
        EndHolder(SIGKILL);
    }
}

TEST_F(InstanceLock, EachDisplayAndEachNameHasItsOwn)
{
    ASSERT_TRUE(ClaimElsewhere("wayland-1"));
    EXPECT_EQ(claim_instance_lock("app", "wayland-2"), InstanceClaim::kClaimed);
    EXPECT_EQ(claim_instance_lock("other app", "wayland-1"), InstanceClaim::kClaimed);
    // A display named by a path names one file of the folder, not a path into another.
    EXPECT_EQ(claim_instance_lock("app", "/run/user/0/wayland-9"), InstanceClaim::kClaimed);
    for (const auto& entry : std::filesystem::directory_iterator(fRuntime))
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
}

TEST_F(InstanceLock, WithoutARuntimeFolderNoLockCanBeHad)
{
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(claim_instance_lock("app", "wayland-1"), InstanceClaim::kUnavailable);
    setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
    EXPECT_EQ(claim_instance_lock("app", "wayland-1"), InstanceClaim::kUnavailable);
    setenv("XDG_RUNTIME_DIR", (fRuntime + "/missing").c_str(), 1);
    EXPECT_EQ(claim_instance_lock("app", "wayland-1"), InstanceClaim::kUnavailable);
}
