/*
 * Sets both of Xlib's process-wide error handlers to functions that return at once without
 * reporting.
 */
#include "IgnoreX11Errors.h"

#include <X11/Xlib.h>

namespace
{
    int ignoreError (Display*, XErrorEvent*)
    {
        return 0;
    }

    int ignoreIOError (Display*)
    {
        return 0;
    }
}

void ignoreX11Errors()
{
    XSetErrorHandler (ignoreError);
    XSetIOErrorHandler (ignoreIOError);
}
