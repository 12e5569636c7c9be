// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "AppFileInfo.h"
#include "Bitmap.h"
#include "File.h"
#include "Resources.h"
#include "storage/ResourceFile.h"
#include "ResourceTestData.h"
#include "storage/ResourceWriter.h"

using BPrivate::ResourceEntry;
using BPrivate::ResourceFile;
using BPrivate::ResourceWriter;
using Bytes = std::vector<uint8>;
using resource_test::Entry;
using resource_test::IconPixels;

namespace {

// Exercises the resource block that ResourceWriter appends to an executable and that ResourceFile,
// BResources and BAppFileInfo read back. The fixture copies /bin/true for each test and keeps its
// original bytes, so tests can show that writing, replacing and removing a block leaves the
// program itself intact. For damaged blocks, helpers patch single fields of a good image at the
// offsets in Layout, and FixChecksum then reseals it where the damage is meant for a later check.
// Each damaged image goes through Load from disk and Parse in memory, which must agree on status
// and message.
Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an
    // empty vector, which is why SetUp checks what it read.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, since an image may be shorter than the file it replaces. The stream is flushed
// and closed when it goes out of scope, so the bytes are there for whoever opens the file next.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The resources an executable of this platform carries, in their usual order.
std::vector<ResourceEntry> ProgramResources()
{
    // The damage cases address the entries below by position: 0 is the type string, 1 the version,
    // 2 the large icon, 3 the mini icon. Reordering them breaks those cases. sizeof counts the
    // closing NUL, so the type string takes 34 + 1 = 35 bytes.
    const char type[] = "application/x-vnd.Be-elfexecutable";
    return {
        Entry(B_MIME_STRING_TYPE, 2, "BEOS:TYPE", Bytes(type, type + sizeof(type))),
        Entry(B_APP_VERSION_TYPE, 1, "BEOS:APP_VERSION", Bytes(680, 0)),
        Entry(B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", IconPixels(32)),
        Entry(B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", IconPixels(16)),
    };
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void. An entry that is refused
// is reported, and the writer comes back without it.
ResourceWriter WriterFor(const std::vector<ResourceEntry>& entries)
{
    ResourceWriter writer;
    std::string error;
    for (const ResourceEntry& entry : entries)
        EXPECT_EQ(writer.Add(entry, &error), B_OK) << error;
    return writer;
}

// Order counts: entries are compared position by position. The size check is fatal so that the
// loop cannot index past the end of expected.
void ExpectSameEntries(
    const std::vector<ResourceEntry>& actual, const std::vector<ResourceEntry>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(actual[i].type, expected[i].type);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].data, expected[i].data);
    }
}

class ResourceBlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/resources_block_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fScratch = pattern;
        fProgram = fScratch + "/program";
        // A real executable, so that the test also shows it still runs with a block.
        std::filesystem::copy_file("/bin/true", fProgram);
        fOriginal = ReadBytes(fProgram);
        ASSERT_FALSE(fOriginal.empty());
    }
    void TearDown() override { std::filesystem::remove_all(fScratch); }

    std::string fScratch;
    std::string fProgram;
    // The program before any block was added. Its length is also the offset at which a block
    // starts.
    Bytes fOriginal;
};

