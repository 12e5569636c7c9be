// SPDX-License-Identifier: MIT
#include "SandboxedProgram.h"

#include "ChildProcess.h"
#include "FileWait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Builds a throwaway folder of recording shell scripts, runs the program in a mount namespace
// where /boot holds one of them, and proves through /proc that this worked. The constructor writes
// the folder; Start forks a chain of wrappers that ends in the program; VerifyStandIns must
// succeed before a test sends input; CommandLog then tells which commands ran. fPid ties the calls
// together: it is above zero while there is a child to wait for, and whichever call reaps the
// child sets it back to -1. Failures go through _Fail, which stores the reason and kills the
// child.
extern char** environ;

namespace fs = std::filesystem;

// Goes between single quotes in the script's echo line, so it must not contain a single quote
// itself.
const char* const SandboxedProgram::kShutdownStandInOutput = "[shutdown stand-in ran]";

namespace {

using Clock = std::chrono::steady_clock;

// The source name of the private /boot, as with_private_boot.sh mounts it.
const char* const kBootSource = "calventide-e2e-boot";
const char* const kBootShutdown = "/boot/beos/bin/shutdown";
const char* const kLogVariable = "CALVENTIDE_E2E_LOG";
// With this set, every stand-in writes its value to standard error and ends with status 1.
const char* const kFailureVariable = "CALVENTIDE_E2E_FAILURE";
const char* const kSettingsLeaf = "Calventide.BeOS_settings";

// Keeps a file that cannot be opened (nullopt) apart from an empty one (""). ReadSettings depends
// on the difference, and so does the wait for the environment in VerifyStandIns.
std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string readlink_string(const std::string& path)
{
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A link
    // that cannot be read gives "".
    ssize_t n = readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// The full path of a program found on this process's PATH, or "".
std::string find_on_path(const char* name)
{
    const char* path = getenv("PATH");
    std::string list = path && *path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    std::istringstream entries(list);
    std::string directory;
    while (std::getline(entries, directory, ':')) {
        // An empty entry in PATH means the current directory: "/usr/bin::/bin" is searched as
        // /usr/bin, then ".", then /bin.
        std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// Whether an environment entry sets exactly this variable. The check for '=' keeps "PATH" from
// matching "PATHEXT=x". Reading entry[length] stays in bounds, because strncmp has already found
// that many equal characters.
bool has_prefix(const char* entry, const char* name)
{
    size_t length = strlen(name);
    return strncmp(entry, name, length) == 0 && entry[length] == '=';
}

} // namespace

bool SandboxedProgram::CanMakePrivateNamespace(std::string* why)
{
    if (geteuid() != 0) {
        *why = "not root: a private /boot needs a mount namespace, which needs root";
        return false;
    }
    std::string unshare = find_on_path("unshare");
    if (unshare.empty()) {
        *why = "unshare (util-linux) is not on PATH";
        return false;
    }
    // A trial run with the same unshare flags that Start uses, since even root can be refused a
    // new mount namespace, for instance inside a container. `why` is written only when the answer
    // is false.
    std::string command = unshare + " -m --propagation private true";
    if (system(command.c_str()) != 0) {
        *why = "\"" + command + "\" fails here";
        return false;
    }
    return true;
}

SandboxedProgram::SandboxedProgram()
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/calventide-e2e.XXXXXX";
    if (!mkdtemp(pattern)) {
        perror("mkdtemp");
        abort();
    }
    fRoot = pattern;
    fBin = fRoot + "/bin";
    fSettings = fRoot + "/config";
    fLog = fRoot + "/commands.log";
    fOut = fRoot + "/stdout";
    fErr = fRoot + "/stderr";
    fShutdownStandIn = fRoot + "/shutdown-stand-in";
    fRuntime = fRoot + "/runtime";
    // Mode 0700, since a runtime directory is expected to be open to its owner alone.
    mkdir(fRuntime.c_str(), 0700);
    fs::create_directory(fBin);
    fs::create_directory(fSettings);
    // The log exists from the start, so a test that runs no command reads an empty log. It is also
    // there to be handed over when Start gives the folder to another user.
    std::ofstream(fLog).flush();
    for (const char* name : { "LockWorkstation", "apmctl", "screen_blanker" })
        _WriteStandIn(fBin + "/" + name, name, false);
    // Kept out of fBin: this one is reached by its full path under /boot, where the wrapper puts
    // it, and not through PATH.
    _WriteStandIn(fShutdownStandIn, kBootShutdown, true);
}

SandboxedProgram::~SandboxedProgram()
{
    // The program goes first, so that it is not still writing into the folder while that is
    // removed.
    Kill();
    std::error_code ignored;
    fs::remove_all(fRoot, ignored);
}

std::string SandboxedProgram::_StandInText(const std::string& name, bool speaks) const
{
    // The braces put the whole line under one redirection. For `apmctl standby` the pieces are
    // "apmctl", " standby" and a newline, which gives the log line "apmctl standby".
    std::string text = "#!/bin/sh\n"
                       "# A stand-in for "
        + name
        + " in the end-to-end tests: it records its command line and does nothing else.\n"
          "{ printf '%s' '"
        + name + "'; for a in \"$@\"; do printf ' %s' \"$a\"; done; printf '\\n'; } >>\"${"
        + kLogVariable + ":?}\"\n";
    if (speaks)
        text += std::string("echo '") + kShutdownStandInOutput + "'\n";
    // A test can hold it, as a command waiting for a password would be held.
    text += "if [ -p '" + GatePath() + "' ]; then\n    : >'" + GatePath()
        + ".started'\n    read _ <'" + GatePath() + "'\nfi\n";
    // A test can have it fail, as a system that refuses would.
    text += std::string("if [ -n \"${") + kFailureVariable + ":-}\" ]; then\n"
        + "    printf '%s\\n' \"$" + kFailureVariable + "\" >&2\n" + "    exit 1\n" + "fi\n";
    return text;
}

void SandboxedProgram::_WriteStandIn(
    const std::string& path, const std::string& name, bool speaks) const
{
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // file becomes executable. Linux refuses to run a file that is still open for writing.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << _StandInText(name, speaks);
    chmod(path.c_str(), 0755);
}

// An empty string and nullopt are different cases: "" leaves an empty file, nullopt leaves no
// file, and removing one that is not there is no error.
void SandboxedProgram::WriteSettings(const std::optional<std::string>& content) const
{
    std::string path = fSettings + "/" + kSettingsLeaf;
    if (!content) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *content;
}

std::optional<std::string> SandboxedProgram::ReadSettings() const
{
    return read_file(fSettings + "/" + kSettingsLeaf);
}

std::vector<std::string> SandboxedProgram::SettingsDirectoryEntries() const
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(fSettings, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

// Builds the command unshare, shell wrapper, optional setpriv, program, then forks and executes
// it. True means only that the fork worked: a failed exec shows later as exit status 127, which
// VerifyStandIns reports as a program that ended early. Call it with no earlier program running,
// since fPid holds a single process.
bool SandboxedProgram::Start(const std::optional<std::string>& display, const Options& options)
{
    fError.clear();
    std::string unshare = find_on_path("unshare");
    if (unshare.empty())
        return _Fail("unshare is not on PATH");

    // Everything the child needs is prepared before fork, since this process has other
    // threads and only async-signal-safe calls are allowed between fork and exec.
    std::vector<std::string> argv = { unshare, "-m", "--propagation", "private", "/bin/sh",
        E2E_BOOT_WRAPPER, fShutdownStandIn };
    std::string suppressions = E2E_LEAK_SUPPRESSIONS;
    fProgram = E2E_PROGRAM;
    if (options.uid) {
        // The user may not reach the build tree: the executable and the suppressions go
        // into the sandbox, which becomes the user's.
        std::string setpriv = find_on_path("setpriv");
        if (setpriv.empty())
            return _Fail("setpriv (util-linux) is not on PATH");
        std::error_code error;
        // The display back ends' modules go with it, where it looks for them: by the same
        // path from its own folder as in the build tree.
        fs::path modules
            = fs::path(E2E_MODULE_DIR).lexically_relative(fs::path(E2E_PROGRAM).parent_path());
        // Two levels deep so that a relative path with one ".." stays inside the sandbox. With the
        // program in /b/bin and the modules in /b/lib, `modules` is "../lib" and the copy lands in
        // app/lib.
        fs::path folder = fs::path(fRoot) / "app" / "bin";
        fs::create_directories(folder, error);
        fs::create_directories(folder / modules, error);
        fs::copy(E2E_MODULE_DIR, (folder / modules).lexically_normal(),
            fs::copy_options::overwrite_existing | fs::copy_options::recursive, error);
        fProgram = (folder / "Calventide.BeOS").string();
        suppressions = fRoot + "/leaks.supp";
        fs::copy_file(E2E_PROGRAM, fProgram, fs::copy_options::overwrite_existing, error);
        fs::copy_file(
            E2E_LEAK_SUPPRESSIONS, suppressions, fs::copy_options::overwrite_existing, error);
        if (error)
            return _Fail("cannot copy the program into the sandbox: " + error.message());
        gid_t gid = options.gid.value_or(gid_t(*options.uid));
        // Runs after all the copying, so that the copies change owner too. lchown changes a
        // symbolic link itself and not its target. The iterator does not yield fRoot, which is why
        // that is handled separately below.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fRoot)) {
            if (lchown(entry.path().c_str(), *options.uid, gid) != 0)
                return _Fail("cannot give the sandbox to the program's user");
        }
        if (chown(fRoot.c_str(), *options.uid, gid) != 0 || chmod(fRoot.c_str(), 0755) != 0)
            return _Fail("cannot give the sandbox to the program's user");
        // setpriv comes after the wrapper's arguments and before the program: the namespace and
        // the mount on /boot need root, so the user is switched last.
        argv.insert(argv.end(),
            { setpriv, "--reuid=" + std::to_string(*options.uid), "--regid=" + std::to_string(gid),
                "--clear-groups", "--" });
    }
    argv.push_back(fProgram);
    std::vector<std::string> environment;
    const char* oldPath = getenv("PATH");
    std::string path
        = fBin + ":" + (oldPath && *oldPath ? oldPath : "/usr/sbin:/usr/bin:/sbin:/bin");
    // Copies this process's environment without the names that are set again below or by the
    // options. Otherwise the child could get two entries of one name, and which one counts would
    // depend on the reader.
    for (char** entry = environ; *entry; entry++) {
        bool replaced = false;
        for (const char* name : { "DISPLAY", "PATH", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                 "XDG_RUNTIME_DIR", kLogVariable, kFailureVariable, "LSAN_OPTIONS" })
            replaced = replaced || has_prefix(*entry, name);
        for (const std::string& extra : options.environment) {
            std::string name = extra.substr(0, extra.find('='));
            replaced = replaced || has_prefix(*entry, name.c_str());
        }
        if (!replaced)
            environment.push_back(*entry);
    }
    if (display)
        environment.push_back("DISPLAY=" + *display);
    environment.push_back("PATH=" + path);
    environment.push_back("XDG_CONFIG_HOME=" + fSettings);
    // The font cache too, so that the user's own ~/.cache never plays a part.
    environment.push_back("XDG_CACHE_HOME=" + fRoot + "/cache");
    // The options' own runtime directory (a compositor's) comes before the sandbox's.
    bool ownRuntime = std::any_of(options.environment.begin(), options.environment.end(),
        [](const std::string& entry) { return has_prefix(entry.c_str(), "XDG_RUNTIME_DIR="); });
    if (!fRuntime.empty() && !ownRuntime)
        environment.push_back("XDG_RUNTIME_DIR=" + fRuntime);
    environment.push_back(std::string(kLogVariable) + "=" + fLog);
    if (!fStandInFailure.empty())
        environment.push_back(std::string(kFailureVariable) + "=" + fStandInFailure);
    // Under LeakSanitizer: the objects that the program keeps until it ends on purpose.
    environment.push_back(
        std::string("LSAN_OPTIONS=suppressions=") + suppressions + ":print_suppressions=0");
    // The options come last and are added as they are. One that names PATH would stand beside the
    // sandbox's own PATH, and VerifyStandIns refuses a program with two.
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());

    // These arrays point into the strings of argv and environment, so neither vector may change
    // from here until execve.
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Opened before the fork, so that a failure can still be reported through fError.
    // Close-on-exec applies to these descriptors but not to their dup2 copies, so the program
    // inherits only the copies at 0, 1 and 2. Truncating drops the output of an earlier start.
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(fOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(fErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0) {
        for (int fd : { in, out, err }) {
            if (fd >= 0)
                close(fd);
        }
        return _Fail(std::string("cannot open the program's output files: ") + strerror(errno));
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The program ends with the test process, whatever becomes of the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come. A changed
        // parent id reveals that case.
        if (getppid() != parent)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Has to follow the dup2 calls, which would open these descriptors again.
        for (int fd : fConditions.closed)
            close(fd);
        for (const Conditions::Limit& lowered : fConditions.limits) {
            struct rlimit limit = { rlim_t(lowered.soft), rlim_t(lowered.hard) };
            setrlimit(lowered.resource, &limit);
        }
        execve(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and the buffered output that the child copied from the
        // test process.
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    if (pid < 0)
        return _Fail(std::string("fork: ") + strerror(errno));
    fPid = pid;
    return true;
}

// Returns false so that callers can write `return _Fail(...)`. The kill means that a program which
// fails a check does not go on running.
bool SandboxedProgram::_Fail(const std::string& why)
{
    fError = why;
    Kill();
    return false;
}

bool SandboxedProgram::VerifyStandIns()
{
    if (fPid <= 0)
        return _Fail("the program is not running");
    std::string proc = "/proc/" + std::to_string(fPid);

    // unshare and the wrapper shell run first in the same process; the checks are made
    // once the program itself has replaced them.
    std::error_code ignored;
    // /proc/PID/exe shows a path with its symbolic links resolved, so the expected path is
    // resolved as well before the two are compared.
    std::string program
        = fs::canonical(fProgram.empty() ? E2E_PROGRAM : fProgram, ignored).string();
    Clock::time_point start = Clock::now();
    while (readlink_string(proc + "/exe") != program) {
        int status = 0;
        if (waitpid(fPid, &status, WNOHANG) == fPid) {
            // waitpid has just reaped the child, so its number may be reused. Clearing fPid first
            // keeps the Kill inside _Fail from signalling a stranger.
            fPid = -1;
            return _Fail("the program ended before it started; its standard error: " + Stderr());
        }
        if (Clock::now() - start > std::chrono::seconds(15))
            return _Fail("the process never became " + program);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The link reads like "mnt:[4026531840]"; equal text means the same namespace.
    if (readlink_string(proc + "/ns/mnt") == readlink_string("/proc/self/ns/mnt"))
        return _Fail("the program shares the tests' mount namespace");

    // The last mount on /boot is the one in effect; it must be the private tmpfs.
    std::ifstream mounts(proc + "/mountinfo");
    std::string line;
    std::string last;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parentId, device, root, point;
        fields >> id >> parentId >> device >> root >> point;
        if (point == "/boot")
            last = line;
    }
    // A varying number of optional fields comes before " - ", and the type and source come after
    // it. "40 29 0:35 / /boot rw - tmpfs calventide-e2e-boot rw" gives "tmpfs" and
    // "calventide-e2e-boot". With no mount on /boot, `last` is empty and the separator is not
    // found.
    size_t separator = last.find(" - ");
    if (separator == std::string::npos)
        return _Fail("the program's /boot is not a mount of its own");
    std::istringstream after(last.substr(separator + 3));
    std::string type, source;
    after >> type >> source;
    if (type != "tmpfs" || source != kBootSource)
        return _Fail("the program's /boot is " + type + " " + source + ", not the private tmpfs");

    // Through /proc/PID/root the program's own view of the file system shows.
    std::optional<std::string> shutdown = read_file(proc + "/root" + kBootShutdown);
    if (!shutdown || *shutdown != _StandInText(kBootShutdown, true))
        return _Fail(std::string("the program's ") + kBootShutdown + " is not the stand-in");
    for (const char* name : { "LockWorkstation", "apmctl", "screen_blanker" }) {
        std::optional<std::string> text = read_file(fBin + "/" + name);
        if (!text || *text != _StandInText(name, false))
            return _Fail(std::string("the stand-in for ") + name + " is not in place");
    }

    // The kernel shows the new program's environment a moment after its executable: until
    // then /proc/PID/environ reads empty.
    std::optional<std::string> environment;
    start = Clock::now();
    while (!(environment = read_file(proc + "/environ")) || environment->empty()) {
        if (Clock::now() - start > std::chrono::seconds(15))
            return _Fail("cannot read the program's environment");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string pathValue;
    std::string settingsValue;
    std::string logValue;
    bool sawPath = false;
    std::istringstream entries(*environment);
    std::string entry;
    // The kernel separates the entries with zero bytes, not newlines.
    while (std::getline(entries, entry, '\0')) {
        if (entry.rfind("PATH=", 0) == 0) {
            // A second PATH could be the one a shell picks: only one is allowed.
            if (sawPath)
                return _Fail("the program's environment holds PATH twice");
            sawPath = true;
            pathValue = entry.substr(5);
        } else if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0) {
            settingsValue = entry.substr(16);
        } else if (entry.rfind(std::string(kLogVariable) + "=", 0) == 0) {
            logValue = entry.substr(strlen(kLogVariable) + 1);
        }
    }
    // Only the first folder matters, as it is searched before the others. Without a colon, find
    // returns npos and the whole value is taken.
    std::string first = pathValue.substr(0, pathValue.find(':'));
    if (first != fBin)
        return _Fail("the program's PATH starts with \"" + first + "\", not " + fBin);
    if (settingsValue != fSettings)
        return _Fail("the program's XDG_CONFIG_HOME is \"" + settingsValue + "\"");
    if (logValue != fLog)
        return _Fail("the program's stand-ins would log to \"" + logValue + "\"");
    return true;
}

// nullopt stands for three cases: nothing was started, the time ran out, or the child can no
// longer be waited for. Only the time-out leaves fPid set, so the call can be repeated, and a
// timeout of 0 simply asks whether the program has ended. Once a status has been returned, later
// calls give nullopt.
std::optional<int> SandboxedProgram::WaitForExit(int timeoutMs)
{
    if (fPid <= 0)
        return std::nullopt;
    std::optional<int> status = wait_child(fPid, timeoutMs);
    if (!status)
        return std::nullopt;
    // Ended and reaped, or (-1) no child of this process any more.
    fPid = -1;
    if (*status < 0)
        return std::nullopt;
    return status;
}

void SandboxedProgram::Kill()
{
    // More than a shortcut: kill with -1 would signal every process this one may signal.
    if (fPid <= 0)
        return;
    kill(fPid, SIGKILL);
    int status = 0;
    // Blocks until the child is reaped, so no zombie is left and its number is not signalled
    // again.
    waitpid(fPid, &status, 0);
    fPid = -1;
}

std::string SandboxedProgram::Stdout() const
{
    return read_file(fOut).value_or("");
}

std::string SandboxedProgram::Stderr() const
{
    return read_file(fErr).value_or("");
}

std::vector<std::string> SandboxedProgram::CommandLog(size_t atLeast, int timeoutMs) const
{
    // The stand-ins append to the log: each write wakes the wait.
    std::vector<std::string> lines;
    // Reads the whole log afresh on each check, so `lines` holds the latest state even when the
    // wait times out. The caller then gets fewer than `atLeast` lines and no error. With `atLeast`
    // 0 the first check already succeeds.
    auto read = [&] {
        lines = complete_lines(fLog);
        return lines.size() >= atLeast;
    };
    std::string folder = fLog.substr(0, fLog.rfind('/'));
    wait_in_folder(folder, read, timeoutMs);
    return lines;
}
