// SPDX-License-Identifier: MIT
#include "choices/ShellCommand.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "CommandWait.h"
#include "InterfaceDefs.h"
#include "storage/BootShell.h"

namespace {

// The failure message of a command rarely runs to more than a few lines; a command that
// writes screens full of it still passes every byte on, but only this much is kept.
const size_t MAX_KEPT_ERRORS = 16 * 1024;

void PassOn(const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

// Reads what is in the pipe now; false at its end.
bool Drain(int fd, std::string* errors)
{
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN;
        if (got == 0)
            return false;
        PassOn(buffer, size_t(got));
        if (errors->size() < MAX_KEPT_ERRORS)
            errors->append(buffer, std::min(size_t(got), MAX_KEPT_ERRORS - errors->size()));
    }
}

} // namespace

extern "C" int RunShellCommand(const char* command, std::string* errors)
{
    int pipeFds[2] = { -1, -1 };
    if (errors && pipe2(pipeFds, O_CLOEXEC) != 0)
        errors = nullptr;
    // Only this side reads without waiting; the shell's side stays as any standard error is.
    if (errors)
        fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errors) {
        // The shell's standard error is the pipe's end, open in the shell alone.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    }
    // A command that takes the keyboard (a screen locker) must find it free.
    BPrivate::release_input_for_command();
    // The shell gets the command line as it is, with the old platform's boot volume mapped.
    BPrivate::BootShell shell(command);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, shell.Path(), &actions, nullptr, shell.Argv(), shell.Envp());
    posix_spawn_file_actions_destroy(&actions);
    if (errors)
        close(pipeFds[1]);
    if (spawned != 0) {
        if (errors)
            close(pipeFds[0]);
        errno = spawned;
        return -1;
    }

    // The wait goes through the kits, so that the dialog keeps drawing while the command
    // runs, and steps aside for a command that takes long (one that asks for a password).
    BPrivate::CommandWait wait;
    // The shell's end is a fact to wait on where the system gives a descriptor for it;
    // elsewhere it is looked at a few times a second.
#ifdef SYS_pidfd_open
    int ending = int(syscall(SYS_pidfd_open, pid, 0));
#else
    int ending = -1;
#endif
    int status = 0;
    bool ended = false;
    bool open = errors != nullptr;
    // Until the shell has ended, pass on and keep what comes; then what is left in the
    // pipe. A background command may hold the pipe open far longer: it is not waited for.
    while (!ended) {
        pollfd ready[2];
        nfds_t count = 0;
        if (ending >= 0)
            ready[count++] = { ending, POLLIN, 0 };
        if (open)
            ready[count++] = { pipeFds[0], POLLIN, 0 };
        int got = wait.Poll(ready, count, ending >= 0 ? -1 : 50);
        if (got < 0)
            break;
        if (open && (ready[count - 1].revents & (POLLIN | POLLHUP | POLLERR)))
            open = Drain(pipeFds[0], errors);
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            ended = true;
        else if (done < 0 && errno != EINTR)
            break;
    }
    if (errors) {
        if (open)
            Drain(pipeFds[0], errors);
        close(pipeFds[0]);
    }
    if (ending >= 0)
        close(ending);
    // A poll or waitpid that failed: the shell is waited for the plain way.
    while (!ended) {
        pid_t done = waitpid(pid, &status, 0);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
    }
    return status;
}
