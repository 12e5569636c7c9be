// SPDX-License-Identifier: MIT
// The last-choice file: the choice that OK last carried out, remembered in the user's
// settings directory so that the next start preselects it.
#pragma once

#include "ui/Platform.h"

// The file's leaf name inside the user settings directory.
const char* const SETTINGS_FILE_NAME = "Calventide.BeOS_settings";

// The file's full path; both functions below set it afresh on every call.
extern BPath mpath;

// The remembered choice, always a number from 1 to 5. A first run creates the file
// holding the default, 1, in one step (and the settings directory, mode 0700, when it is
// missing). A file that cannot be read, that is no regular file (a pipe is never waited
// on), or that holds anything but a choice number, gives 1 and is left as it is. The
// temporary files that killed stores left in the settings directory are removed.
int GetLastSetting();

// Stores `choice` as "%d" writes it (a choice is one character). The file is replaced as
// a whole, so that it holds either the old choice or the new one, whatever happens
// meanwhile; a file that is a symbolic link keeps its link, and the file it leads to is
// replaced in that file's own directory. A link is followed only when it and the folder
// it lies in belong to the program's user, and a write-protected file is left alone:
// then nothing is written, and one line on standard error says so. The temporary files
// that killed stores left are removed.
void SaveLastChoice(int choice);
