// SPDX-License-Identifier: MIT
#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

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
        if (getppid() != parent)
            _exit(127);
        dup2(spec.inFd >= 0 ? spec.inFd : devNull, STDIN_FILENO);
        dup2(spec.outFd >= 0 ? spec.outFd : devNull, STDOUT_FILENO);
        dup2(spec.errFd >= 0 ? spec.errFd : devNull, STDERR_FILENO);
        if (spec.keepFd >= 0)
            fcntl(spec.keepFd, F_SETFD, 0);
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