TEST_F(ResourceBlockTest, RoundTripKeepsTheProgramAndItsResources)
{
    std::string error;
    ASSERT_EQ(WriterFor(ProgramResources()).WriteTo(fProgram.c_str(), &error), B_OK) << error;

    Bytes written = ReadBytes(fProgram);
    // Fatal, because std::equal below reads as many bytes from written as fOriginal holds.
    ASSERT_GT(written.size(), fOriginal.size());
    EXPECT_TRUE(std::equal(fOriginal.begin(), fOriginal.end(), written.begin()));
    // std::system returns a wait status, from which the exit code has to be extracted; /bin/true
    // exits with 0.
    EXPECT_EQ(WEXITSTATUS(std::system(fProgram.c_str())), 0);

    ResourceFile file;
    ASSERT_EQ(file.Load(fProgram.c_str()), B_OK) << file.ErrorText();
    EXPECT_EQ(file.ErrorText(), "");
    ExpectSameEntries(file.Entries(), ProgramResources());
    ASSERT_NE(file.Find(B_LARGE_ICON_TYPE, 101), nullptr);
    EXPECT_EQ(file.Find(B_LARGE_ICON_TYPE, 101)->name, "BEOS:L:STD_ICON");
    ASSERT_NE(file.Find(B_MINI_ICON_TYPE, "BEOS:M:STD_ICON"), nullptr);
    // 16 x 16 pixels of one byte each.
    EXPECT_EQ(file.Find(B_MINI_ICON_TYPE, "BEOS:M:STD_ICON")->data.size(), 256u);
    EXPECT_EQ(file.Find(B_LARGE_ICON_TYPE, 102), nullptr);
    // Type and name must both match: this name exists, but on the large icon.
    EXPECT_EQ(file.Find(B_MINI_ICON_TYPE, "BEOS:L:STD_ICON"), nullptr);
    EXPECT_EQ(file.Find(B_MINI_ICON_TYPE, nullptr), nullptr);

    // The in-memory parser sees the same block as the reader of the file on disk.
    ResourceFile image;
    ASSERT_EQ(image.Parse(written.data(), written.size()), B_OK) << image.ErrorText();
    ExpectSameEntries(image.Entries(), ProgramResources());
}

