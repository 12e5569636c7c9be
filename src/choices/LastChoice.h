// The last-choice file: the choice that OK last carried out, remembered in the user's
// settings directory so that the next start preselects it.
#pragma once

#include "ui/Platform.h"

// The file's leaf name inside the user settings directory.
const char* const SETTINGS_FILE_NAME = "Calventide.BeOS_settings";

// The file's full path; both functions below set it afresh on every call.
extern BPath mpath;

// The remembered choice, always a number from 1 to 5. A first run creates the file
// holding the default, 1. A file that cannot be read, or that holds anything but a choice
// number, gives 1 and is left as it is; so does a missing settings directory.
int GetLastSetting();

// Stores `choice` (1 to 5) as the file's one character. The file is replaced as a whole,
// so that it holds either the old choice or the new one, whatever happens meanwhile.
void SaveLastChoice(int choice);
