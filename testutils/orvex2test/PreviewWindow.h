#pragma once
// The window "Orvex2" in which the video modes show their frames. Whether a
// window can be opened at all is found out once, when the object is made: on a
// machine without a display the frames are not shown and no key is read.
#include <opencv2/core.hpp>

class PreviewWindow {
public:
    PreviewWindow();

    bool available() const { return canShow; }

    // Shows the frame and waits up to 1 millisecond for a key: Esc asks to end
    // the run (false); space waits for any further key, then the run goes on.
    bool show(const cv::Mat& frame) const;

private:
    bool canShow;
};
