// SPDX-License-Identifier: MIT
// The resource block in an ELF section of its own: found through the section headers of
// either word size and byte order, told from a file of debug information alone, and every
// damaged header reported without a read outside the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "storage/ResourceFile.h"
#include "storage/ResourceWriter.h"

using BPrivate::ResourceEntry;
using BPrivate::ResourceFile;
using BPrivate::ResourceWriter;

namespace {

// Section types as the ELF standard numbers them. SHT_NOBITS marks a section that takes no room in
// the file, which is how a file of split debug information keeps the header of a section whose
// content was removed.
constexpr uint32 kNoBits = 8;
constexpr uint32 kProgBits = 1;

// Encodes a block with one resource, type 'ICON' and id 101. The base offset given to Encode is 0
// because the block is placed inside a section; a block appended to a file is encoded with the
// file's size instead. The function returns a value, so it needs EXPECT_EQ: the ASSERT macros work
// in void functions alone.
std::vector<uint8> Image(const char* name, const std::string& data)
{
    ResourceWriter writer;
    ResourceEntry entry;
    entry.type = 0x49434f4e; // 'ICON'
    entry.id = 101;
    entry.name = name;
    entry.data.assign(data.begin(), data.end());
    std::string error;
    EXPECT_EQ(writer.Add(entry, &error), B_OK) << error;
    return writer.Encode(0);
}

// A minimal ELF file: its header, some code bytes, the resource section's content, the name
// table, and the section table (null, .text, the resource section, .shstrtab).
struct ElfFile {
    bool wide = true;
    bool bigEndian = false;
    std::string sectionName = ".calventide.resources";
    uint32 sectionType = kProgBits;
    std::vector<uint8> content;
    // Changes made after the layout, to damage it.
    long long tableOffsetShift = 0;
    // Added to the offset recorded in the resource section's header. The content itself stays
    // where it was laid out.
    long long sectionOffsetShift = 0;
    // Zero keeps the true count of 4. Another value is stored in a 16-bit field, so it must not
    // exceed 65535.
    uint64 countOverride = 0;

