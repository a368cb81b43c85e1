#include "PreviewWindow.h"

#include <opencv2/highgui.hpp>
#include <xcb/xcb.h>

namespace {

const char* const windowName = "Orvex2";
const int keyEsc = 27;
const int keySpace = 32;

// OpenCV's window toolkit ends the process when it finds no display, so the
// display is tried first with a connection of our own.
bool displayReachable() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

}  // namespace

PreviewWindow::PreviewWindow() : canShow(displayReachable()) {}

bool PreviewWindow::show(const cv::Mat& frame) const {
    if (!canShow) return true;
    cv::imshow(windowName, frame);
    int key = cv::waitKey(1);
    if (key == keyEsc) return false;
    if (key == keySpace) cv::waitKey(0);
    return true;
}
