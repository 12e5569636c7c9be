// SPDX-License-Identifier: MIT
// Fuzz target for the resource block reader: the input is a whole file image.
//
// Whatever the input, the reader must either fail with a reason or give entries that the
// writer accepts as they are and that read back identically once written again. Each
// input is tried a second time with its checksum made right, so that mutations reach the
// checks behind the checksum instead of all stopping there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/ResourceFile.h"
#include "storage/ResourceWriter.h"

using BPrivate::ResourceEntry;
using BPrivate::ResourceFile;
using BPrivate::ResourceWriter;
using namespace BPrivate::ResourceFormat;

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail)
{
    fprintf(stderr, "resource fuzzer: %s: %s\n", what, detail.c_str());
    abort();
}

void Check(const uint8_t* data, size_t size)
{
    ResourceFile file;
    status_t status = file.Parse(data, size);
    if (status != B_OK) {
        if (file.ErrorText().empty())
            Broken("a failure without a reason", std::to_string(status));
        if (!file.Entries().empty())
            Broken("a failure that kept entries", file.ErrorText());
        return;
    }

    ResourceWriter writer;
    std::string error;
    for (const ResourceEntry& entry : file.Entries()) {
        if (writer.Add(entry, &error) != B_OK)
            Broken("the writer refuses what the reader accepted", error);
    }
    std::vector<uint8> image = writer.Encode(0);
    ResourceFile again;
    if (again.Parse(image.data(), image.size()) != B_OK)
        Broken("a written block does not read back", again.ErrorText());
    const auto& a = file.Entries();
    const auto& b = again.Entries();
    if (a.size() != b.size())
        Broken(
            "the entry count changed", std::to_string(a.size()) + " " + std::to_string(b.size()));
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].name != b[i].name
            || a[i].data != b[i].data) {
            Broken("an entry changed", std::to_string(i));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Check(data, size);

    if (size < kTrailerSize)
        return 0;
    const uint8_t* trailer = data + size - kTrailerSize;
    uint64 offset = ReadUint64(trailer + 16);
    uint64 length = ReadUint64(trailer + 24);
    if (memcmp(trailer, kTrailerMagic, sizeof(kTrailerMagic)) != 0 || length > kMaxBlockLength
        || offset > size - kTrailerSize || length != size - kTrailerSize - offset) {
        return 0;
    }
    std::vector<uint8_t> fixed(data, data + size);
    uint32 checksum = Crc32(fixed.data() + offset, size_t(length));
    for (int i = 0; i < 4; i++)
        fixed[size - kTrailerSize + 12 + size_t(i)] = uint8_t(checksum >> (8 * i));
    Check(fixed.data(), fixed.size());
    return 0;
}
