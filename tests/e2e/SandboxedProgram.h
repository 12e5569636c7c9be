// SPDX-License-Identifier: MIT
// The real Calventide.BeOS executable, run as a process of its own in a sandbox where no
// real command can be reached:
//  - a temporary folder holds the user settings directory (XDG_CONFIG_HOME), the user
//    cache directory (XDG_CACHE_HOME), the command log, the program's standard output and
//    error, and a folder put first on PATH with recording stand-ins for "LockWorkstation",
//    "apmctl" and "screen_blanker";
//  - the program runs under `unshare -m --propagation private` through
//    with_private_boot.sh, which mounts a tmpfs on /boot holding only the stand-in for
//    "/boot/beos/bin/shutdown".
// Every stand-in appends its command line to the log and does nothing else (unless a test
// has them fail); the shutdown one also writes kShutdownStandInOutput to standard output,
// so that the order of its output against the program's own trace lines shows.
//
// Before a test gives the program any input, VerifyStandIns looks at the running process
// itself (its mounts, its /boot and its environment, through /proc) and kills it unless
// every command leads to a stand-in.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class SandboxedProgram {
public:
    SandboxedProgram();
    ~SandboxedProgram();

    SandboxedProgram(const SandboxedProgram&) = delete;
    SandboxedProgram& operator=(const SandboxedProgram&) = delete;

    // What the shutdown stand-in writes to standard output, a line of its own.
    static const char* const kShutdownStandInOutput;

    // Whether this process can give the program a private mount namespace: it runs as
    // root and unshare works here. Why not, in `why`.
    static bool CanMakePrivateNamespace(std::string* why);

    // Writes the last-choice file with these exact bytes, or removes it for nullopt.
    void WriteSettings(const std::optional<std::string>& content) const;
    // The last-choice file's bytes, or nullopt when there is no such file.
    std::optional<std::string> ReadSettings() const;
    // The names in the settings directory (to show that nothing was created).
    std::vector<std::string> SettingsDirectoryEntries() const;

    // From the next start on, every stand-in fails: it writes `message` (one line) to
    // standard error and ends with status 1. Empty: they succeed.
    void SetStandInFailure(const std::string& message) { fStandInFailure = message; }
    // Where a test may make a named pipe that holds the stand-ins: one that finds it there
    // makes GatePath() + ".started" and then waits until it can read a line from it.
    std::string GatePath() const { return fRoot + "/gate"; }

    // How the program is started beyond its sandbox, as a hostile or unlucky environment
    // would start it: standard descriptors closed, resource limits lowered.
    struct Conditions {
        // Descriptors among 0, 1 and 2 that are closed when the program starts.
        std::vector<int> closed;
        // Resource limits lowered: which (RLIMIT_*), to what soft and hard values.
        struct Limit {
            int resource;
            unsigned long soft;
            unsigned long hard;
        };
        std::vector<Limit> limits;
    };
    void SetConditions(const Conditions& conditions) { fConditions = conditions; }
    // XDG_RUNTIME_DIR for the program (one of the sandbox's own unless set; empty: unset),
    // where it keeps the lock that makes it the one instance on its display.
    void SetRuntimeDirectory(const std::string& directory) { fRuntime = directory; }

    // What else a start can ask for: environment entries ("NAME=value", replacing any
    // of that name), and a user to run the program as (after /boot has been made private,
    // with a copy of the executable that the user can reach; the sandbox then belongs to
    // that user).
    struct Options {
        std::vector<std::string> environment;
        std::optional<uid_t> uid;
        std::optional<gid_t> gid;
    };

    // Starts the program with DISPLAY set to `display`, or unset for nullopt. False, with
    // Error() telling why, when it could not be started.
    bool Start(const std::optional<std::string>& display, const Options& options = Options());
    pid_t Pid() const { return fPid; }
    bool IsRunning() const { return fPid > 0; }

    // Waits until the process is the program itself (the wrappers before it have handed
    // over), then checks in /proc that /boot is the private tmpfs with the shutdown
    // stand-in, that PATH starts with the stand-ins' folder and that the settings
    // directory is the sandbox's. On any doubt it kills the program and returns false,
    // with Error() telling why.
    bool VerifyStandIns();

    // Waits for the program to end; its exit status (128 + signal when a signal ended
    // it), or nullopt when it still runs after `timeoutMs` (it keeps running then).
    std::optional<int> WaitForExit(int timeoutMs);
    // Ends the program at once, if it still runs.
    void Kill();

    // The program's standard output and error so far.
    std::string Stdout() const;
    std::string Stderr() const;
    // The command lines the stand-ins have recorded, one per element, as
    // "NAME ARGUMENTS" (e.g. "apmctl standby"). Waits up to `timeoutMs` for at least
    // `atLeast` lines, since background commands may still be starting.
    std::vector<std::string> CommandLog(size_t atLeast = 0, int timeoutMs = 5000) const;

    const std::string& Error() const { return fError; }
    const std::string& SettingsDirectory() const { return fSettings; }
    const std::string& StandInDirectory() const { return fBin; }

private:
    void _WriteStandIn(const std::string& path, const std::string& name, bool speaks) const;
    std::string _StandInText(const std::string& name, bool speaks) const;
    bool _Fail(const std::string& why);

    std::string fRoot;
    std::string fBin;
    std::string fSettings;
    std::string fLog;
    std::string fOut;
    std::string fErr;
    std::string fShutdownStandIn;
    std::string fStandInFailure;
    std::string fRuntime;
    Conditions fConditions;
    // The executable that runs: the build's, or its copy for another user.
    std::string fProgram;
    std::string fError;
    pid_t fPid = -1;
};
