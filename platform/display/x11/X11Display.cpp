// Placeholder until the X11 back end lands: no default display.
#include <cstdio>
#include <errno.h>

#include "Display.h"

namespace BPrivate {

std::unique_ptr<Display> create_default_display()
{
    fprintf(stderr, "%s: no display back end\n", program_invocation_short_name);
    return nullptr;
}

} // namespace BPrivate
