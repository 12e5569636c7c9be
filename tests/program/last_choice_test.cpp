// SPDX-License-Identifier: MIT
// The last-choice file: what GetLastSetting makes of every kind of file (and of no file),
// and how SaveLastChoice replaces it.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ProgramTest.h"
#include "choices/LastChoice.h"

namespace fs = std::filesystem;

namespace {

// Captures what is written to standard error while it lives.
class ErrorCapture {
public:
    explicit ErrorCapture(const std::string& file)
        : fFile(file)
    {
        fflush(stderr);
        fSaved = dup(STDERR_FILENO);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~ErrorCapture() { End(); }

    std::vector<std::string> Lines()
    {
        End();
        std::vector<std::string> lines;
        std::ifstream in(fFile);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

private:
    void End()
    {
        if (fSaved < 0)
            return;
        fflush(stderr);
        dup2(fSaved, STDERR_FILENO);
        close(fSaved);
        fSaved = -1;
    }

    std::string fFile;
    int fSaved = -1;
};

std::vector<std::string> Entries(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

bool IsRoot()
{
    return geteuid() == 0;
}

// While it lives, the calling thread, and every thread it starts, obeys file permissions
// as an ordinary user does even under root: the capabilities with which root reads,
// writes and searches past them leave its effective set. Capabilities belong to each
// thread on Linux, so the rest of the process keeps them, and they come back at the end.
class ObeyPermissions {
public:
    ObeyPermissions()
    {
        __user_cap_header_struct header = { _LINUX_CAPABILITY_VERSION_3, 0 };
        if (syscall(SYS_capget, &header, fSaved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { fSaved[0], fSaved[1] };
        lowered[0].effective
            &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        fLowered = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~ObeyPermissions()
    {
        if (!fLowered)
            return;
        __user_cap_header_struct header = { _LINUX_CAPABILITY_VERSION_3, 0 };
        syscall(SYS_capset, &header, fSaved);
    }
    ObeyPermissions(const ObeyPermissions&) = delete;
    ObeyPermissions& operator=(const ObeyPermissions&) = delete;

    // False when the capabilities could not be given up.
    bool Obeyed() const { return fLowered; }

private:
    __user_cap_data_struct fSaved[2] = {};
    bool fLowered = false;
};

// A row about permissions, under root: runs it without root's powers over them, or says
// visibly why it cannot. False when the row is to be left out.
bool ObeyPermissionsFor(std::optional<ObeyPermissions>& obey, const char* row)
{
    if (!IsRoot())
        return true;
    obey.emplace();
    if (obey->Obeyed())
        return true;
    printf("[  SKIPPED ] row \"%s\": root reads and writes past permissions here, and this "
           "thread cannot give up the capabilities that let it\n",
        row);
    return false;
}

// Runs GetLastSetting, but never waits more than a few seconds for it: a reading that
// blocks on a pipe in the file's place is a failure, and the pipe is then opened for
// writing and closed so that it returns. `hung` tells.
int GetLastSettingWithin(const std::string& file, bool* hung)
{
    std::future<int> result = std::async(std::launch::async, [] { return GetLastSetting(); });
    *hung = result.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
    if (*hung) {
        int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
    }
    return result.get();
}

mode_t ModeOf(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

class LastChoiceFile : public ::testing::Test {
protected:
    std::string ErrorFile() const { return sandbox.Root() + "/stderr.txt"; }

    CommandSandbox sandbox;
};

enum FileSetup {
    // The file holds `content`, or is missing for a null content.
    FILE_CONTENT,
    // A directory has the file's name.
    DIRECTORY_IN_ITS_PLACE,
    // The file holds "4" and may be written but not read: opening it for writing would
    // succeed and empty it.
    UNREADABLE_FILE,
    // The settings directory does not exist.
    MISSING_SETTINGS_DIRECTORY,
    // The settings directory would be below a regular file.
    SETTINGS_BELOW_A_FILE,
    // A named pipe has the file's name, and nobody writes to it.
    FIFO_IN_ITS_PLACE,
    // The file is a symbolic link to `content`, relative to the settings directory.
    LINK_TO,
};

} // namespace

TEST_F(LastChoiceFile, GetLastSettingReadsTheFirstDigitAndNeverHarmsTheFile)
{
    struct Case {
        const char* name;
        FileSetup setup;
        const char* content;
        int expected;
        // The file afterwards; null when there is to be none.
        const char* after;
        size_t errorLines;
    };
    const Case cases[] = {
        { "first run, no file", FILE_CONTENT, nullptr, 1, "1", 0 },
        { "\"3\"", FILE_CONTENT, "3", 3, "3", 0 },
        { "\"5\" and a newline", FILE_CONTENT, "5\n", 5, "5\n", 0 },
        { "\"1\"", FILE_CONTENT, "1", 1, "1", 0 },
        { "\"42\": only the first character counts", FILE_CONTENT, "42", 4, "42", 0 },
        { "empty file", FILE_CONTENT, "", 1, "", 1 },
        { "\"x\"", FILE_CONTENT, "x", 1, "x", 1 },
        { "\"-3\"", FILE_CONTENT, "-3", 1, "-3", 1 },
        { "\"0\"", FILE_CONTENT, "0", 1, "0", 1 },
        { "\"6\"", FILE_CONTENT, "6", 1, "6", 1 },
        { "\"7\"", FILE_CONTENT, "7", 1, "7", 1 },
        { "a directory named like the file", DIRECTORY_IN_ITS_PLACE, nullptr, 1, nullptr, 1 },
        { "an unreadable file", UNREADABLE_FILE, nullptr, 1, "4", 1 },
        // The first run makes the directory too, as the base-directory convention asks.
        { "no settings directory", MISSING_SETTINGS_DIRECTORY, nullptr, 1, "1", 0 },
        { "settings below a regular file", SETTINGS_BELOW_A_FILE, nullptr, 1, nullptr, 1 },
        { "a pipe named like the file", FIFO_IN_ITS_PLACE, nullptr, 1, nullptr, 1 },
        { "a link to a file holding \"3\"", LINK_TO, "kept/choice", 3, "3", 0 },
        { "a link to a pipe", LINK_TO, "pipe", 1, nullptr, 1 },
        { "a link to /dev/null", LINK_TO, "/dev/null", 1, nullptr, 1 },
        { "a link to nothing yet", LINK_TO, "kept/new-choice", 1, "1", 0 },
        { "a loop of links", LINK_TO, "Calventide.BeOS_settings", 1, nullptr, 1 },
    };
    const std::string settings = sandbox.SettingsDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root reads whatever the permissions say, unless it gives up the power to.
        std::optional<ObeyPermissions> obey;
        if (c.setup == UNREADABLE_FILE && !ObeyPermissionsFor(obey, c.name))
            continue;
        sandbox.SetSettingsDirectory(settings);
        std::error_code ignored;
        fs::remove_all(settings, ignored);
        fs::create_directory(settings);
        switch (c.setup) {
        case FILE_CONTENT:
            sandbox.WriteSettings(c.content);
            break;
        case DIRECTORY_IN_ITS_PLACE:
            fs::create_directory(sandbox.SettingsFile());
            break;
        case UNREADABLE_FILE:
            sandbox.WriteSettings("4");
            chmod(sandbox.SettingsFile().c_str(), 0200);
            break;
        case MISSING_SETTINGS_DIRECTORY:
            sandbox.SetSettingsDirectory(sandbox.Root() + "/no-such-directory");
            break;
        case SETTINGS_BELOW_A_FILE:
            std::ofstream(sandbox.Root() + "/plain-file") << "not a directory";
            sandbox.SetSettingsDirectory(sandbox.Root() + "/plain-file/config");
            break;
        case FIFO_IN_ITS_PLACE:
            ASSERT_EQ(mkfifo(sandbox.SettingsFile().c_str(), 0600), 0);
            break;
        case LINK_TO:
            fs::create_directory(settings + "/kept");
            std::ofstream(settings + "/kept/choice") << "3";
            mkfifo((settings + "/pipe").c_str(), 0600);
            ASSERT_EQ(symlink(c.content, sandbox.SettingsFile().c_str()), 0);
            break;
        }

        ErrorCapture errors(ErrorFile());
        bool hung = false;
        int choice = GetLastSettingWithin(sandbox.SettingsFile(), &hung);
        std::vector<std::string> lines = errors.Lines();
        EXPECT_FALSE(hung) << "reading the file waited for a writer";
        EXPECT_EQ(choice, c.expected);
        EXPECT_EQ(lines.size(), c.errorLines);
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("Calventide.BeOS: ", 0), 0u) << line;

        if (c.setup == UNREADABLE_FILE)
            chmod(sandbox.SettingsFile().c_str(), 0600);
        if (c.setup == DIRECTORY_IN_ITS_PLACE) {
            EXPECT_TRUE(fs::is_directory(sandbox.SettingsFile()));
            EXPECT_TRUE(Entries(sandbox.SettingsFile()).empty());
        } else if (c.setup == FIFO_IN_ITS_PLACE) {
            EXPECT_TRUE(S_ISFIFO(ModeOf(sandbox.SettingsFile())));
        } else if (c.setup == LINK_TO) {
            // The link stays a link, and what it leads to is the file.
            EXPECT_TRUE(S_ISLNK(ModeOf(sandbox.SettingsFile())));
            EXPECT_TRUE(S_ISFIFO(ModeOf(settings + "/pipe")));
            if (c.after) {
                std::ifstream in(settings + "/" + c.content);
                EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.after);
            }
        } else {
            bool exists = false;
            std::string after = sandbox.ReadSettings(&exists);
            EXPECT_EQ(exists, c.after != nullptr);
            if (c.after) {
                EXPECT_EQ(after, c.after);
            }
        }
        if (c.setup == MISSING_SETTINGS_DIRECTORY) {
            EXPECT_EQ(ModeOf(sandbox.SettingsDirectory()) & 07777, 0700u);
        }
        if (c.setup == FILE_CONTENT || c.setup == MISSING_SETTINGS_DIRECTORY) {
            EXPECT_STREQ(mpath.Path(), sandbox.SettingsFile().c_str());
            // Nothing else appears beside the file.
            EXPECT_EQ(Entries(sandbox.SettingsDirectory()),
                std::vector<std::string> { "Calventide.BeOS_settings" });
        }
    }
}

TEST_F(LastChoiceFile, SaveLastChoiceLeavesExactlyTheOneCharacter)
{
    struct Case {
        const char* before;
        int choice;
        const char* after;
    };
    const Case cases[] = {
        { nullptr, 4, "4" },
        { "1", 4, "4" },
        { "12345\n", 4, "4" },
        { "", 2, "2" },
        { "x", 5, "5" },
        { "3", 1, "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("before: ") + (c.before ? c.before : "no file"));
        sandbox.WriteSettings(c.before);
        ErrorCapture errors(ErrorFile());
        SaveLastChoice(c.choice);
        EXPECT_EQ(errors.Lines(), std::vector<std::string> {});
        EXPECT_EQ(sandbox.ReadSettings(), c.after);
        EXPECT_EQ(Entries(sandbox.SettingsDirectory()),
            std::vector<std::string> { "Calventide.BeOS_settings" })
            << "a temporary file was left behind";
        EXPECT_EQ(GetLastSetting(), c.choice);
    }
}

// The new file takes the old one's place whole: whoever still has the old file open reads
// the old choice, never an emptied or half-written one; its permissions stay.
TEST_F(LastChoiceFile, SaveLastChoiceReplacesTheFileInsteadOfRewritingIt)
{
    sandbox.WriteSettings("2");
    chmod(sandbox.SettingsFile().c_str(), 0640);
    int old = open(sandbox.SettingsFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);

    SaveLastChoice(4);

    char text[8] = {};
    EXPECT_EQ(pread(old, text, sizeof text, 0), 1);
    EXPECT_STREQ(text, "2");
    close(old);
    EXPECT_EQ(sandbox.ReadSettings(), "4");
    struct stat info;
    ASSERT_EQ(stat(sandbox.SettingsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(LastChoiceFile, AStoreThatCannotBeMadeSaysSoOnceAndLeavesTheOldFile)
{
    enum Failure {
        DIRECTORY_IN_ITS_PLACE,
        READ_ONLY_DIRECTORY,
        SETTINGS_BELOW_A_FILE,
        FIFO_IN_ITS_PLACE,
        LINK_TO_A_FIFO,
        LINK_LOOP,
    };
    struct Case {
        const char* name;
        Failure failure;
        int choice;
    };
    const Case cases[] = {
        { "a directory named like the file", DIRECTORY_IN_ITS_PLACE, 3 },
        { "a read-only settings directory", READ_ONLY_DIRECTORY, 3 },
        { "settings below a regular file", SETTINGS_BELOW_A_FILE, 3 },
        { "a pipe named like the file", FIFO_IN_ITS_PLACE, 3 },
        { "a link to a pipe", LINK_TO_A_FIFO, 3 },
        { "a loop of links", LINK_LOOP, 3 },
    };
    const std::string settings = sandbox.SettingsDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ObeyPermissions> obey;
        if (c.failure == READ_ONLY_DIRECTORY && !ObeyPermissionsFor(obey, c.name))
            continue;
        sandbox.SetSettingsDirectory(settings);
        std::error_code ignored;
        chmod(settings.c_str(), 0700);
        fs::remove_all(settings, ignored);
        fs::create_directory(settings);
        sandbox.WriteSettings("5");
        switch (c.failure) {
        case DIRECTORY_IN_ITS_PLACE:
            sandbox.WriteSettings(nullptr);
            fs::create_directory(sandbox.SettingsFile());
            break;
        case READ_ONLY_DIRECTORY:
            chmod(settings.c_str(), 0500);
            break;
        case SETTINGS_BELOW_A_FILE:
            std::ofstream(sandbox.Root() + "/plain-file") << "not a directory";
            sandbox.SetSettingsDirectory(sandbox.Root() + "/plain-file/config");
            break;
        case FIFO_IN_ITS_PLACE:
            sandbox.WriteSettings(nullptr);
            mkfifo(sandbox.SettingsFile().c_str(), 0600);
            break;
        case LINK_TO_A_FIFO:
            sandbox.WriteSettings(nullptr);
            mkfifo((sandbox.Root() + "/pipe").c_str(), 0600);
            symlink((sandbox.Root() + "/pipe").c_str(), sandbox.SettingsFile().c_str());
            break;
        case LINK_LOOP:
            sandbox.WriteSettings(nullptr);
            symlink("Calventide.BeOS_settings", sandbox.SettingsFile().c_str());
            break;
        }

        ErrorCapture errors(ErrorFile());
        SaveLastChoice(c.choice);
        std::vector<std::string> lines = errors.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Calventide.BeOS: ", 0), 0u) << lines[0];

        chmod(settings.c_str(), 0700);
        std::string file = settings + "/Calventide.BeOS_settings";
        if (c.failure == DIRECTORY_IN_ITS_PLACE) {
            EXPECT_TRUE(fs::is_directory(file));
        } else if (c.failure == FIFO_IN_ITS_PLACE) {
            EXPECT_TRUE(S_ISFIFO(ModeOf(file)));
        } else if (c.failure == LINK_TO_A_FIFO || c.failure == LINK_LOOP) {
            EXPECT_TRUE(S_ISLNK(ModeOf(file)));
            if (c.failure == LINK_TO_A_FIFO) {
                EXPECT_TRUE(S_ISFIFO(ModeOf(sandbox.Root() + "/pipe")));
            }
        } else {
            std::ifstream in(settings + "/Calventide.BeOS_settings");
            std::string content(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "5");
        }
        EXPECT_EQ(Entries(settings), std::vector<std::string> { "Calventide.BeOS_settings" })
            << "a temporary file was left behind";
        fs::remove(sandbox.Root() + "/pipe", ignored);
    }
}

TEST_F(LastChoiceFile, SaveLastChoiceMakesTheMissingDirectoriesForTheUserAlone)
{
    struct Case {
        const char* missing; // below the sandbox's root; the last one is the settings directory
        std::vector<const char*> made;
    };
    const Case cases[] = {
        { "/one", { "/one" } },
        { "/two/config", { "/two", "/two/config" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        sandbox.SetSettingsDirectory(sandbox.Root() + c.missing);
        ErrorCapture errors(ErrorFile());
        SaveLastChoice(4);
        EXPECT_TRUE(errors.Lines().empty());
        EXPECT_EQ(sandbox.ReadSettings(), "4");
        for (const char* directory : c.made)
            EXPECT_EQ(ModeOf(sandbox.Root() + directory) & 07777, 0700u) << directory;
    }
}

// The settings file may be a link into a folder the user keeps elsewhere: the store
// replaces the file at the end of the links, in its own folder, and the links stay.
TEST_F(LastChoiceFile, SaveLastChoiceWritesThroughLinks)
{
    struct Case {
        const char* name;
        // The links, each from a path below the root to what it holds; the first is the
        // settings file.
        std::vector<std::pair<std::string, std::string>> links;
        const char* target; // below the root
    };
    const Case cases[] = {
        { "an absolute link", { { "/config/Calventide.BeOS_settings", "@/kept/choice" } },
            "/kept/choice" },
        { "a relative link", { { "/config/Calventide.BeOS_settings", "../kept/choice" } },
            "/kept/choice" },
        { "a link to a link",
            { { "/config/Calventide.BeOS_settings", "../kept/next" },
                { "/kept/next", "deep/choice" } },
            "/kept/deep/choice" },
        { "a link to nothing yet", { { "/config/Calventide.BeOS_settings", "../kept/new" } },
            "/kept/new" },
    };
    const std::string root = sandbox.Root();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(root + "/kept", ignored);
        fs::create_directories(root + "/kept/deep");
        sandbox.WriteSettings(nullptr);
        if (std::string(c.target) != "/kept/new")
            std::ofstream(root + c.target) << "2";
        chmod((root + c.target).c_str(), 0640);
        for (const auto& [from, to] : c.links) {
            std::string text = to[0] == '@' ? root + to.substr(1) : to;
            ASSERT_EQ(symlink(text.c_str(), (root + from).c_str()), 0);
        }

        ErrorCapture errors(ErrorFile());
        SaveLastChoice(5);
        EXPECT_TRUE(errors.Lines().empty());
        for (const auto& link : c.links)
            EXPECT_TRUE(S_ISLNK(ModeOf(root + link.first))) << link.first;
        std::ifstream in(root + c.target);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "5");
        EXPECT_TRUE(S_ISREG(ModeOf(root + c.target)));
        if (std::string(c.target) != "/kept/new") {
            EXPECT_EQ(ModeOf(root + c.target) & 07777, 0640u);
        }
        EXPECT_EQ(GetLastSetting(), 5);
        // No temporary file left in either folder.
        EXPECT_EQ(Entries(sandbox.SettingsDirectory()),
            std::vector<std::string> { "Calventide.BeOS_settings" });
        std::string targetFolder = fs::path(root + c.target).parent_path().string();
        for (const std::string& name : Entries(targetFolder))
            EXPECT_NE(name.rfind(".Calventide", 0), 0u) << name;
        fs::remove(sandbox.SettingsFile(), ignored);
    }
}

TEST_F(LastChoiceFile, AnOldFileTheUserCannotReadGivesWayToOneTheyCan)
{
    for (mode_t mode : { 0200, 0204, 0220 }) {
        SCOPED_TRACE(mode);
        sandbox.WriteSettings("2");
        chmod(sandbox.SettingsFile().c_str(), mode);
        SaveLastChoice(3);
        mode_t after = ModeOf(sandbox.SettingsFile()) & 07777;
        EXPECT_EQ(after & 0600, 0600u) << std::oct << after;
        // What others could do stays as it was.
        EXPECT_EQ(after & 0077, mode & 0077) << std::oct << after;
        EXPECT_EQ(sandbox.ReadSettings(), "3");
    }
}

// Any number OK is given is stored as "%d" writes it; the next start falls back to the
// default for one that is no choice.
TEST_F(LastChoiceFile, SaveLastChoiceStoresAnyNumberAsItIs)
{
    for (int choice : { 0, 6, 42, -7 }) {
        SCOPED_TRACE(choice);
        sandbox.WriteSettings("3");
        ErrorCapture errors(ErrorFile());
        SaveLastChoice(choice);
        EXPECT_TRUE(errors.Lines().empty());
        EXPECT_EQ(sandbox.ReadSettings(), std::to_string(choice));
    }
}

// A file the user took the write permission from is theirs to keep: a store leaves it as
// it is, says so in one line, and puts nothing beside it.
TEST_F(LastChoiceFile, AWriteProtectedFileIsLeftAlone)
{
    for (mode_t mode : { 0444, 0400, 0000 }) {
        SCOPED_TRACE(mode);
        sandbox.WriteSettings("2");
        ASSERT_EQ(chmod(sandbox.SettingsFile().c_str(), mode), 0);
        ErrorCapture errors(ErrorFile());
        SaveLastChoice(4);
        std::vector<std::string> lines = errors.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Calventide.BeOS: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("write-protected"), std::string::npos) << lines[0];
        EXPECT_EQ(ModeOf(sandbox.SettingsFile()) & 07777, mode);
        chmod(sandbox.SettingsFile().c_str(), 0600);
        EXPECT_EQ(sandbox.ReadSettings(), "2");
        EXPECT_EQ(Entries(sandbox.SettingsDirectory()),
            std::vector<std::string> { "Calventide.BeOS_settings" });
    }
}

// Run as root with another user's settings directory (su without -, sudo -E), the program
// follows no link of that user's and none in that user's folder: neither a store nor a
// first run writes anything through it (the file it leads to keeps its owner and content,
// and a link to nothing makes nothing), and each says so in one line. The same links of
// the program's own user are followed (SaveLastChoiceWritesThroughLinks).
TEST_F(LastChoiceFile, NoLinkOfAnotherUsersIsFollowed)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root, to give links and folders to another user";
    const uid_t other = 65534;
    enum Owner { LINK, FOLDER, SECOND_LINK };
    struct Case {
        const char* name;
        Owner foreign;
        bool firstRun; // the link leads nowhere; GetLastSetting runs instead of a store
    };
    const Case cases[] = {
        { "another user's link", LINK, false },
        { "a link in another user's folder", FOLDER, false },
        { "our link to another user's link", SECOND_LINK, false },
        { "another user's link to nothing, at the first run", LINK, true },
        { "a link to nothing in another user's folder, at the first run", FOLDER, true },
    };
    const std::string root = sandbox.Root();
    const std::string settings = sandbox.SettingsDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(root + "/system", ignored);
        fs::create_directories(root + "/system");
        chown(settings.c_str(), 0, 0);
        sandbox.WriteSettings(nullptr);
        fs::remove(root + "/hop", ignored);
        // A file of the system's that the link aims at.
        std::string victim = root + "/system/" + (c.firstRun ? "new" : "shadow");
        if (!c.firstRun) {
            std::ofstream(victim) << "secret";
            chmod(victim.c_str(), 0640);
            chown(victim.c_str(), 0, 42);
        }
        if (c.foreign == SECOND_LINK) {
            ASSERT_EQ(symlink(victim.c_str(), (root + "/hop").c_str()), 0);
            ASSERT_EQ(lchown((root + "/hop").c_str(), other, other), 0);
            ASSERT_EQ(symlink((root + "/hop").c_str(), sandbox.SettingsFile().c_str()), 0);
        } else {
            ASSERT_EQ(symlink(victim.c_str(), sandbox.SettingsFile().c_str()), 0);
            if (c.foreign == LINK)
                ASSERT_EQ(lchown(sandbox.SettingsFile().c_str(), other, other), 0);
            else
                ASSERT_EQ(chown(settings.c_str(), other, other), 0);
        }

        ErrorCapture errors(ErrorFile());
        if (c.firstRun)
            EXPECT_EQ(GetLastSetting(), 1);
        else
            SaveLastChoice(1);
        std::vector<std::string> lines = errors.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Calventide.BeOS: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("another user"), std::string::npos) << lines[0];

        EXPECT_TRUE(S_ISLNK(ModeOf(sandbox.SettingsFile())));
        if (c.firstRun) {
            EXPECT_FALSE(fs::exists(victim)) << "a file was made through the link";
        } else {
            struct stat info;
            ASSERT_EQ(stat(victim.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 0u);
            EXPECT_EQ(info.st_gid, 42u);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
            std::ifstream in(victim);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "secret");
        }
        EXPECT_EQ(Entries(root + "/system").size(), c.firstRun ? 0u : 1u);
        chown(settings.c_str(), 0, 0);
    }
}

// What a killed store or first run left goes when the program next starts, not at some
// later OK; a temporary file still locked by a store going on stays.
TEST_F(LastChoiceFile, TheNextStartRemovesWhatKilledStoresLeft)
{
    const std::string settings = sandbox.SettingsDirectory();
    sandbox.WriteSettings("4");
    std::ofstream(settings + "/.Calventide.BeOS_settings.q9W8e7") << "3";
    std::string live = settings + "/.Calventide.BeOS_settings.L1v3St";
    std::ofstream(live) << "4";
    int liveFd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(flock(liveFd, LOCK_EX), 0);

    EXPECT_EQ(GetLastSetting(), 4);
    close(liveFd);

    std::vector<std::string> left = Entries(settings);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
        (std::vector<std::string> {
            ".Calventide.BeOS_settings.L1v3St", "Calventide.BeOS_settings" }));
}

// A store that was killed left its temporary file; the next store removes it, but never
// the file of a store still going on (which holds a lock on it) or anything else.
TEST_F(LastChoiceFile, TheNextStoreRemovesWhatKilledStoresLeft)
{
    const std::string settings = sandbox.SettingsDirectory();
    for (const char* name :
        { ".Calventide.BeOS_settings.a1B2c3", ".Calventide.BeOS_settings.zzzzzz" })
        std::ofstream(settings + "/" + name) << "3";
    std::string live = settings + "/.Calventide.BeOS_settings.L1v3St";
    std::ofstream(live) << "4";
    int liveFd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(flock(liveFd, LOCK_EX), 0);
    for (const char* name :
        { ".Calventide.BeOS_settings.toolong1", "Calventide.BeOS_settings.bak" })
        std::ofstream(settings + "/" + name) << "5";

    SaveLastChoice(2);
    close(liveFd);

    std::vector<std::string> left = Entries(settings);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
        (std::vector<std::string> { ".Calventide.BeOS_settings.L1v3St",
            ".Calventide.BeOS_settings.toolong1", "Calventide.BeOS_settings",
            "Calventide.BeOS_settings.bak" }));
    EXPECT_EQ(sandbox.ReadSettings(), "2");
}

// Processes killed at random moments of a first run and of stores: the file is at every
// moment missing (before the first run made it) or holds one whole choice; never empty.
TEST_F(LastChoiceFile, AKillAtAnyMomentNeverLeavesAnEmptyOrTornFile)
{
    const std::string settings = sandbox.SettingsDirectory();
    std::mt19937 random(20261222);
    int empty = 0;
    int torn = 0;
    const int kKills = 150;
    for (int kill_ = 0; kill_ < kKills; kill_++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The first run and then stores, over and over, until killed.
            for (int i = 0;; i++) {
                unlink(sandbox.SettingsFile().c_str());
                GetLastSetting();
                SaveLastChoice(2 + i % 4);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        bool exists = false;
        std::string content = sandbox.ReadSettings(&exists);
        if (exists && content.empty())
            empty++;
        else if (exists && (content.size() != 1 || content[0] < '1' || content[0] > '5'))
            torn++;
    }
    EXPECT_EQ(empty, 0) << "of " << kKills << " kills";
    EXPECT_EQ(torn, 0) << "of " << kKills << " kills";

    // Whatever the killed ones left, the next store clears it away.
    SaveLastChoice(3);
    EXPECT_EQ(Entries(settings), std::vector<std::string> { "Calventide.BeOS_settings" });
    EXPECT_EQ(sandbox.ReadSettings(), "3");
}
