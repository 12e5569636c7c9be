// Where the system and the user keep their files.
#pragma once

#include "SupportDefs.h"

class BPath;
class BVolume;

// On Linux the user directories follow the XDG base directory rules; the system ones are
// the fixed places of an installed system under /boot.
enum directory_which : int32 {
    // The installed system: "/boot/beos" and its folders.
    B_SYSTEM_DIRECTORY = 1000,
    B_SYSTEM_BIN_DIRECTORY = 1002,
    B_SYSTEM_SETTINGS_DIRECTORY = 1008,
    // Applications: "/boot/apps".
    B_APPS_DIRECTORY = 4000,

    // The user's home directory.
    B_USER_DIRECTORY = 3000,
    // The user's configuration and settings: $XDG_CONFIG_HOME, or ~/.config.
    B_USER_CONFIG_DIRECTORY = 3001,
    B_USER_SETTINGS_DIRECTORY = 3006,
    // The user's data: $XDG_DATA_HOME, or ~/.local/share.
    B_USER_DATA_DIRECTORY = 3010,
    // The user's cache: $XDG_CACHE_HOME, or ~/.cache.
    B_USER_CACHE_DIRECTORY = 3011,
};

// Sets `path` to the directory `which`. The volume is accepted for compatibility and
// ignored: there is one file system tree here. With `create` the directory and any
// missing parents are made (user directories private to the user); without it nothing
// is created and the directory need not exist. On failure `path` is left uninitialised
// and the result is B_ENTRY_NOT_FOUND when no home directory can be found, B_BAD_VALUE
// for an unknown `which` or a null `path`, or the error of making the directory.
status_t find_directory(
    directory_which which, BPath* path, bool create = false, BVolume* volume = nullptr);