TEST_F(ResourceBlockTest, WritingAgainReplacesTheBlock)
{
    std::string error;
    std::vector<ResourceEntry> large = ProgramResources();
    large.push_back(Entry(FourCC('D', 'A', 'T', 'A'), 7, "big", Bytes(5000, 0xab)));
    ASSERT_EQ(WriterFor(large).WriteTo(fProgram.c_str(), &error), B_OK) << error;

    // A smaller block in place of a larger one leaves nothing of the old one behind.
    std::vector<ResourceEntry> small
        = { Entry(B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", IconPixels(16)) };
    ResourceWriter writer = WriterFor(small);
    ASSERT_EQ(writer.WriteTo(fProgram.c_str(), &error), B_OK) << error;
    Bytes once = ReadBytes(fProgram);
    // Encode takes the offset at which the block will start. The offset does not change the
    // block's length, so 0 will do here.
    EXPECT_EQ(once.size(), fOriginal.size() + writer.Encode(0).size());
    EXPECT_TRUE(std::equal(fOriginal.begin(), fOriginal.end(), once.begin()));
    ResourceFile file;
    ASSERT_EQ(file.Load(fProgram.c_str()), B_OK) << file.ErrorText();
    ExpectSameEntries(file.Entries(), small);

    // Repeating a write, as a repeated build step does, changes nothing.
    ASSERT_EQ(writer.WriteTo(fProgram.c_str(), &error), B_OK) << error;
    EXPECT_EQ(ReadBytes(fProgram), once);

    // Removing the block cuts the file back to its original bytes, and the file object that loaded
    // a block before must now report that there is none.
    ASSERT_EQ(ResourceWriter::RemoveFrom(fProgram.c_str(), &error), B_OK) << error;
    EXPECT_EQ(ReadBytes(fProgram), fOriginal);
    EXPECT_EQ(file.Load(fProgram.c_str()), B_ENTRY_NOT_FOUND);
}

TEST_F(ResourceBlockTest, EmptyBlockHasNoResources)
{
    std::string error;
    // A block without entries is still a block: Load returns B_OK here, not the B_ENTRY_NOT_FOUND
    // of a file that has none.
    ASSERT_EQ(ResourceWriter().WriteTo(fProgram.c_str(), &error), B_OK) << error;
    ResourceFile file;
    ASSERT_EQ(file.Load(fProgram.c_str()), B_OK) << file.ErrorText();
    EXPECT_TRUE(file.Entries().empty());
}

TEST_F(ResourceBlockTest, WriterChecksNamesAndReplacesByTypeAndId)
{
    ResourceWriter writer;
    std::string error;
    EXPECT_EQ(writer.Add(Entry(B_STRING_TYPE, 1, "tab\there", {}), &error), B_BAD_VALUE);
    EXPECT_NE(error, "");
    // One character more than the 255 a name may have.
    EXPECT_EQ(writer.Add(Entry(B_STRING_TYPE, 1, std::string(256, 'n').c_str(), {}), &error),
        B_BAD_VALUE);
    EXPECT_TRUE(writer.Entries().empty());

    ASSERT_EQ(writer.Add(Entry(B_STRING_TYPE, 1, "first", { 1 }), &error), B_OK);
    ASSERT_EQ(writer.Add(Entry(B_STRING_TYPE, 2, "second", { 2 }), &error), B_OK);
    ASSERT_EQ(writer.Add(Entry(B_STRING_TYPE, 1, "again", { 3, 3 }), &error), B_OK);
    // The replacement takes the place of the entry it replaces: id 1 stays ahead of id 2 instead
    // of moving to the end.
    ExpectSameEntries(writer.Entries(),
        { Entry(B_STRING_TYPE, 1, "again", { 3, 3 }), Entry(B_STRING_TYPE, 2, "second", { 2 }) });
}

TEST_F(ResourceBlockTest, WriterStaysWithinWhatTheReaderAccepts)
{
    using namespace BPrivate::ResourceFormat;
    ResourceWriter writer;
    std::string error;
    // Fills the writer with ids 0 to kMaxEntries - 1, so that -1 below is a new entry and is
    // refused, while 0 only replaces one.
    for (uint32 i = 0; i < kMaxEntries; i++)
        ASSERT_EQ(writer.Add(Entry(B_INT32_TYPE, int32(i), "n", { uint8(i) }), &error), B_OK);
    EXPECT_EQ(writer.Add(Entry(B_INT32_TYPE, -1, "n", {}), &error), B_BAD_VALUE);
    EXPECT_NE(error.find("more than 4096 resources"), std::string::npos) << error;
    // Replacing one is still allowed when the block is full.
    EXPECT_EQ(writer.Add(Entry(B_INT32_TYPE, 0, "replaced", {}), &error), B_OK);

    Bytes image = writer.Encode(0);
    ResourceFile file;
    ASSERT_EQ(file.Parse(image.data(), image.size()), B_OK) << file.ErrorText();
    EXPECT_EQ(file.Entries().size(), size_t(kMaxEntries));
    EXPECT_EQ(file.Entries()[0].name, "replaced");

    // Emptied so that the next refusal is due to the length and not to the number of entries.
    writer.Clear();
    // The data alone is as long as a whole block may be, which leaves no room for the header and
    // the entry table.
    EXPECT_EQ(
        writer.Add(Entry(FourCC('R', 'A', 'W', 'T'), 1, "big", Bytes(kMaxBlockLength, 0)), &error),
        B_BAD_VALUE);
    EXPECT_TRUE(writer.Entries().empty());
}

TEST_F(ResourceBlockTest, FilesTooShortForATrailerHaveNoBlock)
{
    // A trailer takes 32 bytes. A file of 31 is one short of it, and one of 32 is just long enough
    // but holds only x's where the magic should be; both count as having no block.
    for (size_t length : { size_t(0), size_t(3), size_t(31), size_t(32) }) {
        SCOPED_TRACE(length);
        WriteBytes(fProgram, Bytes(length, 'x'));
        ResourceFile file;
        EXPECT_EQ(file.Load(fProgram.c_str()), B_ENTRY_NOT_FOUND);
        EXPECT_EQ(file.ErrorText(), "the file has no resource block");
        Bytes image(length, 'x');
        EXPECT_EQ(file.Parse(image.data(), image.size()), B_ENTRY_NOT_FOUND);
    }
    ResourceFile file;
    EXPECT_EQ(file.Load((fScratch + "/missing").c_str()), B_ENTRY_NOT_FOUND);
    // A folder exists but cannot hold a block, so the answer differs from that for a missing file.
    EXPECT_EQ(file.Load(fScratch.c_str()), B_BAD_VALUE);
}

TEST_F(ResourceBlockTest, BResourcesReadsThroughAnOpenFile)
{
    std::string error;
    ASSERT_EQ(WriterFor(ProgramResources()).WriteTo(fProgram.c_str(), &error), B_OK) << error;

    BResources resources;
    EXPECT_EQ(resources.InitCheck(), B_NO_INIT);
    {
        BFile file(fProgram.c_str(), B_READ_ONLY);
        ASSERT_EQ(resources.SetTo(&file), B_OK);
    }
    // The block was read once; the file being closed does not matter.
    size_t size = 0;
    const void* data = resources.LoadResource(B_MIME_STRING_TYPE, 2, &size);
    ASSERT_NE(data, nullptr);
    // 34 characters and the closing NUL, which is what lets the next line compare the data as a C
    // string.
    EXPECT_EQ(size, 35u);
    EXPECT_STREQ(static_cast<const char*>(data), "application/x-vnd.Be-elfexecutable");
    EXPECT_NE(resources.LoadResource(B_APP_VERSION_TYPE, "BEOS:APP_VERSION", &size), nullptr);
    EXPECT_EQ(size, 680u);
    // The type exists but with id 1, not 2. A failed lookup also sets size to 0, so the 680 of the
    // call before does not linger.
    EXPECT_EQ(resources.LoadResource(B_APP_VERSION_TYPE, 2, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(resources.LoadResource(B_LARGE_ICON_TYPE, 101, &size), nullptr);
    EXPECT_EQ(resources.LoadResource(B_LARGE_ICON_TYPE, "BEOS:M:STD_ICON", &size), nullptr);

    // A file that could not be opened reads nothing, and the resources read before go.
    BFile missing((fScratch + "/missing").c_str(), B_READ_ONLY);
    EXPECT_EQ(resources.SetTo(&missing), B_BAD_VALUE);
    EXPECT_EQ(resources.LoadResource(B_LARGE_ICON_TYPE, 101, &size), nullptr);
    EXPECT_EQ(resources.SetTo(nullptr), B_BAD_VALUE);
}

// Offsets into a file image that ends in a block of the program's resources.
struct Layout {
    size_t block;
    // Start of the last 32 bytes. The cases patch the format version at 8, the checksum at 12, and
    // two 64-bit values, the block's offset at 16 and its length at 24.
    size_t trailer;
    // A 16-byte header comes before entries of 24 bytes, so Entry(2) is block + 16 + 48 = block +
    // 64. Within an entry the cases use the type at 0, the name's offset at 8 and length at 12,
    // and the data's offset at 16 and length at 20.
    size_t Entry(int index) const { return block + 16 + 24 * size_t(index); }
};

// Overwrites four bytes in place, lowest first, whatever the byte order of the machine: 0x0102 is
// stored as 02 01 00 00. The image must already reach to at + 4.
void Put32(Bytes& image, size_t at, uint32 value)
{
    for (int i = 0; i < 4; i++)
        image[at + size_t(i)] = uint8(value >> (8 * i));
}

// The low word goes first: 1 << 40 is stored as the words 0 and 0x100.
void Put64(Bytes& image, size_t at, uint64 value)
{
    Put32(image, at, uint32(value));
    Put32(image, at + 4, uint32(value >> 32));
}

uint32 Get32(const Bytes& image, size_t at)
{
    return BPrivate::ResourceFormat::ReadUint32(image.data() + at);
}

// Makes the checksum right again, so that a crafted block reaches the checks behind it.
void FixChecksum(Bytes& image, const Layout& layout)
{
    // The checksum covers the block up to the trailer but not the trailer, so storing it does not
    // alter what it covers, and cases that change only trailer fields need no resealing.
    Put32(image, layout.trailer + 12,
        BPrivate::ResourceFormat::Crc32(
            image.data() + layout.block, layout.trailer - layout.block));
}

// One way to spoil a good image and what must come of it. The message need only occur somewhere in
// the reader's error text.
struct Damage {
    const char* label;
    std::function<void(Bytes&, const Layout&)> apply;
    status_t status;
    const char* message;
    // Whether the trailer still says where the block starts, so a new block can replace it.
    bool replaceable;
};

TEST(ResourceFormat, TheChecksumIsTheStandardCrc32)
{
    // The check value of CRC-32 (IEEE 802.3), whole and in two pieces: blocks written
    // before keep matching their trailers.
    const char text[] = "123456789";
    EXPECT_EQ(BPrivate::ResourceFormat::Crc32(text, 9), 0xcbf43926u);
    // The CRC of the first four characters is passed in as the start value for the other five.
    EXPECT_EQ(
        BPrivate::ResourceFormat::Crc32(text + 4, 5, BPrivate::ResourceFormat::Crc32(text, 4)),
        0xcbf43926u);
    EXPECT_EQ(BPrivate::ResourceFormat::Crc32(text, 0), 0u);
}

TEST_F(ResourceBlockTest, DamagedBlocksAreReportedAndNeverRead)
{
    // The expected messages also fix the order of the checks. A spoilt block magic makes the
    // checksum wrong too, yet it must be reported as the magic, so that is looked at first. Where
    // no trailer is recognised, the file counts as having no block, and a new one can therefore be
    // written.
    const Damage cases[] = {
        { "trailer cut short", [](Bytes& b, const Layout&) { b.resize(b.size() - 10); }, B_BAD_DATA,
            "cut short", false },
        { "trailer cut off", [](Bytes& b, const Layout&) { b.resize(b.size() - 40); },
            B_ENTRY_NOT_FOUND, "no resource block", true },
        { "bytes after the trailer", [](Bytes& b, const Layout&) { b.insert(b.end(), 5, 0); },
            B_BAD_DATA, "followed by 5 stray bytes", false },
        { "bad trailer magic", [](Bytes& b, const Layout& l) { b[l.trailer + 3] ^= 0x20; },
            B_ENTRY_NOT_FOUND, "no resource block", true },
        { "unknown format version", [](Bytes& b, const Layout& l) { Put32(b, l.trailer + 8, 2); },
            B_BAD_DATA, "version 2", false },
        { "absurd block length",
            [](Bytes& b, const Layout& l) { Put64(b, l.trailer + 24, uint64(1) << 40); },
            B_BAD_DATA, "beyond the limit", false },
        { "block length past the start of the file",
            [](Bytes& b, const Layout& l) { Put64(b, l.trailer + 24, l.trailer + 1); }, B_BAD_DATA,
            "does not end where its trailer starts", false },
        { "block offset past the end",
            [](Bytes& b, const Layout& l) { Put64(b, l.trailer + 16, b.size() + 1000); },
            B_BAD_DATA, "does not end where its trailer starts", false },
        { "bad block magic", [](Bytes& b, const Layout& l) { b[l.block] ^= 1; }, B_BAD_DATA,
            "magic", true },
        { "bad checksum", [](Bytes& b, const Layout& l) { b[l.trailer - 1] ^= 0x40; }, B_BAD_DATA,
            "checksum", true },
        { "huge entry count",
            [](Bytes& b, const Layout& l) {
                // The count must be treated as unsigned, since the message is to show 4294967295
                // and not -1.
                Put32(b, l.block + 8, 0xffffffffu);
                FixChecksum(b, l);
            },
            B_BAD_DATA, "claims 4294967295 entries", true },
        { "entry count one past the block",
            [](Bytes& b, const Layout& l) {
                // The first count whose table no longer fits. In a block of 2128 bytes, say, (2128
                // - 16) / 24 = 88 entries would fit, so 89 is written.
                Put32(b, l.block + 8, uint32((l.trailer - l.block - 16) / 24 + 1));
                FixChecksum(b, l);
            },
            B_BAD_DATA, "more than its", true },
        { "reserved field set",
            [](Bytes& b, const Layout& l) {
                Put32(b, l.block + 12, 1);
                FixChecksum(b, l);
            },
            B_BAD_DATA, "reserved", true },
        { "data length past the block",
            [](Bytes& b, const Layout& l) {
                // Entry 2 is the large icon. With this length its data runs past the end of the
                // block wherever it starts.
                Put32(b, l.Entry(2) + 20, 0x7fffffff);
                FixChecksum(b, l);
            },
            B_BAD_DATA, "the data of resource 2", true },
        { "data offset wrapping round",
            [](Bytes& b, const Layout& l) {
                // Added to the mini icon's 256 bytes in 32 bits, this offset wraps round to 0, and
                // the end would seem to lie inside the block. The sum has to be checked without
                // wrapping.
                Put32(b, l.Entry(3) + 16, 0xffffff00u);
                FixChecksum(b, l);
            },
            B_BAD_DATA, "lies outside", true },
        { "name inside the entry table",
            [](Bytes& b, const Layout& l) {
                // Offsets count from the start of the block, so 16 points at the first entry, just
                // behind the header.
                Put32(b, l.Entry(0) + 8, 16);
                FixChecksum(b, l);
            },
            B_BAD_DATA, "the name of resource 0", true },
        { "overlapping data",
            [](Bytes& b, const Layout& l) {
                // Moves the mini icon's data to 8 bytes after the start of the large icon's. Its
                // 256 bytes end within the large icon's 1024, so they stay inside the block and
                // only the overlap is wrong.
                Put32(b, l.Entry(3) + 16, Get32(b, l.Entry(2) + 16) + 8);
                FixChecksum(b, l);
            },
            B_BAD_DATA, "overlaps", true },
        { "name too long",
            [](Bytes& b, const Layout& l) {
                Put32(b, l.Entry(1) + 12, 300);
                FixChecksum(b, l);
            },
            B_BAD_DATA, "longer than 255", true },
        { "control character in a name",
            [](Bytes& b, const Layout& l) {
                // Follows the name's offset from entry 0 and overwrites the first character of the
                // name itself.
                b[l.block + Get32(b, l.Entry(0) + 8)] = '\n';
                FixChecksum(b, l);
            },
            B_BAD_DATA, "control characters", true },
        { "two resources with the same type and id",
            [](Bytes& b, const Layout& l) {
                // Both icons have id 101, so giving the mini icon the large one's type is enough
                // to make a duplicate.
                Put32(b, l.Entry(3), B_LARGE_ICON_TYPE);
                FixChecksum(b, l);
            },
            B_BAD_DATA, "same type 'ICON' and id 101", true },
    };

    // The trailer records where the block starts, so Encode must be given the very offset at which
    // the block is then appended.
    Bytes block = WriterFor(ProgramResources()).Encode(fOriginal.size());
    Bytes good = fOriginal;
    good.insert(good.end(), block.begin(), block.end());
    // These offsets belong to the good image. They still tell where things were after a case has
    // shortened or lengthened its copy.
    const Layout layout = { fOriginal.size(), good.size() - 32 };

    for (const Damage& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each case, so that damage does not add up.
        Bytes image = good;
        c.apply(image, layout);
        WriteBytes(fProgram, image);

        ResourceFile file;
        EXPECT_EQ(file.Load(fProgram.c_str()), c.status);
        EXPECT_NE(file.ErrorText().find(c.message), std::string::npos) << file.ErrorText();
        EXPECT_TRUE(file.Entries().empty());
        ResourceFile parsed;
        EXPECT_EQ(parsed.Parse(image.data(), image.size()), c.status);
        EXPECT_EQ(parsed.ErrorText(), file.ErrorText());

        // The icon cannot be had, and the bitmap keeps every pixel it had.
        BFile program(fProgram.c_str(), B_READ_ONLY);
        BAppFileInfo info(&program);
        // InitCheck does not judge the block: it is B_OK even here, and GetIcon is the call that
        // passes on the reader's status.
        EXPECT_EQ(info.InitCheck(), B_OK);
        BBitmap icon(BRect(0, 0, 31, 31), B_CMAP8);
        memset(icon.Bits(), 0x5a, size_t(icon.BitsLength()));
        EXPECT_EQ(info.GetIcon(&icon, B_LARGE_ICON), c.status);
        EXPECT_EQ(Bytes(static_cast<uint8*>(icon.Bits()),
                      static_cast<uint8*>(icon.Bits()) + icon.BitsLength()),
            Bytes(size_t(icon.BitsLength()), 0x5a));

        // Writing a new block works when the trailer still tells where the old one
        // starts; otherwise the file is left exactly as it is.
        std::string error;
        ResourceWriter writer = WriterFor(ProgramResources());
        if (c.replaceable) {
            EXPECT_EQ(writer.WriteTo(fProgram.c_str(), &error), B_OK) << error;
            // Loading again with the same object also shows that an earlier failure does not stick
            // to it.
            EXPECT_EQ(file.Load(fProgram.c_str()), B_OK) << file.ErrorText();
            ExpectSameEntries(file.Entries(), ProgramResources());
        } else {
            EXPECT_EQ(writer.WriteTo(fProgram.c_str(), &error), B_BAD_DATA);
            EXPECT_NE(error.find("left as it is"), std::string::npos) << error;
            EXPECT_EQ(ReadBytes(fProgram), image);
        }
    }
}

} // namespace
