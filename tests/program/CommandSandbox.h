// SPDX-License-Identifier: MIT
// A sandbox for the program's tests: a temporary folder with the user settings directory,
// and recording stand-ins for every command the program can start. The stand-ins for
// "LockWorkstation", "apmctl" and "screen_blanker" sit in a folder put first on PATH; the
// one for "/boot/beos/bin/shutdown" is written into the private, empty /boot that
// in_boot_namespace.sh mounts. Each stand-in appends its command line to a log and, unless
// a test asks it to be slow or to fail, does nothing else.
#pragma once

#include <string>
#include <vector>

class CommandSandbox {
public:
    CommandSandbox();
    ~CommandSandbox();

    CommandSandbox(const CommandSandbox&) = delete;
    CommandSandbox& operator=(const CommandSandbox&) = delete;

    // Whether every command the program can start leads to a stand-in: /boot is the
    // private tmpfs holding the shutdown stand-in, and PATH starts with the folder of the
    // others. Why not, in `reason`.
    bool CommandsAreFake(std::string* reason = nullptr) const;
    // Aborts the whole test program unless CommandsAreFake: called before anything that
    // could make the program start a command.
    void RequireFakeCommands() const;
    // Whether this process has the private /boot at all (in_boot_namespace.sh made it).
    bool HasPrivateBoot(std::string* reason = nullptr) const;

    const std::string& Root() const { return fRoot; }
    // $XDG_CONFIG_HOME, the user settings directory.
    const std::string& SettingsDirectory() const { return fSettings; }
    std::string SettingsFile() const;
    // Points the user settings directory elsewhere (it need not exist).
    void SetSettingsDirectory(const std::string& directory);

    // Writes the last-choice file, or removes it for a null content.
    void WriteSettings(const char* content) const;
    // The file's bytes; `exists` tells a missing file from an empty one.
    std::string ReadSettings(bool* exists = nullptr) const;

    // The command lines the stand-ins have recorded so far, one a line, without the " &"
    // that sent some of them to the background. Waits until there are at least
    // `atLeast` lines (background commands may still be starting), or gives up after a
    // few seconds.
    std::vector<std::string> CommandLog(size_t atLeast = 0) const;
    void ClearLog() const;

    // Every stand-in run from now on, after its log line, makes the file `gate`.started and
    // then waits until a line can be read from `gate` (a named pipe the test writes to);
    // null for none.
    void SetStandInGate(const char* gate) const;
    // Every stand-in run from now on, with a failure message, writes it to standard error
    // and ends with status 1 (null: it succeeds).
    void SetStandInFailure(const char* message) const;

    // What the shutdown stand-in writes to standard output, after its log line.
    static const char* const kShutdownStandInOutput;

private:
    void _WriteStandIn(const std::string& path, const std::string& name, bool speaks) const;

    std::string fRoot;
    std::string fBin;
    std::string fSettings;
    std::string fLog;
    std::string fOldPath;
    std::string fOldConfig;
    bool fHadConfig = false;
    bool fWroteBoot = false;
};
