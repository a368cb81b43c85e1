#pragma once
// Windows of the X display, for the tests that drive the preview window under
// Xvfb: finding a process's window by name, photographing it and sending it
// keys. Kept apart from the test sources: the X headers define macros (None,
// Bool, ...) that clash with GoogleTest.
#include <sys/types.h>

#include <string>

#include <opencv2/core.hpp>

// The id (hexadecimal, as xwininfo prints it) of a window named name that the
// process pid made, found by its _NET_WM_PID; empty when there is none.
std::string findDisplayWindow(const std::string& name, pid_t pid);

// Sends a press and a release of the key (an X key name such as "Escape",
// "space" or "a") to the window with that id. False when the display or the
// key is unknown.
bool pressWindowKey(const std::string& windowId, const std::string& keyName);

// What the window with that id shows, as a BGR image; empty when the window is
// gone or not on the screen.
cv::Mat photographWindow(const std::string& windowId);
