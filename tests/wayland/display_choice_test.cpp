// SPDX-License-Identifier: MIT
// Which display the program takes at start, and the one line it writes when it can have
// none: a table of environments, each with no compositor and no X server to be found.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Display.h"

namespace {

// Sets (or unsets, for nullopt) environment variables for the life of the object.
class Environment {
public:
    Environment(std::vector<std::pair<std::string, std::optional<std::string>>> values)
    {
        // Each old value is saved before its variable is changed, so the destructor can put back
        // what was there. Name a variable only once: values are restored first to last, and a
        // second record of the same name would hold the value the first had just set.
        for (auto& [name, value] : values) {
            const char* old = getenv(name.c_str());
            // The text is copied because a later setenv or unsetenv may invalidate the pointer
            // getenv gave. A variable that was not set is kept as nullopt, apart from one set to
            // an empty string.
            fOld.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ~Environment()
    {
        for (auto& [name, value] : fOld) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> fOld;
};

struct Case {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::optional<std::string> forced;
    std::optional<std::string> waylandDisplay;
    // A plain file named wayland-0 in the runtime folder (not a compositor's socket).
    bool fileNamedWayland0;
    std::optional<std::string> display;
    // The expected message without the program's name before it or the newline after it; the test
    // adds both.
    std::string line;
};

// GoogleTest prints a case with this in its messages; without it, it would dump the struct's
// bytes.
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

const Case kCases[] = {
    { "NeitherIsThere", std::nullopt, std::nullopt, false, std::nullopt,
        "no display to use: WAYLAND_DISPLAY is not set and there is no wayland-0 in "
        "XDG_RUNTIME_DIR; cannot open display (DISPLAY is not set)" },
    { "AFileThatIsNoSocketIsNoCompositor", std::nullopt, std::nullopt, true, std::nullopt,
        "no display to use: WAYLAND_DISPLAY is not set and there is no wayland-0 in "
        "XDG_RUNTIME_DIR; cannot open display (DISPLAY is not set)" },
    { "BothNamedNeitherAnswers", std::nullopt, "calventide-no-compositor", false, ":4099",
        "no display to use: no Wayland compositor at calventide-no-compositor; cannot open "
        "display :4099" },
    { "WaylandForcedSaysOnlyWhyNotWayland", "wayland", "calventide-no-compositor", false, ":4099",
        "cannot use Wayland: no Wayland compositor at calventide-no-compositor" },
    { "X11ForcedSaysOnlyWhyNotX11", "x11", "calventide-no-compositor", false, std::nullopt,
        "cannot open display (DISPLAY is not set)" },
    { "AnUnknownChoiceIsRefused", "mir", std::nullopt, false, std::nullopt,
        "CALVENTIDE_DISPLAY is \"mir\"; it can be \"wayland\" or \"x11\"" },
};

class DisplayChoice : public testing::TestWithParam<Case> { };

} // namespace

TEST_P(DisplayChoice, WritesOneLineNamingWhatItTried)
{
    const Case& c = GetParam();
    char pattern[] = "/tmp/calventide-choice.XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so the pattern has to be a writable
    // array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string runtime = pattern;
    if (c.fileNamedWayland0)
        std::ofstream(runtime + "/wayland-0") << "not a socket";
    // XDG_RUNTIME_DIR is the fresh folder in each case, so a compositor running on the tester's
    // own desktop is not found there. The old values come back when the test's body ends, also
    // after a failed check.
    Environment environment(
        { { "CALVENTIDE_DISPLAY", c.forced }, { "WAYLAND_DISPLAY", c.waylandDisplay },
            { "XDG_RUNTIME_DIR", runtime }, { "DISPLAY", c.display } });
    testing::internal::CaptureStderr();
    std::unique_ptr<BPrivate::Display> display = BPrivate::create_default_display();
    std::string output = testing::internal::GetCapturedStderr();
    // Removed before the checks, so that a failing case leaves no folder behind.
    std::filesystem::remove_all(runtime);
    EXPECT_EQ(display, nullptr);
    // The whole of stderr is compared, so a second line or a missing newline fails too.
    EXPECT_EQ(output, std::string(program_invocation_short_name) + ": " + c.line + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayChoice, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
