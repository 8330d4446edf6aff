// tovrin_xwin wait TITLE [TIMEOUT_MS] | close TITLE | titles
// wait: exits 0 once a top-level window with that title is mapped (prints its id), 1 on time-out.
// close: asks that window to close as a window manager's close button would; 1 when none.
// titles: lists the titles of the top-level windows (for a failing test's log).
#include "XWindows.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int ListTitles(Display *display)
{
    Window root = None, parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 1;
    for (unsigned int i = 0; i < count; ++i) {
        const std::string title = XWindows::Title(display, children[i]);
        if (!title.empty())
            std::printf("0x%lx %s\n", children[i], title.c_str());
    }
    if (children)
        XFree(children);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2 || (std::strcmp(argv[1], "titles") != 0 && argc < 3)) {
        std::fprintf(stderr, "usage: %s wait TITLE [TIMEOUT_MS] | close TITLE | titles\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open display %s\n", XDisplayName(nullptr));
        return 2;
    }
    int result = 2;
    const std::string command = argv[1];
    if (command == "titles") {
        result = ListTitles(display);
    } else if (command == "wait") {
        const int timeoutMs = argc > 3 ? std::atoi(argv[3]) : 30000;
        const Window w = XWindows::WaitMapped(display, argv[2], timeoutMs);
        if (w != None)
            std::printf("0x%lx\n", w);
        result = w != None ? 0 : 1;
    } else if (command == "close") {
        const Window w = XWindows::FindByTitle(display, argv[2], true);
        result = (w != None && XWindows::SendDelete(display, w)) ? 0 : 1;
    }
    XCloseDisplay(display);
    return result;
}
