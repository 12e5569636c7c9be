// SPDX-License-Identifier: MIT
// The storage kit reports system call failures as status codes.
#pragma once

#include "StorageDefs.h"
#include "SupportDefs.h"

namespace BPrivate {

// The status code for an errno value; B_FILE_ERROR for those without a closer match.
status_t StatusForErrno(int error);

} // namespace BPrivate
