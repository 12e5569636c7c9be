// SPDX-License-Identifier: MIT
// rsrc: lists, extracts and writes the resource block that a file carries, and makes the
// image that the build links into the program's ELF section.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Definition.h"
#include "storage/ResourceFile.h"
#include "storage/ResourceWriter.h"

using BPrivate::ResourceEntry;
using BPrivate::ResourceFile;
using BPrivate::ResourceWriter;
using namespace BPrivate::ResourceFormat;

namespace {

// Runs one command per call: main picks a function by command name and argument count, and its
// return value becomes the exit status. List and Extract load a ResourceFile and read entries from
// it. Pack and Image take entries from ReadDefinition, collect them in a ResourceWriter and load
// the result again as a check. Errors go through Fail to standard error, which keeps standard
// output for listings and extracted data.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage = R"(Usage:
  rsrc list FILE                   one line per resource: name, type, id, size
                                   (separated by tabs)
  rsrc extract FILE TYPE ID OUT    write the data of one resource to OUT ("-" for
                                   standard output)
  rsrc pack FILE DEFINITION        replace FILE's resources with those DEFINITION lists
  rsrc add FILE DEFINITION         add those resources to FILE's, replacing any of the
                                   same type and id
  rsrc strip FILE                  remove FILE's resource block
  rsrc image OUT DEFINITION        write the resources DEFINITION lists as a block
                                   image of their own, which a build links into an
                                   ELF section named .calventide.resources
  rsrc --help                      show this text

pack and add write the block at the end of FILE, after its own content, which stays as
it is; writing again replaces the old block. list and extract read that block or, in a
file without one, the block in its .calventide.resources section. Exit status: 0 on success, 1 on failure, 2 for a
wrong command line.

)";

// Returns the exit status so that a caller can report and leave in one statement.
int Fail(const std::string& message)
{
    fprintf(stderr, "rsrc: %s\n", message.c_str());
    return kExitFailure;
}

int Usage()
{
    fputs(kUsage, stderr);
    return kExitUsage;
}

// write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4 with
// 6 left. Empty data makes no call and succeeds. On failure errno is left for the caller, who must
// save it before any other call.
bool WriteAll(int fd, const std::vector<uint8>& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += size_t(n);
    }
    return true;
}

int List(const char* path)
{
    ResourceFile file;
    if (file.Load(path) != B_OK)
        return Fail(std::string(path) + ": " + file.ErrorText());
    for (const ResourceEntry& entry : file.Entries()) {
        printf("%s\t%s\t%d\t%zu\n", entry.name.c_str(), TypeToString(entry.type).c_str(),
            int(entry.id), entry.data.size());
    }
    // printf only fills a buffer, so a full disk may not show until the flush; ferror catches
    // failures from earlier writes. Without this a cut-off list would still exit with 0.
    if (fflush(stdout) != 0 || ferror(stdout))
        return Fail(std::string("cannot write the list: ") + strerror(errno));
    return 0;
}

