// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "FindDirectory.h"
#include "Path.h"

namespace {

// Keeps an unset variable (nullopt) apart from an empty one, and copies the text because later
// changes to the environment may invalidate the pointer from getenv.
std::optional<std::string> GetVariable(const char* name)
{
    const char* value = getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The reverse of GetVariable: nullopt removes the variable, while an empty string sets it to
// nothing.
void SetVariable(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// Empty when the user has no passwd entry or the entry names no home directory.
std::string PasswdHome()
{
    struct passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Every test here changes the environment; the fixture puts it back afterwards.
class FindDirectoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything in SetUp can fail, because TearDown runs even after a failed
        // assertion here and would otherwise remove both variables.
        fConfig = GetVariable("XDG_CONFIG_HOME");
        fHome = GetVariable("HOME");
        char pattern[] = "/tmp/find_directory_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fScratch = pattern;
    }
    void TearDown() override
    {
        SetVariable("XDG_CONFIG_HOME", fConfig);
        SetVariable("HOME", fHome);
        std::filesystem::remove_all(fScratch);
    }

    std::optional<std::string> fConfig;
    std::optional<std::string> fHome;
    std::string fScratch;
};

struct SettingsCase {
    const char* label;
    std::optional<std::string> config;
    std::optional<std::string> home;
    // An empty expectation stands for the passwd entry's home directory + "/.config".
    std::string expected;
};

TEST_F(FindDirectoryTest, SettingsDirectoryFollowsXdgRules)
{
    // nullopt leaves the variable unset and "" sets it to an empty value; the cases need both.
    // With HOME at the root the result must be "/.config", without a doubled slash.
    const SettingsCase cases[] = {
        { "absolute XDG_CONFIG_HOME wins over HOME", "/xdg/conf", "/home/u", "/xdg/conf" },
        { "its trailing slash is dropped", "/xdg/conf/", "/home/u", "/xdg/conf" },
        { "absolute XDG_CONFIG_HOME without HOME", "/xdg/conf", std::nullopt, "/xdg/conf" },
        { "relative XDG_CONFIG_HOME is ignored", "xdg/conf", "/home/u", "/home/u/.config" },
        { "empty XDG_CONFIG_HOME is ignored", "", "/home/u", "/home/u/.config" },
        { "unset XDG_CONFIG_HOME", std::nullopt, "/home/u", "/home/u/.config" },
        { "HOME with a trailing slash", std::nullopt, "/home/u/", "/home/u/.config" },
        { "HOME is the root", std::nullopt, "/", "/.config" },
        { "empty HOME falls back to passwd", std::nullopt, "", "" },
        { "unset HOME falls back to passwd", std::nullopt, std::nullopt, "" },
        { "relative HOME falls back to passwd", "", "home/u", "" },
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Both variables are set or removed in each round, so nothing carries over from the case
        // before.
        SetVariable("XDG_CONFIG_HOME", c.config);
        SetVariable("HOME", c.home);
        std::string expected = c.expected.empty() ? PasswdHome() + "/.config" : c.expected;
        // Without a home directory in passwd there is nothing to compare with, so the fallback
        // cases are passed over on such a system.
        if (c.expected.empty() && PasswdHome().empty())
            continue;

        BPath path;
        ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
        ASSERT_EQ(path.InitCheck(), B_OK);
        EXPECT_EQ(std::string(path.Path()), expected);
        // The last-choice file goes straight into that directory.
        ASSERT_EQ(path.Append("Calventide.BeOS_settings"), B_OK);
        EXPECT_EQ(std::string(path.Path()), expected + "/Calventide.BeOS_settings");
    }
}

TEST_F(FindDirectoryTest, NothingIsMade)
{
    // Two levels are missing. The check at the end looks at the upper one, which would exist if
    // either had been made.
    std::string missing = fScratch + "/not/there";
    SetVariable("XDG_CONFIG_HOME", missing);
    BPath path;
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
    EXPECT_EQ(std::string(path.Path()), missing);
    EXPECT_FALSE(std::filesystem::exists(fScratch + "/not"));
}

TEST_F(FindDirectoryTest, FailureLeavesThePathUninitialised)
{
    // Starts with a valid path, so a null Path() afterwards shows that the failure cleared the old
    // value.
    BPath path("/previous/value");
    EXPECT_EQ(find_directory(directory_which(12345), &path), B_BAD_VALUE);
    EXPECT_EQ(path.Path(), nullptr);
    EXPECT_NE(path.InitCheck(), B_OK);
    // The directory asked for is a valid one, so the error comes from the null path alone.
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, nullptr), B_BAD_VALUE);
}

} // namespace
