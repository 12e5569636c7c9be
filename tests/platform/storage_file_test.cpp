// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "File.h"

namespace {

// Gives each test an empty folder of its own, removed with all its content afterwards. The helpers
// take names relative to that folder.
class FileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/file_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fScratch = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(fScratch); }

    std::string PathOf(const char* name) const { return fScratch + "/" + name; }

    void WriteText(const char* name, const std::string& text) const
    {
        std::ofstream(PathOf(name), std::ios::binary) << text;
    }

    std::string ReadText(const char* name) const
    {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string fScratch;
};

TEST_F(FileTest, OpensAFileForReadingThroughItsDescriptor)
{
    WriteText("f", "0123456789");
    BFile file(PathOf("f").c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    char buffer[16] = {};
    // The buffer is larger than the file, so a result of 10 shows both that reading starts at the
    // beginning and that nothing follows the text.
    EXPECT_EQ(read(file._FileDescriptor(), buffer, sizeof(buffer)), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // F_GETFL also returns status flags, so the access mode has to be masked out before comparing.
    EXPECT_EQ(fcntl(file._FileDescriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
}

struct OpenFailure {
    const char* label;
    std::string path;
    uint32 mode;
    status_t status;
};

TEST_F(FileTest, OpenFailuresMapToStatusCodes)
{
    WriteText("plain", "x");
    // Nobody ever writes to the pipe: opening it must not wait for a writer.
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0600), 0);
    const OpenFailure cases[] = {
        { "missing file", PathOf("missing"), B_READ_ONLY, B_ENTRY_NOT_FOUND },
        { "missing folder", PathOf("no/such"), B_READ_ONLY, B_ENTRY_NOT_FOUND },
        { "file used as a folder", PathOf("plain/x"), B_READ_ONLY, B_NOT_A_DIRECTORY },
        { "directory", fScratch, B_READ_ONLY, B_IS_A_DIRECTORY },
        { "a pipe", PathOf("pipe"), B_READ_ONLY, B_BAD_TYPE },
        { "a device", "/dev/null", B_READ_ONLY, B_BAD_TYPE },
        { "a mode other than reading", PathOf("plain"), 1, B_BAD_VALUE },
        { "empty path", "", B_READ_ONLY, B_BAD_VALUE },
    };
    // The same two rules hold for each case: the constructor's failure is kept for InitCheck, and
    // no descriptor stays behind.
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.label);
        BFile file(c.path.c_str(), c.mode);
        EXPECT_EQ(file.InitCheck(), c.status);
        EXPECT_EQ(file._FileDescriptor(), -1);
    }
    // Starts from a file that opens, so the failed SetTo is also seen to let go of the previous
    // descriptor.
    BFile file(PathOf("plain").c_str(), B_READ_ONLY);
    EXPECT_EQ(file.SetTo(nullptr, B_READ_ONLY), B_BAD_VALUE);
    EXPECT_EQ(file._FileDescriptor(), -1);
}

TEST_F(FileTest, DescriptorIsCloseOnExecAndClosedWithTheObject)
{
    WriteText("f", "x");
    // Declared outside the inner block so that the number can still be tested once the object is
    // gone.
    int fd;
    {
        BFile file(PathOf("f").c_str(), B_READ_ONLY);
        ASSERT_EQ(file.InitCheck(), B_OK);
        fd = file._FileDescriptor();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    // fcntl fails with -1 on a closed descriptor. Nothing may be opened between the close and this
    // check, because the system hands out the lowest free number again.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);

    BFile file(PathOf("f").c_str(), B_READ_ONLY);
    fd = file._FileDescriptor();
    // Here the object lives on, so the close comes from Unset and not from the destructor.
    file.Unset();
    EXPECT_EQ(file.InitCheck(), B_NO_INIT);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

} // namespace