int Extract(const char* path, const char* typeText, const char* idText, const char* out)
{
    uint32 type;
    if (!TypeFromString(typeText, &type)) {
        return Fail(std::string("the type \"") + typeText
            + "\" is neither four characters nor 0x and up to eight hex digits");
    }
    int32 id = 0;
    if (!ParseNumber(idText, 10, &id))
        return Fail(std::string("the id \"") + idText + "\" is not a 32-bit decimal number");

    ResourceFile file;
    if (file.Load(path) != B_OK)
        return Fail(std::string(path) + ": " + file.ErrorText());
    // The lookup comes before the output is opened, because O_TRUNC empties an existing file. A
    // wrong type or id therefore leaves OUT as it was.
    const ResourceEntry* entry = file.Find(type, int32(id));
    if (!entry) {
        return Fail(std::string(path) + ": no resource of type " + TypeToString(type) + " and id "
            + std::to_string(id));
    }

    bool toStandardOutput = strcmp(out, "-") == 0;
    int fd = toStandardOutput ? STDOUT_FILENO
                              : open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(std::string(out) + ": cannot create the file: " + strerror(errno));
    bool written = WriteAll(fd, entry->data);
    // Saved at once, since close may change errno. The value is used only if the write failed.
    int error = errno;
    // Standard output is not opened here and so not closed. A close error counts only after a good
    // write, so that the first cause is the one reported.
    if (!toStandardOutput && close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        return Fail(std::string(out) + ": cannot write the data: " + strerror(error));
    return 0;
}

// Writes the block and reads it back, so that a build never goes on with a block that
// the platform could not read.
int Write(const char* path, const ResourceWriter& writer)
{
    std::string error;
    if (writer.WriteTo(path, &error) != B_OK)
        return Fail(std::string(path) + ": " + error);
    ResourceFile check;
    // Comparing the counts also catches a block that loads but holds fewer or more entries than
    // the writer was given.
    if (check.Load(path) != B_OK || check.Entries().size() != writer.Entries().size())
        return Fail(
            std::string(path) + ": the block written cannot be read back: " + check.ErrorText());
    return 0;
}

// `keepExisting` is what separates add from pack: with false, the resources already in the file
// are not loaded and only those of the definition are written.
int Pack(const char* path, const char* definition, bool keepExisting)
{
    // Everything is read and checked before the file is touched, so that a bad definition
    // or a missing data file leaves the file exactly as it was.
    std::vector<ResourceEntry> entries;
    std::string error;
    if (!ReadDefinition(definition, &entries, &error))
        return Fail(error);

    ResourceWriter writer;
    if (keepExisting) {
        ResourceFile existing;
        status_t status = existing.Load(path);
        // B_ENTRY_NOT_FOUND means there is nothing to keep, and add goes on with the definition
        // alone. Other errors must stop here, or the write would drop resources that could not be
        // read.
        if (status != B_OK && status != B_ENTRY_NOT_FOUND)
            return Fail(std::string(path) + ": " + existing.ErrorText());
        // Existing entries go in before the new ones, so that for the same type and id, say ICON
        // 101 in both, the definition's entry is the later one.
        for (const ResourceEntry& entry : existing.Entries()) {
            if (writer.Add(entry, &error) != B_OK)
                return Fail(std::string(path) + ": " + error);
        }
    }
    for (ResourceEntry& entry : entries) {
        if (writer.Add(std::move(entry), &error) != B_OK)
            return Fail(std::string(definition) + ": " + error);
    }
    return Write(path, writer);
}

// Writes the block image alone, through a temporary file renamed into place, so that a
// build that is stopped never leaves a half-written image behind. The image is read back
// before it replaces the old one.
int Image(const char* out, const char* definition)
{
    std::vector<ResourceEntry> entries;
    std::string error;
    if (!ReadDefinition(definition, &entries, &error))
        return Fail(error);
    ResourceWriter writer;
    for (ResourceEntry& entry : entries) {
        if (writer.Add(std::move(entry), &error) != B_OK)
            return Fail(std::string(definition) + ": " + error);
    }
    std::vector<uint8> image = writer.Encode(0);
    ResourceFile check;
    if (check.Parse(image.data(), image.size()) != B_OK)
        return Fail(std::string(out) + ": the image cannot be read back: " + check.ErrorText());
    // The temporary name lies in the same folder as `out`, which keeps the rename within one file
    // system, where it replaces the old image in a single step.
    std::string temporary = std::string(out) + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(temporary + ": cannot create the file: " + strerror(errno));
    bool written = WriteAll(fd, image);
    int failure = errno;
    if (close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    // rename runs only if both write and close succeeded. `failure` then holds the errno of
    // whichever step failed, and it is taken before unlink, which could overwrite it.
    if (!written || rename(temporary.c_str(), out) != 0) {
        if (written)
            failure = errno;
        unlink(temporary.c_str());
        return Fail(std::string(out) + ": cannot write the image: " + strerror(failure));
    }
    return 0;
}

int Strip(const char* path)
{
    std::string error;
    if (ResourceWriter::RemoveFrom(path, &error) != B_OK)
        return Fail(std::string(path) + ": " + error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // argc counts the program name too, so `rsrc extract FILE TYPE ID OUT` is 6.
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    if ((command == "--help" || command == "-h" || command == "help") && argc == 2) {
        fputs(kUsage, stdout);
        fputs(kDefinitionSyntax, stdout);
        return 0;
    }
    if (command == "list" && argc == 3)
        return List(argv[2]);
    if (command == "extract" && argc == 6)
        return Extract(argv[2], argv[3], argv[4], argv[5]);
    if (command == "pack" && argc == 4)
        return Pack(argv[2], argv[3], false);
    if (command == "add" && argc == 4)
        return Pack(argv[2], argv[3], true);
    if (command == "image" && argc == 4)
        return Image(argv[2], argv[3]);
    if (command == "strip" && argc == 3)
        return Strip(argv[2]);
    // Reached by unknown commands and by known ones with the wrong number of arguments: `rsrc
    // list` without FILE has argc 2, matches nothing above and exits with 2.
    return Usage();
}
