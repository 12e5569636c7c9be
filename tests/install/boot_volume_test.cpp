// SPDX-License-Identifier: MIT
// The old platform's boot volume on Linux, without any mount namespace: CALVENTIDE_BOOT
// names a temporary folder, and the paths under /boot that the kits open and that the shell
// runs lead into it, byte for byte the command lines the program hands over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "File.h"
#include "PlatformModule.h"
#include "choices/ShellCommand.h"
#include "storage/BootShell.h"
#include "storage/BootVolume.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteScript(const std::string& path, const std::string& body)
{
    fs::create_directories(fs::path(path).parent_path());
    // The unnamed stream is closed at the end of this statement, so the script is complete before
    // it runs; Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

class BootVolumeTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/calventide-boot-volume.XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fRoot = pattern;
        fVolume = fRoot + "/volume";
        fLog = fRoot + "/calls";
        fs::create_directories(fVolume + "/beos/bin");
        // Each stand-in records its name, its arguments, the first folder of its PATH,
        // whether BASH_ENV reached it and whether it holds the shell's definitions open.
        for (const char* name : { "shutdown", "LockWorkstation", "apmctl", "screen_blanker" }) {
            // A call of `shutdown -r` logs `shutdown -r [VOLUME/beos/bin] [unset] [0]`. The braces
            // send all the pieces through one redirection. `${BASH_ENV-unset}` gives "unset" only
            // when the variable does not exist; an empty one would show as []. The last number
            // counts the script's own open descriptors whose target has calventide-boot-shell in
            // its name.
            WriteScript(fVolume + "/beos/bin/" + name,
                std::string("{ printf '%s' ") + name
                    + "; for a in \"$@\"; do printf ' %s' \"$a\"; done;"
                      " printf ' [%s] [%s] [%s]\\n' \"${PATH%%:*}\" \"${BASH_ENV-unset}\""
                      " \"$(ls -l /proc/$$/fd | grep -c calventide-boot-shell)\"; }"
                      " >>\"$BOOT_TEST_LOG\"\n");
        }
        setenv("CALVENTIDE_BOOT", fVolume.c_str(), 1);
        setenv("BOOT_TEST_LOG", fLog.c_str(), 1);
    }

    void TearDown() override
    {
        unsetenv("CALVENTIDE_BOOT");
        unsetenv("BOOT_TEST_LOG");
        std::error_code ignored;
        fs::remove_all(fRoot, ignored);
    }

    // The log's lines; the background commands have been waited for by then ("; wait").
    std::vector<std::string> Calls() const
    {
        // A log that was never created reads as empty text, so a command that did not run shows as
        // an empty list.
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(fLog));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // fRoot holds both the volume and the log, so removing it clears everything a test has made.
    std::string fRoot;
    std::string fVolume;
    std::string fLog;
};

TEST_F(BootVolumeTest, PathsUnderBootAreMappedAndOthersKept)
{
    struct Case {
        const char* path;
        std::string want;
    } cases[] = {
        { "/boot/apps/Calventide.BeOS", fVolume + "/apps/Calventide.BeOS" },
        { "/boot/beos/bin/shutdown", fVolume + "/beos/bin/shutdown" },
        { "/boot", fVolume },
        { "/boot/", fVolume + "/" },
        { "/bootstrap/x", "/bootstrap/x" },
        { "boot/apps", "boot/apps" },
        { "/usr/bin/boot", "/usr/bin/boot" },
    };
    // "/boot" counts only as a whole first component of an absolute path: "/bootstrap/x" merely
    // shares its letters, and "boot/apps" is relative.
    for (const Case& c : cases)
        EXPECT_EQ(BPrivate::map_boot_path(c.path), c.want) << c.path;

    // A trailing slash in the variable names the same folder; a relative one is ignored.
    setenv("CALVENTIDE_BOOT", (fVolume + "//").c_str(), 1);
    EXPECT_EQ(BPrivate::boot_volume_dir(), fVolume);
    setenv("CALVENTIDE_BOOT", "relative/boot", 1);
    // A relative value gives the same result as no variable at all: the boot folder beside the
    // platform module.
    EXPECT_EQ(BPrivate::boot_volume_dir(), BPrivate::platform_module_dir() + "/boot");
    unsetenv("CALVENTIDE_BOOT");
    EXPECT_EQ(BPrivate::boot_volume_dir(), BPrivate::platform_module_dir() + "/boot");
}

