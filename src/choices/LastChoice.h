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
// on), or that holds anything but a choice number, gives 1 and is left as it is.
int GetLastSetting();

// Stores `choice` (1 to 5) as the file's one character. The file is replaced as a whole,
// so that it holds either the old choice or the new one, whatever happens meanwhile; a
// file that is a symbolic link keeps its link, and the file it leads to is replaced in
// that file's own directory. The temporary files that killed stores left are removed.
void SaveLastChoice(int choice);
