#pragma once
// Finds top-level X11 windows by title and closes them the way a window manager's close button
// does, so a test or benchmark can drive a real program on a bare X server (no window manager).
#include <X11/Xlib.h>

#include <string>

namespace XWindows {

// The top-level window whose _NET_WM_NAME (or else WM_NAME) equals title; None when absent.
// With mappedOnly, only a window that is viewable counts.
Window FindByTitle(Display *display, const std::string &title, bool mappedOnly);

// Polls until such a window is mapped or timeoutMs passes; None on time-out.
Window WaitMapped(Display *display, const std::string &title, int timeoutMs);

// Sends WM_DELETE_WINDOW; false when the window does not take that protocol.
bool SendDelete(Display *display, Window window);

// The window's title as the X server holds it (empty when it has none).
std::string Title(Display *display, Window window);

} // namespace XWindows
