// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppFileInfo.h"
#include "Bitmap.h"
#include "File.h"

namespace {

const std::string kTool = TEST_BINARY_DIR "/tools/rsrc/rsrc";

// Returns the bytes unchanged, NULs and line ends included. A file that cannot be opened gives an
// empty string, not a failure.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so a tool started next finds the
// complete text.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Makes one shell word of any text without NULs. Within single quotes the shell treats nothing as
// special except the closing quote, so a quote in the word ends the quoting, adds an escaped quote
// and starts again: it's becomes 'it'\''s'. An empty word becomes '' and still counts as an
// argument.
std::string Quote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Gives each test a scratch folder with a copy of a real executable to change. Run starts the tool
// as a separate process through the shell, so the tests judge it by its exit code, its two output
// streams and the bytes it leaves in the files.
class RsrcToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(access(kTool.c_str(), X_OK), 0) << kTool << " is not built";
        char pattern[] = "/tmp/rsrc_tool_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fScratch = pattern;
        fProgram = fScratch + "/program";
        std::filesystem::copy_file("/bin/true", fProgram);
        // Kept from before the first pack, to show later that the program's own bytes survive and
        // that strip restores them.
        fOriginal = ReadText(fProgram);
    }
    void TearDown() override { std::filesystem::remove_all(fScratch); }

    // The output files are shared by all runs of a test and overwritten each time, so both are
    // read into the Result before returning.
    Result Run(const std::vector<std::string>& arguments) const
    {
        std::string command = Quote(kTool);
        for (const std::string& argument : arguments)
            command.append(" ").append(Quote(argument));
        std::string out = fScratch + "/stdout";
        std::string err = fScratch + "/stderr";
        command.append(" >")
            .append(Quote(out))
            .append(" 2>")
            .append(Quote(err))
            .append(" </dev/null");
        // The shell's status has to be decoded first. Exit codes lie between 0 and 255, so -1
        // cannot be mistaken for one and stands for a run that did not exit normally.
        int status = std::system(command.c_str());
        return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err) };
    }

    // The definition that the program's own build uses, with icon files beside it.
    std::string WriteProgramDefinition() const
    {
        // One byte per pixel: 32 x 32 makes 1024 and 16 x 16 makes 256. The pattern runs through
        // all byte values, so data cut at a NUL or changed at a line end would show up.
        std::string large(1024, '\0');
        for (size_t i = 0; i < large.size(); i++)
            large[i] = char(i % 256);
        WriteText(fScratch + "/icon32.cmap8", large);
        WriteText(fScratch + "/icon16.cmap8", large.substr(0, 256));
        // Run does not change the working directory, so the bare icon names in the definition can
        // be found only if the tool looks in the definition's own folder.
        std::string definition = fScratch + "/program.rsrcdef";
        WriteText(definition,
            "# The resources of the program.\n"
            "BEOS:TYPE         MIMS  2    cstring \"application/x-vnd.Be-elfexecutable\"\n"
            "BEOS:APP_VERSION  APPV  1    zeros 680\n"
            "\n"
            "BEOS:L:STD_ICON   ICON  101  file icon32.cmap8  size 1024\n"
            "BEOS:M:STD_ICON   MICN  101  file \"icon16.cmap8\" size 256   # the mini icon\n");
        return definition;
    }

    std::string fScratch;
    std::string fProgram;
    std::string fOriginal;
};

