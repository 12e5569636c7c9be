// SPDX-License-Identifier: MIT
#include "CommandSandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "FileWait.h"

namespace fs = std::filesystem;

// Writes small shell scripts that log their command line, and points this process's environment at
// them so that child processes run them in place of real commands. The constructor creates the
// folder, scripts and variables; the destructor restores PATH and XDG_CONFIG_HOME and deletes what
// was made. The scripts look up the log, the gate and the failure text in the environment when
// they run, so the setters need not rewrite them. Because the environment belongs to the whole
// process, two sandboxes alive at once would overwrite each other's values.
const char* const CommandSandbox::kShutdownStandInOutput = "[shutdown stand-in ran]";

namespace {

const char* const kBootShutdown = "/boot/beos/bin/shutdown";
// The source name that in_boot_namespace.sh gives its tmpfs.
const char* const kBootSource = "calventide-boot";

// `exists` reports whether the file could be opened, so an unreadable file counts as missing; the
// text is then empty.
std::string ReadFile(const std::string& path, bool* exists)
{
    std::ifstream in(path, std::ios::binary);
    if (exists)
        *exists = bool(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

CommandSandbox::CommandSandbox()
{
    char pattern[] = "/tmp/calventide-program.XXXXXX";
    if (!mkdtemp(pattern)) {
        perror("mkdtemp");
        abort();
    }
    fRoot = pattern;
    fBin = fRoot + "/bin";
    fSettings = fRoot + "/config";
    fLog = fRoot + "/commands.log";
    fs::create_directory(fBin);
    fs::create_directory(fSettings);
    std::ofstream(fLog).flush();

    for (const char* name : { "LockWorkstation", "apmctl", "screen_blanker" })
        _WriteStandIn(fBin + "/" + name, name, false);
    // The shutdown stand-in goes only into a private /boot, never into the real one.
    if (HasPrivateBoot()) {
        fs::create_directories("/boot/beos/bin");
        // The full path doubles as the logged name, so a restart is recorded as
        // "/boot/beos/bin/shutdown -r".
        _WriteStandIn(kBootShutdown, kBootShutdown, true);
        fWroteBoot = true;
    }

    const char* path = getenv("PATH");
    fOldPath = path ? path : "/usr/bin:/bin";
    const char* config = getenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one both leave fOldConfig empty; the flag tells the
    // destructor which of them to restore.
    fHadConfig = config != nullptr;
    fOldConfig = config ? config : "";
    setenv("PATH", (fBin + ":" + fOldPath).c_str(), 1);
    setenv("XDG_CONFIG_HOME", fSettings.c_str(), 1);
    setenv("CALVENTIDE_COMMAND_LOG", fLog.c_str(), 1);
}

CommandSandbox::~CommandSandbox()
{
    setenv("PATH", fOldPath.c_str(), 1);
    if (fHadConfig)
        setenv("XDG_CONFIG_HOME", fOldConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    unsetenv("CALVENTIDE_COMMAND_LOG");
    unsetenv("CALVENTIDE_STANDIN_FAILURE");
    unsetenv("CALVENTIDE_STANDIN_GATE");
    std::error_code ignored;
    if (fWroteBoot) {
        fs::remove_all("/boot/beos", ignored);
        fs::remove_all("/boot/apps", ignored);
    }
    // Folders a test made unreadable or read-only are opened up again first.
    for (auto entry = fs::recursive_directory_iterator(fRoot, ignored);
         entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
        // The mode changes before the iterator advances, since advancing is what opens this folder
        // to go into it.
        if (entry->is_directory(ignored))
            chmod(entry->path().c_str(), 0700);
    }
    fs::remove_all(fRoot, ignored);
}

// The script logs first, then speaks, waits at the gate and fails, so a held or refused command is
// already in the log. `name` lands inside single quotes in the script and must not contain one.
void CommandSandbox::_WriteStandIn(
    const std::string& path, const std::string& name, bool speaks) const
{
    std::ofstream script(path);
    script << "#!/bin/sh\n"
              "# A stand-in that records its command line and does nothing else.\n"
              "{ printf '%s' '"
           << name
           << "'; for a in \"$@\"; do printf ' %s' \"$a\"; done; printf '\\n'; } "
              ">>\"${CALVENTIDE_COMMAND_LOG:?}\"\n";
    if (speaks)
        script << "echo '" << kShutdownStandInOutput << "'\n";
    // A test can hold the stand-ins until it lets them go, or have them fail as a
    // refusing system would.
    script << "if [ -n \"${CALVENTIDE_STANDIN_GATE:-}\" ]; then\n"
              "    : >\"$CALVENTIDE_STANDIN_GATE.started\"\n"
              "    read _ <\"$CALVENTIDE_STANDIN_GATE\"\n"
              "fi\n";
    script << "if [ -n \"${CALVENTIDE_STANDIN_FAILURE:-}\" ]; then\n"
              "    printf '%s\\n' \"$CALVENTIDE_STANDIN_FAILURE\" >&2\n"
              "    exit 1\n"
              "fi\n";
    // Closing flushes the text, so the script is complete before it becomes executable.
    script.close();
    chmod(path.c_str(), 0755);
}

bool CommandSandbox::HasPrivateBoot(std::string* reason) const
{
    // The last mount on /boot is the one in effect; it must be our tmpfs.
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    std::string last;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point == "/boot")
            last = line;
    }
    // The number of fields before " - " varies from line to line, so the type and source are found
    // by the separator and not by position. With no /boot line `last` is empty, and the search
    // fails as well.
    size_t separator = last.find(" - ");
    if (separator == std::string::npos) {
        if (reason)
            *reason = "/boot is no mount of its own (run the tests through in_boot_namespace.sh)";
        return false;
    }
    std::istringstream after(last.substr(separator + 3));
    std::string type, source;
    after >> type >> source;
    if (type != "tmpfs" || source != kBootSource) {
        if (reason)
            *reason = "/boot is " + type + " " + source + ", not the private tmpfs " + kBootSource;
        return false;
    }
    return true;
}

bool CommandSandbox::CommandsAreFake(std::string* reason) const
{
    // The cheaper questions about the script and PATH matter only once /boot is private; the first
    // check that fails supplies `reason`.
    if (!HasPrivateBoot(reason))
        return false;
    bool exists = false;
    std::string shutdown = ReadFile(kBootShutdown, &exists);
    if (!exists || shutdown.find("A stand-in that records") == std::string::npos) {
        if (reason)
            *reason = std::string(kBootShutdown) + " is not the stand-in";
        return false;
    }
    const char* path = getenv("PATH");
    // Only the first entry counts, because a lookup takes the first match: "/tmp/x/bin:/usr/bin"
    // gives "/tmp/x/bin". Without a colon the whole value is taken.
    std::string first = path ? std::string(path).substr(0, std::string(path).find(':')) : "";
    if (first != fBin) {
        if (reason)
            *reason = "PATH starts with \"" + first + "\", not the stand-ins' folder " + fBin;
        return false;
    }
    return true;
}

void CommandSandbox::RequireFakeCommands() const
{
    std::string reason;
    if (CommandsAreFake(&reason))
        return;
    fprintf(stderr, "refusing to go on: a real command could run: %s\n", reason.c_str());
    // abort() does not promise to flush open streams, so buffered test output is written out here.
    fflush(nullptr);
    abort();
}

std::string CommandSandbox::SettingsFile() const
{
    return fSettings + "/Calventide.BeOS_settings";
}

// The member and the variable must change together: SettingsFile builds on the one, child
// processes and the environment's readers see the other. The destructor deletes fRoot only, so a
// directory outside it stays.
void CommandSandbox::SetSettingsDirectory(const std::string& directory)
{
    fSettings = directory;
    setenv("XDG_CONFIG_HOME", fSettings.c_str(), 1);
}

void CommandSandbox::WriteSettings(const char* content) const
{
    if (!content) {
        std::error_code ignored;
        fs::remove(SettingsFile(), ignored);
        return;
    }
    std::ofstream(SettingsFile(), std::ios::binary | std::ios::trunc) << content;
}

std::string CommandSandbox::ReadSettings(bool* exists) const
{
    return ReadFile(SettingsFile(), exists);
}

std::vector<std::string> CommandSandbox::CommandLog(size_t atLeast) const
{
    // The stand-ins append to the log: each write wakes the wait.
    std::vector<std::string> lines;
    // Each try replaces `lines`, so when the wait gives up the caller gets the last reading,
    // possibly with fewer than `atLeast` lines.
    auto read = [&] {
        lines = complete_lines(fLog);
        return lines.size() >= atLeast;
    };
    std::string folder = fLog.substr(0, fLog.rfind('/'));
    wait_in_folder(folder, read, 10000);
    return lines;
}

void CommandSandbox::SetStandInGate(const char* gate) const
{
    if (gate)
        setenv("CALVENTIDE_STANDIN_GATE", gate, 1);
    else
        unsetenv("CALVENTIDE_STANDIN_GATE");
}

void CommandSandbox::SetStandInFailure(const char* message) const
{
    if (message)
        setenv("CALVENTIDE_STANDIN_FAILURE", message, 1);
    else
        unsetenv("CALVENTIDE_STANDIN_FAILURE");
}

void CommandSandbox::ClearLog() const
{
    std::ofstream(fLog, std::ios::trunc).flush();
}