    // Appends the parts in file order and notes where each one starts, then fills in the section
    // table and, last, the header fields that point to it, since the table's offset is known only
    // after everything before it has been placed.
    std::vector<uint8> Bytes() const
    {
        std::vector<uint8> out(wide ? 64 : 52, 0);
        // Writes the low `size` bytes of a value in the file's byte order and grows the buffer
        // when needed. The value 3 in two bytes becomes 03 00 in a little-endian file and 00 03 in
        // a big-endian one.
        auto put = [&](size_t at, uint64 value, size_t size) {
            if (out.size() < at + size)
                out.resize(at + size, 0);
            for (size_t i = 0; i < size; i++)
                out[at + (bigEndian ? size - 1 - i : i)] = uint8(value >> (8 * i));
        };
        // The literal is split because a hex escape takes in every hex digit that follows: in
        // "\x7fELF" the E would become part of the escape.
        memcpy(out.data(),
            "\x7f"
            "ELF",
            4);
        out[4] = wide ? 2 : 1;
        out[5] = bigEndian ? 2 : 1;
        out[6] = 1;
        const std::string code(40, '\x90');
        out.insert(out.end(), code.begin(), code.end());
        const uint64 contentOffset = out.size();
        out.insert(out.end(), content.begin(), content.end());
        // The length 7 is passed because the literal holds NUL bytes and would otherwise end at
        // the first. It puts .text at offset 1 and the resource section's name at 7. With the
        // default name of 21 characters, .shstrtab starts at 8 + 21 = 29; the numbers in the
        // sections array must follow this layout.
        const std::string names
            = std::string("\0.text\0", 7) + sectionName + '\0' + ".shstrtab" + '\0';
        const uint64 namesOffset = out.size();
        out.insert(out.end(), names.begin(), names.end());
        // Rounds up to a multiple of 8, so 161 becomes 168 and 168 stays as it is.
        const uint64 tableOffset = (out.size() + 7) & ~uint64(7);
        out.resize(tableOffset, 0);
        const size_t entrySize = wide ? 64 : 40;
        struct Section {
            uint32 name;
            uint32 type;
            uint64 offset;
            uint64 size;
        } sections[] = {
            { 0, 0, 0, 0 },
            { 1, kProgBits, wide ? 64u : 52u, code.size() },
            { 7, sectionType, uint64(contentOffset + sectionOffsetShift), content.size() },
            { uint32(8 + sectionName.size()), 3, namesOffset, names.size() },
        };
        for (size_t i = 0; i < 4; i++) {
            size_t at = tableOffset + i * entrySize;
            put(at, sections[i].name, 4);
            put(at + 4, sections[i].type, 4);
            // The two word sizes place these fields differently: flags and address before the
            // offset take 8 bytes each in a 64-bit entry and 4 in a 32-bit one.
            put(at + (wide ? 24 : 16), sections[i].offset, wide ? 8 : 4);
            put(at + (wide ? 32 : 20), sections[i].size, wide ? 8 : 4);
            // Writing a zero to the entry's last byte makes the buffer cover the whole entry.
            // Without it the file would end right after the last section's size field.
            put(at + entrySize - 1, 0, 1);
        }
        // A negative shift larger than the offset wraps around, so in a 64-bit file the table
        // seems to start close to 2^64.
        put(wide ? 0x28 : 0x20, uint64(tableOffset + tableOffsetShift), wide ? 8 : 4);
        put(wide ? 0x3a : 0x2e, entrySize, 2);
        put(wide ? 0x3c : 0x30, countOverride ? countOverride : 4, 2);
        // Index of .shstrtab in the sections array; it must change if the sections are reordered.
        put(wide ? 0x3e : 0x32, 3, 2);
        return out;
    }
};

class ResourceElfTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/calventide-elf.XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        fPath = pattern;
    }
    void TearDown() override { unlink(fPath.c_str()); }

    // Loads `bytes` from a file and from memory; both must agree.
    status_t Load(const std::vector<uint8>& bytes, ResourceFile* file)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is loaded by its path.
        std::ofstream(fPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        status_t fromFile = file->Load(fPath.c_str());
        ResourceFile inMemory;
        EXPECT_EQ(inMemory.Parse(bytes.data(), bytes.size()), fromFile);
        EXPECT_EQ(inMemory.ErrorText(), file->ErrorText());
        return fromFile;
    }

    std::string fPath;
};

TEST_F(ResourceElfTest, TheSectionIsFoundInEveryWordSizeAndByteOrder)
{
    for (bool wide : { true, false }) {
        for (bool bigEndian : { false, true }) {
            ElfFile elf;
            elf.wide = wide;
            elf.bigEndian = bigEndian;
            // Only the ELF headers change with the word size and byte order; the block inside is
            // the same in all four rounds.
            elf.content = Image("BEOS:L:STD_ICON", "pixels");
            ResourceFile file;
            ASSERT_EQ(Load(elf.Bytes(), &file), B_OK)
                << wide << bigEndian << ": " << file.ErrorText();
            ASSERT_EQ(file.Entries().size(), 1u);
            const ResourceEntry* icon = file.Find(0x49434f4e, 101);
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(std::string(icon->data.begin(), icon->data.end()), "pixels");
        }
    }
}

