// SPDX-License-Identifier: MIT
// An absolute path in the file system, held as text.
#pragma once

#include <string>

#include "StorageDefs.h"
#include "SupportDefs.h"

class BPath {
public:
    // An empty path: InitCheck() is B_NO_INIT and Path() is null.
    BPath();
    // See SetTo().
    BPath(const char* path, const char* leaf = nullptr, bool normalize = false);
    BPath(const BPath& other);
    ~BPath();

    BPath& operator=(const BPath& other);

    // Sets the path to `path` with `leaf` appended as in Append(). A relative `path` is
    // taken relative to the current directory. Repeated and trailing slashes are always
    // dropped; nothing else is touched unless `normalize` is set, which resolves ".",
    // ".." and symbolic links through the file system (every directory above the last
    // component must then exist). An absolute `leaf` is refused with B_BAD_VALUE.
    // On any failure the path is left uninitialised and the error is kept for InitCheck().
    status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
    // Back to the empty state of the default constructor.
    void Unset();

    // Appends `path` as one or more components with exactly one slash before each. An
    // absolute `path` is refused with B_BAD_VALUE and an empty one changes nothing; a
    // failure leaves the path as it was.
    status_t Append(const char* path, bool normalize = false);
    // The directory that contains this path; the root has none (B_ENTRY_NOT_FOUND).
    status_t GetParent(BPath* parent) const;

    status_t InitCheck() const { return fStatus; }
    // The full path, or null when the path is not initialised.
    const char* Path() const;

private:
    std::string fPath;
    status_t fStatus;
};
