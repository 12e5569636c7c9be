// SPDX-License-Identifier: MIT
#include "Definition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

using BPrivate::ResourceEntry;
using namespace BPrivate::ResourceFormat;

// Turns a definition text into resource entries in memory. ReadDefinition takes the file line by
// line, Tokenize splits a line and decodes its escapes, and ParseResource checks the words from
// left to right and gathers the data, through ReadDataFile if it lies in a file of its own. The
// first problem ends the reading: the helpers give a bare message, and ReadDefinition puts the
// path and line number in front. After a failure the caller's vector still holds the entries of
// the earlier lines, so callers must check the result before using it.
const char* const kDefinitionSyntax
    = R"(A definition file lists one resource per line; '#' starts a comment:

    NAME  TYPE  ID  DATA  [size N]

  NAME   the resource's name; quote it if it holds spaces or '#'
  TYPE   four characters, such as ICON, or 0x and up to eight hex digits
  ID     a decimal number, negative ones included
  DATA   one of
           file PATH        the bytes of that file; a relative PATH is taken
                            from the folder of the definition file
           string "TEXT"    the bytes of TEXT, without a terminating zero
           cstring "TEXT"   the bytes of TEXT and a terminating zero
           zeros N          N zero bytes
  size N makes the command fail unless the data is exactly N bytes long.
  Quoted text may use the escapes \\ \" \n \t \0 and \xHH.

Example:
    BEOS:TYPE         MIMS  2    cstring "application/x-vnd.Be-elfexecutable"
    BEOS:APP_VERSION  APPV  1    zeros 680
    BEOS:L:STD_ICON   ICON  101  file icon32.cmap8  size 1024
)";

namespace {

// `text` holds the characters after escapes are decoded, without the quotes. `quoted` keeps what
// decoding loses, so that ParseResource can tell the keyword size from the text "size".
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted strings, up to a comment.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // std::getline removes only the newline, so a carriage return counts as a blank; otherwise
        // the last word of a CRLF line would end in one.
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        // Only a '#' at the start of a word begins a comment: `a #b` gives one token, but `a#b` is
        // a single word that keeps its '#'. A quote inside a bare word is likewise plain text.
        if (c == '#')
            break;
        Token token;
        if (c != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                token.text.push_back(line[i++]);
            tokens->push_back(std::move(token));
            continue;
        }
        token.quoted = true;
        i++;
        // Each pass takes one character or one escape. `""` leaves at once and still yields a
        // token, with empty text, which is how a line can ask for empty data.
        for (;;) {
            if (i >= line.size()) {
                *error = "the quoted text is not closed";
                return false;
            }
            c = line[i++];
            if (c == '"')
                break;
            if (c != '\\') {
                token.text.push_back(c);
                continue;
            }
            if (i >= line.size()) {
                *error = "a backslash ends the line";
                return false;
            }
            c = line[i++];
            switch (c) {
            case '\\':
            case '"':
                token.text.push_back(c);
                break;
            case 'n':
                token.text.push_back('\n');
                break;
            case 't':
                token.text.push_back('\t');
                break;
            // The zero becomes part of the text, since std::string keeps its own length. Only one
            // digit is taken: `\012` gives a zero byte followed by the characters 1 and 2.
            case '0':
                token.text.push_back('\0');
                break;
            case 'x': {
                uint8 byte = 0;
                // `i` already stands after the x. The length test comes first because substr would
                // quietly return a single digit at the end of the line. For `\x41` the two digits
                // give the byte 0x41, and `i` then moves past them.
                if (i + 2 > line.size()
                    || !ParseNumber(std::string_view(line).substr(i, 2), 16, &byte)) {
                    *error = "\\x needs two hex digits";
                    return false;
                }
                token.text.push_back(char(byte));
                i += 2;
                break;
            }
            default:
                *error = std::string("unknown escape \\") + c;
                return false;
            }
        }
        tokens->push_back(std::move(token));
    }
    return true;
}

// Both bounds are inclusive, and `value` is written only on success. Callers pass 0 as `low` to
// turn away negative counts.
bool ParseInteger(const std::string& text, long long low, long long high, long long* value)
{
    long long result = 0;
    if (!ParseNumber(text, 10, &result) || result < low || result > high)
        return false;
    *value = result;
    return true;
}

bool ReadDataFile(const std::string& path, std::vector<uint8>* data, std::string* error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open the data file " + path + ": " + strerror(errno);
        return false;
    }
    struct stat info;
    // From here on `ok` carries the result instead of an early return, so that failures also reach
    // the close below.
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        *error = "cannot examine the data file " + path + ": " + strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *error = "the data file " + path + " is not a regular file";
        ok = false;
    } else if (uint64(info.st_size) > kMaxBlockLength) {
        *error = "the data file " + path + " is larger than the block's limit of "
            + std::to_string(kMaxBlockLength) + " bytes";
        ok = false;
    }
    if (ok) {
        // The size seen by fstat fixes how much is read, and it was checked against the limit
        // before this allocation. Bytes appended to the file in the meantime are left out.
        data->resize(size_t(info.st_size));
        size_t done = 0;
        while (done < data->size()) {
            ssize_t n = read(fd, data->data() + done, data->size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 bytes means the file ended before the expected size. errno says nothing
            // about that case, hence the separate message.
            if (n <= 0) {
                *error = "cannot read the data file " + path + ": "
                    + (n < 0 ? strerror(errno) : "it became shorter while it was read");
                ok = false;
                break;
            }
            done += size_t(n);
        }
    }
    close(fd);
    return ok;
}

