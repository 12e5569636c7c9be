// SPDX-License-Identifier: MIT
// Writes the seed corpus of the resource fuzzer into the folder given as argument: file
// images with valid blocks of several shapes and a few damaged ones, so that the fuzzer
// starts from inputs that reach deep into the reader.
#include <cstdio>
#include <string>
#include <vector>

#include "storage/ResourceWriter.h"

using BPrivate::ResourceEntry;
using BPrivate::ResourceWriter;
using Bytes = std::vector<uint8>;

namespace {

// Builds file images in memory and writes seven of them: Image() encodes a list of entries and
// appends the block to a prefix, and Save() puts the result in the folder. The two damaged seeds
// are copies of the finished program image, altered after encoding. main() tries every save even
// after one has failed, then reports the failure in its exit status.
ResourceEntry Entry(uint32 type, int32 id, const char* name, Bytes data)
{
    ResourceEntry entry;
    entry.type = type;
    entry.id = id;
    entry.name = name;
    entry.data = std::move(data);
    return entry;
}

// A block written after `prefix`, the stand-in for the program's own content.
Bytes Image(const Bytes& prefix, const std::vector<ResourceEntry>& entries)
{
    ResourceWriter writer;
    std::string error;
    for (const ResourceEntry& entry : entries) {
        if (writer.Add(entry, &error) != B_OK) {
            fprintf(stderr, "resource_fuzz_seeds: %s\n", error.c_str());
            return prefix;
        }
    }
    Bytes image = prefix;
    // The writer needs the position in the file where the block will start, so it gets the length
    // of the bytes that end up in front of it: 64 for the program image, 0 for an empty prefix.
    Bytes block = writer.Encode(prefix.size());
    image.insert(image.end(), block.begin(), block.end());
    return image;
}

bool Save(const std::string& folder, const char* name, const Bytes& bytes)
{
    std::string path = folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may be written out only at fclose, so a full disk can show here after an
    // fwrite that counted every byte.
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "resource_fuzz_seeds: cannot write %s\n", path.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: resource_fuzz_seeds FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    const char type[] = "application/x-vnd.Be-elfexecutable";
    Bytes elf = { 0x7f, 'E', 'L', 'F', 2, 1, 1, 0 };
    elf.resize(64, 0);
    Bytes large(1024), mini(256);
    for (size_t i = 0; i < large.size(); i++)
        large[i] = uint8(i * 7);
    for (size_t i = 0; i < mini.size(); i++)
        mini[i] = uint8(i);

    Bytes program = Image(elf,
        { Entry(B_MIME_STRING_TYPE, 2, "BEOS:TYPE", Bytes(type, type + sizeof(type))),
            Entry(B_APP_VERSION_TYPE, 1, "BEOS:APP_VERSION", Bytes(680, 0)),
            Entry(B_LARGE_ICON_TYPE, 101, "BEOS:L:STD_ICON", large),
            Entry(B_MINI_ICON_TYPE, 101, "BEOS:M:STD_ICON", mini) });
    Bytes badChecksum = program;
    // One flipped bit, 40 bytes from the end, leaves the length as it was. The index is in range
    // because the prefix alone has 64 bytes.
    badChecksum[badChecksum.size() - 40] ^= 1;
    Bytes cutShort = program;
    // The fuzz target looks for the trailer at a fixed distance from the end, so seven lost bytes
    // put it out of place.
    cutShort.resize(cutShort.size() - 7);

    bool ok = Save(folder, "program.bin", program);
    // Save() stands before `&& ok`, so that an earlier failure does not skip the later files.
    ok = Save(folder, "empty-block.bin", Image({}, {})) && ok;
    ok = Save(folder, "unnamed-empty.bin", Image(elf, { Entry(0, -1, "", {}) })) && ok;
    ok = Save(folder, "small.bin",
             Image({ 'x' },
                 { Entry(B_STRING_TYPE, 1, "a", { '1' }), Entry(B_STRING_TYPE, 2, "b", {}) }))
        && ok;
    ok = Save(folder, "no-block.bin", elf) && ok;
    ok = Save(folder, "bad-checksum.bin", badChecksum) && ok;
    ok = Save(folder, "cut-short.bin", cutShort) && ok;
    return ok ? 0 : 1;
}
