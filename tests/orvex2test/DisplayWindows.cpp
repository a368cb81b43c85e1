#include "DisplayWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sstream>

namespace {

Window windowOf(const std::string& id) { return static_cast<Window>(std::stoul(id, nullptr, 16)); }

// The 8-bit value of one colour channel of an X pixel, given the channel's mask.
unsigned char channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = mask >> shift;
    return static_cast<unsigned char>(value * 255 / top);
}

// The process that made the window, from its _NET_WM_PID property; 0 without one.
unsigned long windowPid(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && count == 1 && format == 32)
        pid = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr) XFree(data);
    return pid;
}

bool named(Display* display, Window window, const std::string& name) {
    char* windowName = nullptr;
    if (XFetchName(display, window, &windowName) == 0 || windowName == nullptr) return false;
    const bool same = name == windowName;
    XFree(windowName);
    return same;
}

// The window below top (top included), depth first, named name and made by pid.
Window findBelow(Display* display, Window top, const std::string& name, unsigned long pid) {
    if (named(display, top, name) && windowPid(display, top) == pid) return top;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, top, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) found = findBelow(display, children[i], name, pid);
    if (children != nullptr) XFree(children);
    return found;
}

// A window that goes while the tree is walked answers with an error, which
// would end the process under Xlib's default handler: such errors are passed over.
int passOver(Display*, XErrorEvent*) { return 0; }

// One connection for the whole test process, opened on first use and kept: a
// server whose last client leaves resets itself, and a program connecting
// during that reset is refused.
Display* display() {
    static Display* const connection = [] {
        XSetErrorHandler(passOver);
        return XOpenDisplay(nullptr);
    }();
    return connection;
}

}  // namespace

std::string findDisplayWindow(const std::string& name, pid_t pid) {
    Display* connection = display();
    if (connection == nullptr) return "";
    const Window window = findBelow(connection, DefaultRootWindow(connection), name, static_cast<unsigned long>(pid));
    if (window == 0) return "";
    std::ostringstream id;
    id << "0x" << std::hex << window;
    return id.str();
}

bool pressWindowKey(const std::string& windowId, const std::string& keyName) {
    const KeySym key = XStringToKeysym(keyName.c_str());
    if (key == NoSymbol) return false;
    Display* connection = display();
    if (connection == nullptr) return false;
    XKeyEvent event{};
    event.display = connection;
    event.window = windowOf(windowId);
    event.root = DefaultRootWindow(connection);
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(connection, key);
    bool sent = true;
    for (int type : {KeyPress, KeyRelease}) {
        event.type = type;
        // no event mask: the event goes to the client that made the window
        sent = XSendEvent(connection, event.window, False, 0, reinterpret_cast<XEvent*>(&event)) != 0 && sent;
    }
    XFlush(connection);
    return sent;
}

cv::Mat photographWindow(const std::string& windowId) {
    Display* connection = display();
    if (connection == nullptr) return cv::Mat();
    const Window window = windowOf(windowId);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(connection, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return cv::Mat();
    // Only the part on the screen can be read.
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(connection, window, attributes.root, 0, 0, &left, &top, &child);
    const cv::Rect onScreen = cv::Rect(left, top, attributes.width, attributes.height) &
                              cv::Rect(0, 0, attributes.screen->width, attributes.screen->height);
    if (onScreen.empty()) return cv::Mat();
    XImage* image = XGetImage(connection, window, onScreen.x - left, onScreen.y - top,
                              static_cast<unsigned int>(onScreen.width), static_cast<unsigned int>(onScreen.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return cv::Mat();
    cv::Mat photo(onScreen.height, onScreen.width, CV_8UC3);
    for (int y = 0; y < photo.rows; ++y)
        for (int x = 0; x < photo.cols; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            photo.at<cv::Vec3b>(y, x) = cv::Vec3b(channel(pixel, image->blue_mask), channel(pixel, image->green_mask),
                                                  channel(pixel, image->red_mask));
        }
    XDestroyImage(image);
    return photo;
}
