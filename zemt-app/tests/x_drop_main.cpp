// Drops files on an X window as a file manager does, by the XDND protocol:
// enter with the type text/uri-list, a position at the window's centre, and
// once the window accepts, the drop; the file list is handed over when the
// window asks for the selection, and the tool ends when the window says it
// has finished. Usage: zemt_x_drop <window id> <path>... (DISPLAY names the
// server). Exits 0 once the drop was taken, 1 when the window refused it.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* d = nullptr;

Atom atom(const char* name) { return XInternAtom(d, name, False); }

void send_client(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = d;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(d, target, False, NoEventMask, &ev);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zemt_x_drop <window id> <path>...\n");
        return 2;
    }
    d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "zemt_x_drop: no display\n");
        return 1;
    }
    const Window target = std::strtoul(argv[1], nullptr, 0);
    std::string uris;
    for (int i = 2; i < argc; ++i) uris += std::string("file://") + argv[i] + "\r\n";

    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               selection = atom("XdndSelection"), copy = atom("XdndActionCopy"), uri_list = atom("text/uri-list");

    // The version the window speaks.
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(d, target, aware, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1) {
        version = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    if (version < 2) {
        std::fprintf(stderr, "zemt_x_drop: the window is not XDND-aware\n");
        return 1;
    }
    if (version > 5) version = 5;

    const Window root = DefaultRootWindow(d);
    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, source, PropertyChangeMask);
    XSetSelectionOwner(d, selection, source, CurrentTime);

    XWindowAttributes wa{};
    XGetWindowAttributes(d, target, &wa);
    int rx = 0, ry = 0;
    Window child = None;
    XTranslateCoordinates(d, target, root, wa.width / 2, wa.height / 2, &rx, &ry, &child);

    send_client(target, enter, static_cast<long>(source), version << 24, static_cast<long>(uri_list), 0, 0);
    send_client(target, position, static_cast<long>(source), 0, (static_cast<long>(rx) << 16) | ry, CurrentTime,
                static_cast<long>(copy));
    bool dropped = false;
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == status && !dropped) {
            if (!(ev.xclient.data.l[1] & 1)) {
                std::fprintf(stderr, "zemt_x_drop: the window refused the drop\n");
                return 1;
            }
            send_client(target, drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (ev.type == SelectionRequest) {
            const XSelectionRequestEvent& rq = ev.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d;
            reply.xselection.requestor = rq.requestor;
            reply.xselection.selection = rq.selection;
            reply.xselection.target = rq.target;
            reply.xselection.time = rq.time;
            reply.xselection.property = None;
            if (rq.target == uri_list) {
                XChangeProperty(d, rq.requestor, rq.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
                reply.xselection.property = rq.property;
            }
            XSendEvent(d, rq.requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == finished) {
            break;
        }
    }
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return 0;
}
