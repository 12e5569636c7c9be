// SPDX-License-Identifier: MIT
// The real program without a display, and losing its display while it runs: one line on
// standard error, a non-zero exit status, and nothing else touched.
#include <algorithm>

#include "DeskTest.h"

using namespace e2e;

namespace {

struct Absent {
    const char* name;
    // DISPLAY as the program gets it; nullopt: not set.
    std::optional<std::string> display;
    // What the one line on standard error names.
    const char* named;
};

std::ostream& operator<<(std::ostream& out, const Absent& absent)
{
    return out << absent.name;
}

const Absent kAbsent[] = {
    { "NoServerAtTheDisplay", ":99999", ":99999" },
    { "DisplayNotSet", std::nullopt, "DISPLAY" },
};

class NoDisplay : public testing::TestWithParam<Absent> { };

int lines(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST_P(NoDisplay, EndsWithOneLineAndStatusOneBeforeTouchingAnything)
{
    SandboxedProgram program;
    ASSERT_TRUE(program.Start(GetParam().display)) << program.Error();
    std::optional<int> status = program.WaitForExit(10000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 1);
    std::string errors = program.Stderr();
    EXPECT_EQ(lines(errors), 1) << errors;
    EXPECT_TRUE(errors.ends_with("\n")) << errors;
    EXPECT_NE(errors.find(GetParam().named), std::string::npos) << errors;
    EXPECT_EQ(program.Stdout(), "");
    // Not even the first run's last-choice file.
    EXPECT_EQ(program.SettingsDirectoryEntries(), std::vector<std::string> {});
    EXPECT_EQ(program.CommandLog(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay, testing::ValuesIn(kAbsent),
    [](const testing::TestParamInfo<Absent>& info) { return std::string(info.param.name); });

namespace {

struct Loss {
    const char* name;
    // The server goes while the menu is open (and holds the pointer).
    bool menuOpen;
};

std::ostream& operator<<(std::ostream& out, const Loss& loss)
{
    return out << loss.name;
}

const Loss kLosses[] = { { "WhileTheDialogWaits", false }, { "WhileTheMenuIsOpen", true } };

class LostDisplay : public DeskTest, public testing::WithParamInterface<std::tuple<Desk, Loss>> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDesk(std::get<0>(GetParam()))); }
};

} // namespace

TEST_P(LostDisplay, EndsTheProgramWithOneLineAndAFailureStatus)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("3"));
    if (std::get<1>(GetParam()).menuOpen) {
        ASSERT_NO_FATAL_FAILURE(Click(kMenuField));
        MenuPlace menu;
        ASSERT_NO_FATAL_FAILURE(WaitForMenu(&menu));
    }
    std::string name = fServer.Name();
    fServer.KillServer();

    std::optional<int> status = fProgram.WaitForExit(5000);
    ASSERT_TRUE(status.has_value()) << "the program still runs 5 s after its display went";
    EXPECT_NE(*status, 0);
    // It ended by itself, not by a signal.
    EXPECT_LT(*status, 128);
    std::string errors = fProgram.Stderr();
    EXPECT_EQ(lines(errors), 1) << errors;
    EXPECT_NE(errors.find(name), std::string::npos) << errors;
    EXPECT_EQ(fProgram.Stdout(), "");
    EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
    EXPECT_EQ(fProgram.ReadSettings(), std::optional<std::string>("3"));
}

INSTANTIATE_TEST_SUITE_P(Desks, LostDisplay,
    testing::Combine(testing::ValuesIn(kDesks), testing::ValuesIn(kLosses)),
    [](const testing::TestParamInfo<std::tuple<Desk, Loss>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });
