// SPDX-License-Identifier: MIT
// The real program where fontconfig knows no fonts: a well-known font file gives the
// dialog its words; with no font file there either, the program ends with one line and
// status 1 before it builds a window, so that no dialog without words can run a command.
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "DeskTest.h"

using namespace e2e;

namespace {

class Fonts : public DeskTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartDesk(kDesks[0]));
        // The program inherits this process's environment: a fontconfig configuration
        // that names no font folder.
        char folder[] = "/tmp/calventide-e2e-fonts.XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        fFolder = folder;
        std::ofstream(fFolder + "/empty.conf")
            << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        setenv("FONTCONFIG_FILE", (fFolder + "/empty.conf").c_str(), 1);
    }
    void TearDown() override
    {
        DeskTest::TearDown();
        unsetenv("FONTCONFIG_FILE");
        std::error_code ignored;
        std::filesystem::remove_all(fFolder, ignored);
    }

    // Whether some pixel near `centre` is dark, as the strokes of a label are.
    bool InkNear(Point centre) const
    {
        for (int y = centre.y - 5; y <= centre.y + 5; y++) {
            for (int x = centre.x - 15; x <= centre.x + 15; x++) {
                Rgb c = Pixel(x, y);
                if (c.r < 100 && c.g < 100 && c.b < 100)
                    return true;
            }
        }
        return false;
    }

    std::string fFolder;
};

} // namespace

TEST_F(Fonts, WithAnEmptyFontconfigTheDialogStillHasItsWords)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    Grab();
    EXPECT_TRUE(InkNear(kOkButton)) << "OK has no label";
    EXPECT_TRUE(InkNear(kCancelButton)) << "Cancel has no label";
    // The marked choice's label, at the left of the menu field's box.
    EXPECT_TRUE(InkNear(InDialog(85, 135, 165, 155))) << "the menu field shows no choice";
    SaveScreen();
    EXPECT_EQ(fProgram.Stderr(), "");
}

TEST_F(Fonts, WithoutAnyFontTheProgramEndsBeforeItShowsAWindow)
{
    // A thread of this process takes mounts of its own, covers the system's fonts, where
    // every well-known font file lies, with an empty folder, and starts the program,
    // which inherits that view; the rest of this process keeps the fonts. The thread
    // stays until the program has ended, since the program dies with the thread that
    // started it.
    fProgram.WriteSettings(std::nullopt);
    std::string failed;
    std::optional<int> status;
    std::thread([&] {
        if (unshare(CLONE_NEWNS) != 0)
            failed = "unshare";
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            failed = "making the mounts private";
        else if (mount("calventide-e2e-fonts", "/usr/share/fonts", "tmpfs", 0, "size=64k") != 0)
            failed = "mounting a tmpfs on /usr/share/fonts";
        else if (!fProgram.Start(fServer.Name()))
            failed = fProgram.Error();
        else if (!(status = fProgram.WaitForExit(10000))) {
            // A dialog without words is on the screen, and Enter still acts on it.
            SaveScreen();
            Key("Return");
            std::vector<std::string> ran = fProgram.CommandLog(1, 2000);
            failed = "the program runs without a font; Enter then ran "
                + (ran.empty() ? std::string("nothing") : ran.front());
            fProgram.Kill();
        }
    }).join();
    ASSERT_EQ(failed, "");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    std::string errors = fProgram.Stderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(errors.starts_with("Calventide.BeOS: ")) << errors;
    EXPECT_NE(errors.find("font"), std::string::npos) << errors;
    EXPECT_EQ(fProgram.Stdout(), "");
    EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
    // It ended before the dialog was built: not even the first run's last-choice file.
    EXPECT_EQ(fProgram.SettingsDirectoryEntries(), std::vector<std::string> {});
}