// Both blocks hold type 'ICON' with id 101, so the name of the single entry tells which block was
// used and the count shows that the two are not merged.
TEST_F(ResourceElfTest, AnAppendedBlockComesBeforeTheSection)
{
    ElfFile elf;
    elf.content = Image("in the section", "old");
    std::vector<uint8> bytes = elf.Bytes();
    std::vector<uint8> appended = Image("appended", "new");
    // An appended block's offsets count from the start of the file.
    ResourceWriter writer;
    ResourceEntry entry;
    entry.type = 0x49434f4e;
    entry.id = 101;
    entry.name = "appended";
    entry.data = { 'n', 'e', 'w' };
    std::string error;
    ASSERT_EQ(writer.Add(entry, &error), B_OK);
    // Must be encoded before the insertion below, while bytes.size() is still the offset at which
    // the block will start.
    appended = writer.Encode(bytes.size());
    bytes.insert(bytes.end(), appended.begin(), appended.end());
    ResourceFile file;
    ASSERT_EQ(Load(bytes, &file), B_OK) << file.ErrorText();
    ASSERT_EQ(file.Entries().size(), 1u);
    EXPECT_EQ(file.Entries()[0].name, "appended");
}

TEST_F(ResourceElfTest, FilesWithoutTheSectionSayWhy)
{
    struct Case {
        const char* what;
        ElfFile elf;
        status_t status;
        const char* error;
    };
    ElfFile other;
    other.sectionName = ".rodata.other";
    other.content = Image("x", "y");
    ElfFile debugOnly;
    // The content is still written to the file, so this case differs from a good file in the
    // section type alone.
    debugOnly.sectionType = kNoBits;
    debugOnly.content = Image("x", "y");
    ElfFile noTable;
    noTable.content = Image("x", "y");
    noTable.tableOffsetShift = -1000000;
    ElfFile tableOutside;
    tableOutside.content = Image("x", "y");
    tableOutside.tableOffsetShift = 1000000;
    ElfFile sectionOutside;
    sectionOutside.content = Image("x", "y");
    sectionOutside.sectionOffsetShift = 1000000;
    ElfFile tooManySections;
    tooManySections.content = Image("x", "y");
    // 60000 entries of 64 bytes would need 3840000 bytes, far more than the file has, though the
    // count itself fits its field.
    tooManySections.countOverride = 60000;
    ElfFile notAnImage;
    notAnImage.content = { 'n', 'o', 't', ' ', 'a', ' ', 'b', 'l', 'o', 'c', 'k' };

    // Each case copies its ElfFile, so the changes above have to come first.
    Case cases[] = {
        { "another section", other, B_ENTRY_NOT_FOUND, "the file has no resource block" },
        { "debug information only", debugOnly, B_ENTRY_NOT_FOUND, "without its content" },
        { "section table before the file", noTable, B_BAD_DATA, "section headers" },
        { "section table after the file", tableOutside, B_BAD_DATA, "section headers" },
        { "section after the file", sectionOutside, B_BAD_DATA, "lies outside the file" },
        { "more sections than the file holds", tooManySections, B_BAD_DATA, "section headers" },
        { "a section that holds no block", notAnImage, B_BAD_DATA,
            "the section .calventide.resources: the file has no resource block" },
    };
    for (Case& c : cases) {
        ResourceFile file;
        EXPECT_EQ(Load(c.elf.Bytes(), &file), c.status) << c.what << ": " << file.ErrorText();
        EXPECT_NE(file.ErrorText().find(c.error), std::string::npos)
            << c.what << ": " << file.ErrorText();
        EXPECT_TRUE(file.Entries().empty()) << c.what;
    }
}

TEST_F(ResourceElfTest, EveryCutOfTheFileIsReportedNotRead)
{
    ElfFile elf;
    elf.content = Image("BEOS:L:STD_ICON", std::string(300, 'p'));
    // The section table is the last part of the file, so even a cut of one byte leaves it
    // incomplete. The full length is left out of the loop because that file is valid.
    const std::vector<uint8> bytes = elf.Bytes();
    // The file cut at every length: never a crash, never entries from beyond the cut.
    for (size_t length = 0; length < bytes.size(); length++) {
        ResourceFile file;
        status_t status = file.Parse(bytes.data(), length);
        EXPECT_NE(status, B_OK) << length;
        EXPECT_FALSE(file.ErrorText().empty()) << length;
    }
}

} // namespace
