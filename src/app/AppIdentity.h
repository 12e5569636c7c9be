// SPDX-License-Identifier: MIT
// Who the program is on the platform: the signature it runs under and the place it is
// installed, where the dialog reads the program's own icon from.
#pragma once

const char* const APP_SIGNATURE = "application/x-vnd.Calventide.BeOS";
const char* const INSTALL_LOCATION = "/boot/apps/Calventide.BeOS";

// Where the running program's own executable can always be read, wherever it was started
// from: the icon comes from here when the installed copy has none.
const char* const RUNNING_EXECUTABLE = "/proc/self/exe";

// Every line the program writes to standard error starts with this.
const char* const ERROR_PREFIX = "Calventide.BeOS: ";
