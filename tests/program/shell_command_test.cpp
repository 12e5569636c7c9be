// SPDX-License-Identifier: MIT
// How the dialog hands a command to the shell: it waits for the shell, returns its status,
// and keeps what the command writes to standard error while passing every byte of it on;
// a command left running in the background never holds it up.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "choices/ShellCommand.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the command with this process's standard error going to a file, and returns what
// reached it.
int RunCapturingStderr(const char* command, std::string* errors, std::string* passedOn)
{
    char path[] = "/tmp/calventide-shell-test.XXXXXX";
    int file = mkstemp(path);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    int status = RunShellCommand(command, errors);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    *passedOn = ReadAll(path);
    unlink(path);
    return status;
}

} // namespace

TEST(ShellCommand, KeepsWhatTheCommandSaysOnStandardErrorAndPassesItOn)
{
    struct Case {
        const char* name;
        const char* command;
        bool keep;
        int exitStatus;
        std::string kept;
        std::string passedOn;
    };
    const std::string flood(100000, 'x');
    const Case cases[] = {
        { "a refusal", "echo 'Access denied' >&2; exit 1", true, 1, "Access denied\n",
            "Access denied\n" },
        { "standard output stays out", "echo out >/dev/null; echo err >&2", true, 0, "err\n",
            "err\n" },
        { "nothing kept when not asked", "echo err >&2; exit 4", false, 4, "", "err\n" },
        { "more than a pipe holds: all passed on, the first 16 KiB kept",
            "i=0; while [ $i -lt 100 ]; do printf '%01000d' 0 | tr 0 x >&2; i=$((i+1)); done", true,
            0, flood.substr(0, 16384), flood },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        std::string passedOn;
        int status = RunCapturingStderr(c.command, c.keep ? &errors : nullptr, &passedOn);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
        EXPECT_EQ(errors, c.kept);
        EXPECT_EQ(passedOn, c.passedOn);
    }
}

// The shell returns while a command it started in the background still holds its standard
// error open: the call returns with the shell, and the command goes on running.
TEST(ShellCommand, ABackgroundCommandHoldingStandardErrorDoesNotHoldTheCallUp)
{
    char pidFile[] = "/tmp/calventide-shell-pid.XXXXXX";
    close(mkstemp(pidFile));
    std::string command
        = std::string("echo before >&2; sleep 60 & echo $! >") + pidFile + "; exit 3";
    std::string errors;
    std::string passedOn;
    int status = RunCapturingStderr(command.c_str(), &errors, &passedOn);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(errors, "before\n");
    pid_t background = pid_t(std::stol(ReadAll(pidFile)));
    unlink(pidFile);
    ASSERT_GT(background, 0);
    EXPECT_EQ(kill(background, 0), 0) << "the background command no longer runs";
    kill(background, SIGKILL);
}