TEST_F(BootVolumeTest, FilesUnderBootOpenFromTheVolume)
{
    fs::create_directories(fVolume + "/apps");
    std::ofstream(fVolume + "/apps/Calventide.BeOS") << "the volume's file";
    BFile file("/boot/apps/Calventide.BeOS", B_READ_ONLY);
    EXPECT_EQ(file.InitCheck(), B_OK);
    BFile missing("/boot/apps/Missing", B_READ_ONLY);
    EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST_F(BootVolumeTest, TheFiveCommandLinesRunTheVolumesCommands)
{
    struct Case {
        const char* line;
        std::string call;
    } cases[] = {
        { "/boot/beos/bin/shutdown", "shutdown" },
        { "/boot/beos/bin/shutdown -r", "shutdown -r" },
        { "LockWorkstation &", "LockWorkstation" },
        { "apmctl standby &", "apmctl standby" },
        { "screen_blanker &", "screen_blanker" },
    };
    // Set in the parent on purpose: only then does [unset] in the log show that the variable was
    // kept from the command.
    setenv("BASH_ENV", "/nonexistent/file", 1);
    for (const Case& c : cases) {
        // Each case starts without a log, so that the comparison below sees its own call and no
        // earlier one.
        fs::remove(fLog);
        std::string errors;
        int status = RunShellCommand((std::string(c.line) + "\nwait").c_str(), &errors);
        // This status is that of the final wait, which is 0 even if the command failed; the log
        // line is what proves that the command ran.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.line << ": " << errors;
        // The volume's beos/bin first on PATH, no BASH_ENV and no descriptor left over.
        EXPECT_EQ(Calls(),
            std::vector<std::string> { c.call + " [" + fVolume + "/beos/bin] [unset] [0]" })
            << c.line << ": " << errors;
    }
    unsetenv("BASH_ENV");
}

TEST_F(BootVolumeTest, TheShellGetsTheCommandLineByteForByte)
{
    const char* line = "/boot/beos/bin/shutdown -r";
    BPrivate::BootShell shell(line);
    EXPECT_STREQ(shell.Argv()[1], "-c");
    EXPECT_STREQ(shell.Argv()[2], line);
    EXPECT_EQ(shell.Argv()[3], nullptr);
    // The function bears the full /boot path as its name, which lets the command line stay
    // unchanged while the call lands in the volume.
    EXPECT_NE(shell.Definitions().find("function /boot/beos/bin/shutdown { command '" + fVolume
                  + "/beos/bin/shutdown' \"$@\"; }"),
        std::string::npos)
        << shell.Definitions();
}

TEST_F(BootVolumeTest, OnlyCommandWordsUnderBootBecomeFunctions)
{
    using BPrivate::BootShell;
    using List = std::vector<std::string>;
    // A command may start after ";", "&&", "|" or "(". /boot/a occurs twice but is listed once, at
    // its first place. The parentheses around List keep its commas from splitting the macro's
    // arguments.
    EXPECT_EQ(BootShell::BootCommands("/boot/a -r; /boot/b&&/boot/a|(/boot/c)"),
        (List { "/boot/a", "/boot/b", "/boot/c" }));
    // Pieces of other words, quoted or expanded words and paths out of the volume are not.
    EXPECT_EQ(
        BootShell::BootCommands("x/boot/a /boot/b\"c\" /boot/$d /boot/../etc/x /boot/"), List {});
    // A bare name needs no function, as it is found through PATH.
    EXPECT_EQ(BootShell::BootCommands("LockWorkstation &"), List {});
}

TEST_F(BootVolumeTest, AMissingCommandFailsInTheVolumeNotOnTheMachinesBoot)
{
    std::string errors;
    int status = RunShellCommand("/boot/beos/bin/nothing-here", &errors);
    // 127 is the shell's status for a command it cannot find; the mapped path in the message shows
    // where it looked.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << errors;
    EXPECT_NE(errors.find(fVolume + "/beos/bin/nothing-here"), std::string::npos) << errors;
}

TEST_F(BootVolumeTest, AVolumeThatIsBootItselfRunsTheFileNotTheFunctionAgain)
{
    // Here the mapped path equals the function's own name, so a plain call in its body would call
    // itself without end; `command` passes over functions and goes to the file.
    setenv("CALVENTIDE_BOOT", "/boot", 1);
    std::string errors;
    int status = RunShellCommand("/boot/calventide-no-such-command -r", &errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << errors;
    EXPECT_NE(errors.find("/boot/calventide-no-such-command"), std::string::npos) << errors;
}

TEST_F(BootVolumeTest, QuotesInTheVolumesPathStayPartOfIt)
{
    std::string odd = fRoot + "/it's \"odd\" $HOME";
    fs::create_directories(odd + "/beos/bin");
    // The copy keeps the permission bits, so it can be executed without another chmod.
    fs::copy_file(fVolume + "/beos/bin/shutdown", odd + "/beos/bin/shutdown");
    setenv("CALVENTIDE_BOOT", odd.c_str(), 1);
    std::string errors;
    int status = RunShellCommand("/boot/beos/bin/shutdown", &errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
    EXPECT_EQ(Calls(), std::vector<std::string> { "shutdown [" + odd + "/beos/bin] [unset] [0]" });
}

} // namespace
