#pragma once

// Installs an X error handler that ignores every error, as the framework does for its own
// applications. A program that is not a JUCEApplication gets none, and on a bare X server (no
// window manager) its first window then dies on a BadAtom error for the missing _NET_WM_* atoms.
void ignoreX11Errors();
