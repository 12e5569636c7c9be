// SPDX-License-Identifier: MIT
// Reads the text file that tells `rsrc pack` and `rsrc add` which resources to write.
#pragma once

#include <string>
#include <vector>

#include "storage/ResourceFormat.h"

// The syntax, as `rsrc --help` shows it.
extern const char* const kDefinitionSyntax;

// Parses the definition file at `path` and reads every data file it names. On failure
// returns false with one line in `error` that names the file and line.
bool ReadDefinition(
    const std::string& path, std::vector<BPrivate::ResourceEntry>* entries, std::string* error);