TEST_F(RsrcToolTest, PacksListsAndExtractsTheProgramResources)
{
    std::string definition = WriteProgramDefinition();
    Result packed = Run({ "pack", fProgram, definition });
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.out, "");
    EXPECT_EQ(packed.err, "");

    // The last column is the size in bytes. The type has 34 characters and cstring adds a NUL,
    // which makes 35. The order is that of the definition.
    Result listed = Run({ "list", fProgram });
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
        "BEOS:TYPE\tMIMS\t2\t35\n"
        "BEOS:APP_VERSION\tAPPV\t1\t680\n"
        "BEOS:L:STD_ICON\tICON\t101\t1024\n"
        "BEOS:M:STD_ICON\tMICN\t101\t256\n");

    std::string out = fScratch + "/large";
    ASSERT_EQ(Run({ "extract", fProgram, "ICON", "101", out }).status, 0);
    EXPECT_EQ(ReadText(out), ReadText(fScratch + "/icon32.cmap8"));
    // "-" as the destination sends the data to standard output, where Run picks it up.
    Result type = Run({ "extract", fProgram, "MIMS", "2", "-" });
    ASSERT_EQ(type.status, 0) << type.err;
    EXPECT_EQ(type.out, std::string("application/x-vnd.Be-elfexecutable") + '\0');
    // The type may also be given as a number: 41 50 50 56 are the character codes of APPV.
    Result version = Run({ "extract", fProgram, "0x41505056", "1", "-" });
    EXPECT_EQ(version.out, std::string(680, '\0'));

    // What the platform reads is what the tool wrote.
    BFile file(fProgram.c_str(), B_READ_ONLY);
    BAppFileInfo info(&file);
    // The edges of a BRect are inclusive, so 0 to 15 is 16 pixels. A row of 16 bytes needs no
    // padding, which is why 256 bytes can be compared in one piece below.
    BBitmap icon(BRect(0, 0, 15, 15), B_CMAP8);
    ASSERT_EQ(info.GetIcon(&icon, B_MINI_ICON), B_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(icon.Bits()), 256),
        ReadText(fScratch + "/icon16.cmap8"));

    // Packing again, as a repeated build step does, gives the same file.
    std::string once = ReadText(fProgram);
    ASSERT_EQ(Run({ "pack", fProgram, definition }).status, 0);
    EXPECT_EQ(ReadText(fProgram), once);
    // The block follows the program's bytes and leaves them untouched, so the packed file begins
    // with the original and strip gets back exactly that.
    EXPECT_EQ(once.compare(0, fOriginal.size(), fOriginal), 0);
    ASSERT_EQ(Run({ "strip", fProgram }).status, 0);
    EXPECT_EQ(ReadText(fProgram), fOriginal);
}

TEST_F(RsrcToolTest, AddKeepsOtherResourcesAndPackReplacesAll)
{
    ASSERT_EQ(Run({ "pack", fProgram, WriteProgramDefinition() }).status, 0);
    std::string more = fScratch + "/more.rsrcdef";
    // The first line reuses type MIMS and id 2, so add replaces that resource in its old position;
    // the note is new and goes to the end. The doubled backslashes reach the tool as escapes for
    // it to resolve: tab, \t, here, ! and \n make 10 bytes, as string adds no NUL.
    WriteText(more,
        "BEOS:TYPE  MIMS  2     cstring \"application/x-vnd.Calventide.BeOS\"\n"
        "\"note with spaces\"  CSTR  -5  string \"tab\\there\\x21\\n\"\n");
    ASSERT_EQ(Run({ "add", fProgram, more }).status, 0);
    Result listed = Run({ "list", fProgram });
    EXPECT_EQ(listed.out,
        "BEOS:TYPE\tMIMS\t2\t34\n"
        "BEOS:APP_VERSION\tAPPV\t1\t680\n"
        "BEOS:L:STD_ICON\tICON\t101\t1024\n"
        "BEOS:M:STD_ICON\tMICN\t101\t256\n"
        "note with spaces\tCSTR\t-5\t10\n");
    // The id begins with a dash and must still be taken as a number, not as an option.
    EXPECT_EQ(Run({ "extract", fProgram, "CSTR", "-5", "-" }).out, "tab\there!\n");

    ASSERT_EQ(Run({ "pack", fProgram, more }).status, 0);
    EXPECT_EQ(Run({ "list", fProgram }).out,
        "BEOS:TYPE\tMIMS\t2\t34\n"
        "note with spaces\tCSTR\t-5\t10\n");
}

// The message is a part of the expected error line, not the whole of it.
struct BadDefinition {
    const char* label;
    const char* text;
    const char* message;
};