// Gives the folder that relative data paths start from: "res/app.def" gives "res", "app.def" gives
// "." and "/app.def" gives "/", where cutting at the slash would leave an empty string.
std::string Directory(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Turns the words of one line into a resource.
bool ParseResource(const std::vector<Token>& tokens, const std::string& baseDirectory,
    ResourceEntry* entry, std::string* error)
{
    // The fixed indexes 0 to 4 below rely on this check.
    if (tokens.size() < 5) {
        *error = "expected NAME TYPE ID followed by file, string, cstring or zeros and its value";
        return false;
    }
    entry->name = tokens[0].text;
    if (entry->name.empty() || !IsValidName(entry->name)) {
        *error
            = "the name must be 1 to " + std::to_string(kMaxNameLength) + " printable characters";
        return false;
    }
    if (!TypeFromString(tokens[1].text, &entry->type)) {
        *error = "the type \"" + tokens[1].text
            + "\" is neither four characters nor 0x and up to eight hex digits";
        return false;
    }
    if (!ParseNumber(tokens[2].text, 10, &entry->id)) {
        *error = "the id \"" + tokens[2].text + "\" is not a 32-bit decimal number";
        return false;
    }
    long long number;

    const std::string& kind = tokens[3].text;
    const std::string& value = tokens[4].text;
    if (kind == "file") {
        // An empty path is passed on as it is, so that opening it fails, instead of becoming the
        // base folder itself. The test for empty also guards value[0].
        std::string path = value.empty() || value[0] == '/' ? value : baseDirectory + "/" + value;
        if (!ReadDataFile(path, &entry->data, error))
            return false;
    } else if (kind == "string" || kind == "cstring") {
        // Copies by length, so zero bytes inside the text survive: "a\0b" gives 3 bytes as string
        // and 4 as cstring.
        entry->data.assign(value.begin(), value.end());
        if (kind == "cstring")
            entry->data.push_back(0);
    } else if (kind == "zeros") {
        if (!ParseInteger(value, 0, (long long)kMaxBlockLength, &number)) {
            *error = "zeros needs a count from 0 to " + std::to_string(kMaxBlockLength);
            return false;
        }
        entry->data.assign(size_t(number), 0);
    } else {
        *error = "unknown data kind \"" + kind + "\" (use file, string, cstring or zeros)";
        return false;
    }

    // `next` is the index of the first word not used yet. A size clause moves it from 5 to 7, and
    // any word still left there is an error.
    size_t next = 5;
    if (next < tokens.size() && tokens[next].text == "size" && !tokens[next].quoted) {
        if (next + 1 >= tokens.size()
            || !ParseInteger(tokens[next + 1].text, 0, (long long)kMaxBlockLength, &number)) {
            *error = "size needs a byte count";
            return false;
        }
        // The size is a check and never pads or cuts the data: `zeros 680 size 681` fails.
        if (entry->data.size() != uint64(number)) {
            *error = "the data of " + entry->name + " is " + std::to_string(entry->data.size())
                + " bytes long, not " + std::to_string(number);
            return false;
        }
        next += 2;
    }
    if (next < tokens.size()) {
        *error = "unexpected \"" + tokens[next].text + "\" after the data";
        return false;
    }
    return true;
}

} // namespace

bool ReadDefinition(
    const std::string& path, std::vector<ResourceEntry>* entries, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the definition file: " + strerror(errno);
        return false;
    }
    std::string baseDirectory = Directory(path);
    std::set<std::pair<uint32, int32>> seen;
    std::string line;
    // The counter also advances on blank and comment lines, so the number in a message matches
    // what an editor shows.
    for (int lineNumber = 1; std::getline(in, line); lineNumber++) {
        std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        std::vector<Token> tokens;
        std::string problem;
        if (!Tokenize(line, &tokens, &problem)) {
            *error = where + problem;
            return false;
        }
        if (tokens.empty())
            continue;
        ResourceEntry entry;
        if (!ParseResource(tokens, baseDirectory, &entry, &problem)) {
            *error = where + problem;
            return false;
        }
        // The name is not part of the key: two lines with the same type and id clash even if their
        // names differ.
        if (!seen.insert({ entry.type, entry.id }).second) {
            *error = where + "a resource of type " + TypeToString(entry.type) + " and id "
                + std::to_string(entry.id) + " is already defined";
            return false;
        }
        entries->push_back(std::move(entry));
    }
    // getline ends the loop both at the end of the file and on a read error. Without this test a
    // partly read definition would pass as complete.
    if (in.bad()) {
        *error = path + ": cannot read the definition file: " + strerror(errno);
        return false;
    }
    return true;
}
