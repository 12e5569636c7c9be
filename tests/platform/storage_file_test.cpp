#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "File.h"

namespace {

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

TEST_F(FileTest, ReadOnlyFileReadsAndRefusesWrites)
{
    WriteText("f", "0123456789");
    BFile file(PathOf("f").c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_TRUE(file.IsReadable());
    EXPECT_FALSE(file.IsWritable());

    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // ReadAt leaves the current position alone.
    EXPECT_EQ(file.ReadAt(8, buffer, sizeof(buffer)), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);

    off_t size = -1;
    EXPECT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(file.Write("x", 1), B_NOT_ALLOWED);
    EXPECT_EQ(ReadText("f"), "0123456789");
}

TEST_F(FileTest, OpenModesCreateEraseAppendAndRefuse)
{
    std::string path = PathOf("g");
    {
        BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_EQ(file.Write("hello", 5), 5);
        EXPECT_EQ(file.Read(nullptr, 0), B_NOT_ALLOWED);
    }
    EXPECT_EQ(ReadText("g"), "hello");
    {
        BFile file(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_EQ(file.Write(" world", 6), 6);
    }
    EXPECT_EQ(ReadText("g"), "hello world");
    {
        BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        EXPECT_EQ(file.InitCheck(), B_FILE_EXISTS);
    }
    EXPECT_EQ(ReadText("g"), "hello world");
    {
        BFile file(path.c_str(), B_READ_WRITE | B_ERASE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        off_t size = -1;
        EXPECT_EQ(file.GetSize(&size), B_OK);
        EXPECT_EQ(size, 0);
    }
    BFile fresh(PathOf("h").c_str(), B_READ_WRITE | B_FAIL_IF_EXISTS);
    EXPECT_EQ(fresh.InitCheck(), B_OK);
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
    const OpenFailure cases[] = {
        { "missing file", PathOf("missing"), B_READ_ONLY, B_ENTRY_NOT_FOUND },
        { "missing folder", PathOf("no/such"), B_WRITE_ONLY | B_CREATE_FILE, B_ENTRY_NOT_FOUND },
        { "file used as a folder", PathOf("plain/x"), B_READ_ONLY, B_NOT_A_DIRECTORY },
        { "directory read", fScratch, B_READ_ONLY, B_IS_A_DIRECTORY },
        { "directory written", fScratch, B_READ_WRITE, B_IS_A_DIRECTORY },
        { "no such access mode", PathOf("plain"), 3, B_BAD_VALUE },
        { "empty path", "", B_READ_ONLY, B_BAD_VALUE },
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.label);
        BFile file(c.path.c_str(), c.mode);
        EXPECT_EQ(file.InitCheck(), c.status);
        EXPECT_EQ(file._FileDescriptor(), -1);
        char byte;
        EXPECT_EQ(file.Read(&byte, 1), B_NO_INIT);
    }
    BFile file;
    EXPECT_EQ(file.SetTo(nullptr, B_READ_ONLY), B_BAD_VALUE);
}

TEST_F(FileTest, DescriptorIsCloseOnExecAndClosedWithTheObject)
{
    WriteText("f", "x");
    int fd;
    {
        BFile file(PathOf("f").c_str(), B_READ_ONLY);
        ASSERT_EQ(file.InitCheck(), B_OK);
        fd = file._FileDescriptor();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);

    BFile file(PathOf("f").c_str(), B_READ_ONLY);
    fd = file._FileDescriptor();
    file.Unset();
    EXPECT_EQ(file.InitCheck(), B_NO_INIT);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

} // namespace
