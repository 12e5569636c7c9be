// SPDX-License-Identifier: MIT
#include "Path.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ErrnoStatus.h"

namespace {

// Collapses runs of slashes and drops a trailing slash, except that of the root itself.
std::string Tidy(const std::string& path)
{
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        // A slash is skipped when the result already ends in one, so "/a//b/" is built as "/a/b/"
        // and loses its last slash below, giving "/a/b".
        if (c == '/' && !result.empty() && result.back() == '/')
            continue;
        result.push_back(c);
    }
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

// Resolves ".", ".." and symbolic links through the file system. The last component need
// not exist, but the directory that holds it must.
status_t Normalize(std::string* path)
{
    char resolved[PATH_MAX];
    if (realpath(path->c_str(), resolved)) {
        *path = resolved;
        return B_OK;
    }
    // ENOENT alone leads on to the second attempt, since a missing last component is allowed; a
    // loop of links or a denied directory is reported at once.
    if (errno != ENOENT)
        return BPrivate::StatusForErrno(errno);
    size_t slash = path->rfind('/');
    std::string leaf = path->substr(slash + 1);
    // "." and ".." name no new entry that could be joined to the parent's path, so a failed lookup
    // that ends in one of them stays an error.
    if (leaf == "." || leaf == "..")
        return B_ENTRY_NOT_FOUND;
    std::string parent = slash == 0 ? "/" : path->substr(0, slash);
    if (!realpath(parent.c_str(), resolved))
        return BPrivate::StatusForErrno(errno);
    std::string result = resolved;
    // Only a parent that resolves to the root already ends in a slash: for "/new" the parent is
    // "/" and the result "/new", not "//new".
    if (result.back() != '/')
        result += '/';
    *path = result + leaf;
    return B_OK;
}

} // namespace

BPath::BPath()
    : fStatus(B_NO_INIT)
{
}

BPath::BPath(const char* path, const char* leaf, bool normalize)
    : fStatus(B_NO_INIT)
{
    SetTo(path, leaf, normalize);
}

BPath::BPath(const BPath& other) = default;

BPath::~BPath() = default;

BPath& BPath::operator=(const BPath& other) = default;

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
    // The arguments may point into this path's own text, so the result is built aside.
    status_t status = B_OK;
    std::string result;
    if (!path || !path[0] || (leaf && leaf[0] == '/')) {
        status = B_BAD_VALUE;
    } else if (path[0] != '/') {
        // With a null buffer getcwd allocates one of the needed size, which has to be released
        // with free().
        char* cwd = getcwd(nullptr, 0);
        if (cwd) {
            result = std::string(cwd) + "/";
            free(cwd);
        } else {
            status = BPrivate::StatusForErrno(errno);
        }
    }
    if (status == B_OK) {
        result += path;
        if (leaf && leaf[0])
            result += std::string("/") + leaf;
        result = Tidy(result);
        if (normalize)
            status = Normalize(&result);
    }
    // On failure the earlier path is lost and InitCheck-style state holds the reason; Append, by
    // contrast, keeps the old path when it fails.
    Unset();
    if (status != B_OK) {
        fStatus = status;
        return status;
    }
    fPath = std::move(result);
    fStatus = B_OK;
    return B_OK;
}

void BPath::Unset()
{
    fPath.clear();
    fStatus = B_NO_INIT;
}

status_t BPath::Append(const char* path, bool normalize)
{
    if (fStatus != B_OK)
        return B_NO_INIT;
    if (!path || path[0] == '/')
        return B_BAD_VALUE;
    // An empty path returns before normalization, so the stored path stays exactly as it was.
    if (!path[0])
        return B_OK;
    std::string result = Tidy(fPath + "/" + path);
    if (normalize) {
        status_t status = Normalize(&result);
        if (status != B_OK)
            return status;
    }
    fPath = std::move(result);
    return B_OK;
}

status_t BPath::GetParent(BPath* parent) const
{
    if (!parent)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return B_NO_INIT;
    if (fPath == "/")
        return B_ENTRY_NOT_FOUND;
    size_t slash = fPath.rfind('/');
    // The temporary string lives until SetTo returns, and `parent` may even be this object. For
    // "/a" the slash is at 0, and the root is passed instead of an empty string.
    return parent->SetTo(slash == 0 ? "/" : fPath.substr(0, slash).c_str());
}

const char* BPath::Path() const
{
    return fStatus == B_OK ? fPath.c_str() : nullptr;
}