TEST_F(RsrcToolTest, BadDefinitionsLeaveTheFileAsItWas)
{
    ASSERT_EQ(Run({ "pack", fProgram, WriteProgramDefinition() }).status, 0);
    // Taken after a successful pack, so the comparisons below also prove that a failed run keeps
    // the resources already there.
    const std::string packed = ReadText(fProgram);
    const BadDefinition cases[] = {
        { "missing data file", "a ICON 1 file nowhere.bin\n", "cannot open the data file" },
        { "size mismatch", "a ICON 1 zeros 10 size 11\n", "10 bytes long, not 11" },
        { "unknown data kind", "a ICON 1 bytes 10\n", "unknown data kind" },
        { "five-character type", "a ICONS 1 zeros 1\n", "the type \"ICONS\"" },
        { "id out of range", "a ICON 4294967296 zeros 1\n", "the id" },
        { "id not a number", "a ICON one zeros 1\n", "the id" },
        { "id with a plus sign", "a ICON +1 zeros 1\n", "the id" },
        { "id with a trailing letter", "a ICON 12a zeros 1\n", "the id" },
        { "type with a letter past f", "a 0x4g 1 zeros 1\n", "the type \"0x4g\"" },
        { "type with nine hex digits", "a 0x123456789 1 zeros 1\n", "the type" },
        { "negative zeros", "a ICON 1 zeros -1\n", "zeros needs a count" },
        { "one hex digit after \\x", "a CSTR 1 string \"\\x4\"\n", "two hex digits" },
        { "a sign after \\x", "a CSTR 1 string \"\\x-1\"\n", "two hex digits" },
        { "missing data", "a ICON 1\n", "expected NAME TYPE ID" },
        { "unclosed quote", "a CSTR 1 string \"open\n", "not closed" },
        { "bad escape", "a CSTR 1 string \"\\q\"\n", "unknown escape" },
        { "words after the data", "a CSTR 1 string x extra\n", "unexpected \"extra\"" },
        { "same type and id twice", "a ICON 1 zeros 1\nb ICON 1 zeros 2\n", ":2: a resource" },
        { "control character in a name", "\"a\\tb\" ICON 1 zeros 1\n", "printable" },
    };
    for (const BadDefinition& c : cases) {
        SCOPED_TRACE(c.label);
        std::string definition = fScratch + "/bad.rsrcdef";
        WriteText(definition, c.text);
        Result result = Run({ "pack", fProgram, definition });
        EXPECT_EQ(result.status, 1);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix: the tool's name, then the definition's path.
        EXPECT_EQ(result.err.rfind("rsrc: " + definition + ":", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(ReadText(fProgram), packed);
        EXPECT_EQ(Run({ "add", fProgram, definition }).status, 1);
        EXPECT_EQ(ReadText(fProgram), packed);
    }
}

struct Failure {
    const char* label;
    std::vector<std::string> arguments;
    int status;
    const char* message;
};

TEST_F(RsrcToolTest, FailuresGiveOneLineAndUsageErrorsTheUsage)
{
    std::string damaged = fScratch + "/damaged";
    ASSERT_EQ(Run({ "pack", fProgram, WriteProgramDefinition() }).status, 0);
    std::string bytes = ReadText(fProgram);
    // Flips one bit near the end of the file, where the block lies. The size stays the same, so
    // the damage shows in the checksum.
    bytes[bytes.size() - 40] ^= 1;
    WriteText(damaged, bytes);
    std::string plain = fScratch + "/plain";
    WriteText(plain, "just text");

    // Status 1 means that the work failed, status 2 that the command line was wrong. The
    // definition used for the damaged file exists and is valid, so that failure can come only from
    // the block.
    const Failure cases[] = {
        { "no block", { "list", plain }, 1, "has no resource block" },
        { "damaged block", { "list", damaged }, 1, "checksum" },
        { "extract from a damaged block", { "extract", damaged, "ICON", "101", "-" }, 1,
            "checksum" },
        { "add onto a damaged block", { "add", damaged, fScratch + "/program.rsrcdef" }, 1,
            "checksum" },
        { "missing file", { "list", fScratch + "/none" }, 1, "cannot open the file" },
        { "no such resource", { "extract", fProgram, "ICON", "102", "-" }, 1,
            "no resource of type ICON and id 102" },
        { "bad type", { "extract", fProgram, "IC", "101", "-" }, 1, "the type \"IC\"" },
        { "missing definition", { "pack", fProgram, fScratch + "/none.rsrcdef" }, 1,
            "cannot read the definition file" },
        { "no command", {}, 2, "Usage:" },
        { "unknown command", { "frobnicate", fProgram }, 2, "Usage:" },
        { "too few arguments", { "extract", fProgram, "ICON" }, 2, "Usage:" },
        { "too many arguments", { "list", fProgram, fProgram }, 2, "Usage:" },
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.label);
        Result result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The usage text is exempt from the one-line rule.
        if (c.status == 1) {
            EXPECT_EQ(result.err.rfind("rsrc: ", 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
    // The failed add must not have rewritten the damaged file.
    EXPECT_EQ(ReadText(damaged), bytes);

    // Help that was asked for is a success and goes to standard output, unlike the usage shown
    // after an error.
    Result help = Run({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("zeros N"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

} // namespace
