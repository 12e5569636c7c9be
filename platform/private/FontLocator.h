// SPDX-License-Identifier: MIT
// Finding the interface font's file: what fontconfig answered at an earlier start, kept in
// a small cache file; else fontconfig itself; else a few well-known font files.
//
// Asking fontconfig costs some 10 ms of loading its configuration, where opening a font
// file with FreeType costs a fraction of one; so fontconfig's answer is written to the
// cache file together with the font file's identity (device, inode, size and modification
// time) and with what chose it: the environment that points fontconfig at its
// configuration (FONTCONFIG_FILE, FONTCONFIG_PATH, FONTCONFIG_SYSROOT, HOME,
// XDG_CONFIG_HOME) and the identity of every configuration file it read, of the folders of
// its rules (conf.d), and of the user's own places for one. A later start that finds all of them as they were opens
// the file without fontconfig, after a few dozen stats; a changed font preference (a new
// fonts.conf, packages that add rules to conf.d) makes it ask fontconfig again. A cache
// that is missing, unreadable, damaged or stale is simply replaced.
//
// The well-known files are the way out when fontconfig has no answer at all (an empty
// configuration, a broken installation); what they give is not cached, so that fontconfig
// is asked again at the next start.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SupportDefs.h"

namespace BPrivate {

// A face in a font file: the file's path and the face's index in it.
struct FontFile {
    std::string path;
    int32 index = 0;

    bool operator==(const FontFile&) const = default;
};

struct FontSources {
    // The cache file; empty for none.
    std::string cacheFile;
    // Asks fontconfig for the face; false where it has none. The configuration files and
    // folders that decided the answer (and the places where the user's own would be) go
    // into the second argument.
    std::function<bool(FontFile*, std::vector<std::string>*)> askFontconfig;
    // Tried in order, face 0 of each, where the cache and fontconfig give nothing usable.
    std::vector<std::string> knownFiles;
};

// The sources of a real start: the cache file in the user's cache directory
// ($XDG_CACHE_HOME, else ~/.cache), fontconfig's best regular sans-serif face, and DejaVu
// Sans and Liberation Sans where distributions install them.
FontSources default_font_sources();

// Fontconfig's best scalable, regular, upright sans-serif face. With `configuration`, the
// files fontconfig read to choose it, the folders holding them, and the places where the
// user's own configuration would be, also where there is none yet.
bool match_sans_serif(FontFile* file, std::vector<std::string>* configuration = nullptr);

// Offers the candidates to `open` in the order above until it accepts one, which then
// goes into `found`. Writes the cache when the face came from fontconfig and the cache did
// not already name it. False when `open` accepted none.
bool locate_font(
    const FontSources& sources, const std::function<bool(const FontFile&)>& open, FontFile* found);

} // namespace BPrivate
