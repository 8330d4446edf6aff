/*
 * Looks up X11 windows by exact title and asks them to close. A lookup walks the window tree from
 * the default root, reads each candidate's title from its properties and, on request, checks that
 * it is viewable; waiting repeats that lookup until it succeeds or time runs out. Protocol errors
 * are ignored only during a lookup, by swapping Xlib's process-wide error handler and putting the
 * previous one back.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace XWindows {
namespace {

std::string Utf8Property(Display *display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string text;
    // The length counts 32-bit units, so at most 4096 bytes of a title are read.
    if (XGetWindowProperty(
            display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after, &data) == Success &&
        data) {
        // A property of another type still returns Success, with its real type and no data, so the
        // type decides whether the text counts.
        if (actualType == type && format == 8)
            text.assign(reinterpret_cast<const char *>(data), count);
        XFree(data);
    }
    return text;
}

bool Viewable(Display *display, Window window)
{
    XWindowAttributes attributes{};
    // IsViewable also needs every ancestor mapped; a mapped window inside an unmapped frame does
    // not count.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Qt may parent its top-levels under a frame when a window manager runs; look one level down too.
Window Search(Display *display, Window parent, const std::string &title, bool mappedOnly, int depth)
{
    Window root = None, up = None;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return None;
    Window found = None;
    // XQueryTree lists children bottom to top, so counting down finds the uppermost of several
    // windows with the same title.
    for (unsigned int i = count; i-- > 0 && found == None;) {
        const Window w = children[i];
        if (Title(display, w) == title && (!mappedOnly || Viewable(display, w)))
            found = w;
        else if (depth > 0)
            found = Search(display, w, title, mappedOnly, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

// A window that vanishes between the tree query and the property read is not an error here.
int IgnoreErrors(Display *, XErrorEvent *) { return 0; }

} // namespace

std::string Title(Display *display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    std::string text = Utf8Property(display, window, netName, utf8);
    if (text.empty())
        text = Utf8Property(display, window, XA_WM_NAME, XA_STRING);
    return text;
}

Window FindByTitle(Display *display, const std::string &title, bool mappedOnly)
{
    auto previous = XSetErrorHandler(IgnoreErrors);
    const Window found = Search(display, DefaultRootWindow(display), title, mappedOnly, 1);
    // Errors arrive asynchronously; the round trip brings in those still pending while
    // IgnoreErrors is in place.
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

Window WaitMapped(Display *display, const std::string &title, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const Window w = FindByTitle(display, title, true))
            return w;
        // Checked after the lookup, so a timeout of 0 still looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            return None;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool SendDelete(Display *display, Window window)
{
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom *list = nullptr;
    int count = 0;
    bool supported = false;
    if (XGetWMProtocols(display, window, &list, &count)) {
        for (int i = 0; i < count; ++i)
            supported = supported || list[i] == deleteWindow;
        XFree(list);
    }
    if (!supported)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window. A true result means
    // it was sent, not that the window has closed.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}

} // namespace XWindows
