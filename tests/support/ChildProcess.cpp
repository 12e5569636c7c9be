// SPDX-License-Identifier: MIT
#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

// Starts a child process with the given streams, environment and user, and later collects its end
// as one number. The id from spawn_child goes to wait_child, which alternates a non-blocking
// waitpid with a bounded sleep until the child is reaped or time runs out. After nullopt the same
// id can be waited for again; after a status it is spent.
pid_t spawn_child(const ChildSpec& spec)
{
    std::vector<char*> argv;
    for (const std::string& arg : spec.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : spec.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the prctl call, no signal would follow; a changed parent id
        // reveals that.
        if (getppid() != parent)
            _exit(127);
        dup2(spec.inFd >= 0 ? spec.inFd : devNull, STDIN_FILENO);
        dup2(spec.outFd >= 0 ? spec.outFd : devNull, STDOUT_FILENO);
        dup2(spec.errFd >= 0 ? spec.errFd : devNull, STDERR_FILENO);
        if (spec.keepFd >= 0)
            fcntl(spec.keepFd, F_SETFD, 0);
        // The groups go first, because after setresuid the process would lack the right to change
        // them.
        if (spec.uid
            && (setgroups(0, nullptr) != 0 || setresgid(spec.gid, spec.gid, spec.gid) != 0
                || setresuid(*spec.uid, *spec.uid, *spec.uid) != 0))
            _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (devNull >= 0)
        close(devNull);
    return pid;
}

namespace {

// The status waitpid reported, as a shell tells it.
int exit_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::optional<int> wait_child(pid_t pid, int timeoutMs)
{
    // waitpid reads 0 and -1 as sets of children, so the -1 of a failed fork must not reach it.
    if (pid <= 0)
        return std::nullopt;
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // A pidfd becomes readable when the process ends; without one (a kernel older than
    // 5.3) the wait falls back to asking waitpid again every few milliseconds.
    int ending = -1;
#ifdef SYS_pidfd_open
    ending = int(syscall(SYS_pidfd_open, pid, 0));
#endif
    std::optional<int> result;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result = exit_status(status);
            break;
        }
        if (done < 0 && errno != EINTR) {
            result = -1;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Checked after waitpid, so a timeout of 0 still looks once, and a child that ended during
        // the last sleep is reaped.
        if (left.count() <= 0)
            break;
        pollfd p = { ending, POLLIN, 0 };
        if (ending >= 0)
            poll(&p, 1, int(left.count()));
        else
            poll(nullptr, 0, int(std::min<long long>(left.count(), 2)));
    }
    if (ending >= 0)
        close(ending);
    return result;
}
