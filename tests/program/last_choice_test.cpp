// The last-choice file: what GetLastSetting makes of every kind of file (and of no file),
// and how SaveLastChoice replaces it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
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
        { "no settings directory", MISSING_SETTINGS_DIRECTORY, nullptr, 1, nullptr, 1 },
        { "settings below a regular file", SETTINGS_BELOW_A_FILE, nullptr, 1, nullptr, 1 },
    };
    const std::string settings = sandbox.SettingsDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root reads whatever the permissions say.
        if (c.setup == UNREADABLE_FILE && IsRoot())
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
        }

        ErrorCapture errors(ErrorFile());
        int choice = GetLastSetting();
        std::vector<std::string> lines = errors.Lines();
        EXPECT_EQ(choice, c.expected);
        EXPECT_EQ(lines.size(), c.errorLines);
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("Calventide.BeOS: ", 0), 0u) << line;

        if (c.setup == UNREADABLE_FILE)
            chmod(sandbox.SettingsFile().c_str(), 0600);
        if (c.setup == DIRECTORY_IN_ITS_PLACE) {
            EXPECT_TRUE(fs::is_directory(sandbox.SettingsFile()));
            EXPECT_TRUE(Entries(sandbox.SettingsFile()).empty());
        } else if (c.setup == MISSING_SETTINGS_DIRECTORY) {
            EXPECT_FALSE(fs::exists(sandbox.SettingsDirectory())) << "the directory was created";
        } else {
            bool exists = false;
            std::string after = sandbox.ReadSettings(&exists);
            EXPECT_EQ(exists, c.after != nullptr);
            if (c.after) {
                EXPECT_EQ(after, c.after);
            }
        }
        if (c.setup == FILE_CONTENT) {
            EXPECT_STREQ(mpath.Path(), sandbox.SettingsFile().c_str());
            // Nothing else appears beside the file.
            EXPECT_EQ(Entries(settings), std::vector<std::string> { "Calventide.BeOS_settings" });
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
        EXPECT_TRUE(errors.Lines().empty());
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
        OUT_OF_RANGE,
        DIRECTORY_IN_ITS_PLACE,
        READ_ONLY_DIRECTORY,
        SETTINGS_BELOW_A_FILE,
        MISSING_SETTINGS_DIRECTORY
    };
    struct Case {
        const char* name;
        Failure failure;
        int choice;
    };
    const Case cases[] = {
        { "choice 0", OUT_OF_RANGE, 0 },
        { "choice 6", OUT_OF_RANGE, 6 },
        { "choice -1", OUT_OF_RANGE, -1 },
        { "a directory named like the file", DIRECTORY_IN_ITS_PLACE, 3 },
        { "a read-only settings directory", READ_ONLY_DIRECTORY, 3 },
        { "settings below a regular file", SETTINGS_BELOW_A_FILE, 3 },
        { "no settings directory", MISSING_SETTINGS_DIRECTORY, 3 },
    };
    const std::string settings = sandbox.SettingsDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure == READ_ONLY_DIRECTORY && IsRoot())
            continue;
        sandbox.SetSettingsDirectory(settings);
        std::error_code ignored;
        chmod(settings.c_str(), 0700);
        fs::remove_all(settings, ignored);
        fs::create_directory(settings);
        sandbox.WriteSettings("5");
        switch (c.failure) {
        case OUT_OF_RANGE:
            break;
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
        case MISSING_SETTINGS_DIRECTORY:
            sandbox.SetSettingsDirectory(sandbox.Root() + "/no-such-directory");
            break;
        }

        ErrorCapture errors(ErrorFile());
        SaveLastChoice(c.choice);
        std::vector<std::string> lines = errors.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Calventide.BeOS: ", 0), 0u) << lines[0];

        chmod(settings.c_str(), 0700);
        if (c.failure == DIRECTORY_IN_ITS_PLACE) {
            EXPECT_TRUE(fs::is_directory(settings + "/Calventide.BeOS_settings"));
        } else {
            std::ifstream in(settings + "/Calventide.BeOS_settings");
            std::string content(
                (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "5");
        }
        EXPECT_EQ(Entries(settings), std::vector<std::string> { "Calventide.BeOS_settings" })
            << "a temporary file was left behind";
        EXPECT_FALSE(fs::exists(sandbox.Root() + "/no-such-directory"));
    }
}
