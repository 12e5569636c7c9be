// SPDX-License-Identifier: MIT
// The process's guard: what nothing caught, on any thread, ends the program with one line
// and status 1, never an abort; closed standard descriptors are opened on /dev/null.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "app/ProcessGuard.h"

namespace {

struct Outcome {
    int status = -1;
    std::string errors;
};

// Runs `body` in a child process after GuardProcess, its standard error in a file.
Outcome RunGuarded(const std::function<void()>& body)
{
    char path[] = "/tmp/process_guard_test.XXXXXX";
    int file = mkstemp(path);
    Outcome outcome;
    pid_t child = fork();
    if (child == 0) {
        dup2(file, STDERR_FILENO);
        GuardProcess();
        // On a thread of its own, as on a window's thread: nothing of the test's own
        // catches what it throws.
        std::thread(body).join();
        _exit(0);
    }
    close(file);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(path);
    outcome.errors.assign(std::istreambuf_iterator<char>(in), {});
    unlink(path);
    return outcome;
}

} // namespace

TEST(ProcessGuard, WhatNothingCaughtEndsTheProgramWithOneLineAndStatusOne)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* line;
    } cases[] = {
        { "a thread the system refuses",
            [] {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            },
            "Calventide.BeOS: cannot go on: the system refuses another thread\n" },
        { "memory that cannot be had", [] { throw std::bad_alloc(); },
            "Calventide.BeOS: cannot go on: out of memory\n" },
        { "anything else", [] { throw std::runtime_error("the reason"); },
            "Calventide.BeOS: cannot go on: the reason\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = RunGuarded(c.body);
        EXPECT_EQ(outcome.status, 1) << "128 and more: a signal (an abort) ended it";
        EXPECT_EQ(outcome.errors, c.line);
    }
}

TEST(ProcessGuard, ClosedStandardDescriptorsAreOpenedOnDevNull)
{
    Outcome outcome = RunGuarded([] {
        int error = dup(STDERR_FILENO);
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        GuardProcess();
        // The next file opened must not take any of them.
        int next = open("/dev/null", O_RDONLY);
        char target[64] = {};
        bool devNull = true;
        for (int fd = 0; fd <= 2; fd++) {
            std::string link = "/proc/self/fd/" + std::to_string(fd);
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            devNull = devNull && n > 0 && std::string(target, size_t(n)) == "/dev/null";
        }
        dup2(error, STDERR_FILENO);
        if (next <= 2 || !devNull)
            fprintf(stderr, "next descriptor %d, all on /dev/null: %d\n", next, devNull);
        _exit(next > 2 && devNull ? 0 : 2);
    });
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
}
