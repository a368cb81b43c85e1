// The video modes: every frame is recognised, printed, drawn upon, written to
// "out.avi" and shown in the window "Orvex2" when there is a display.
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

#include <opencv2/videoio.hpp>

#include "DrawResults.h"
#include "Modes.h"
#include "PreviewWindow.h"
#include "TestCommon.h"

namespace {

const char* const filename = "out.avi";
const double fps = 25.0;

// The model and template paths of -vI2, relative to the current directory.
const char* const detectionModelPath = "data/models/detectionsmall.model";
const char* const symbolsDetectModelPath = "data/models/symbolsmodel.model";
const char* const classificationModelPath = "data/models/classification.model";
const char* const templatesPath = "data/platetemplates.json";

// What a mode adds to the common loop: its set-up on the first frame, its use of
// the frame's results and its overlay.
struct VideoMode {
    bool withObjects = false;
    // The defaults do nothing, so the loop can call firstFrame and results without checking
    // whether the mode set them.
    std::function<void(const cv::Mat&)> firstFrame = [](const cv::Mat&) {};
    std::function<void(const PlateResults&, const ObjectResults&)> results = [](const PlateResults&,
                                                                                const ObjectResults&) {};
    // Has no default: each mode must set it, because calling an empty std::function throws.
    std::function<void(cv::Mat&)> overlay;
};

// Takes over the object and releases it at the end, even when the video cannot be opened and no
// frame is read. Callers must not use or release it afterwards.
void videoLoop(Orvex2Object object, const std::string& video, const VideoMode& mode) {
    cv::VideoCapture reader(video);
    cv::VideoWriter writer;
    PreviewWindow window;
    cv::Mat frame;
    int count = 0;
    bool start = true;
    while (reader.isOpened() && reader.read(frame)) {
        cv::Mat image = frame.clone();
        // The writer needs the frame size, which is known only once a frame has been read; the
        // mode's own set-up waits for the same reason.
        if (start) {
            start = false;
            writer.open(filename, cv::VideoWriter::fourcc('D', 'I', 'V', 'X'), fps, image.size(), true);
            // Only a message: recognition and display go on, and writes to the unopened writer
            // have no effect.
            if (!writer.isOpened()) std::cout << "Cann't write video " << filename << " \n";
            mode.firstFrame(image);
        }
        // The list element shares its pixels with image, so what drawResults paints on it is also
        // in the image that is written and shown.
        std::vector<cv::Mat> images = {image};
        recognize(object, images);
        PlateResults plates = orvx2GetResult(object);
        ObjectResults objects = mode.withObjects ? orvx2GetAddResult(object) : ObjectResults();
        // Comes before the overlay, so that a tracker has already taken in this frame when its
        // trajectories are drawn.
        mode.results(plates, objects);
        std::cout << count << ":\n";
        printReadings(plates);
        // The empty name keeps drawPlate from writing an image file for each frame.
        drawResults(images, plates, "", objects);
        drawFrameNumber(image, count);
        mode.overlay(image);
        writer.write(image);
        // Esc ends the loop after the frame has been written, so the last frame shown is also in
        // the output file.
        if (!window.show(image)) break;
        ++count;
    }
    Orvex2Release(&object);
}

VideoMode memoryMode(Orvex2Object object) {
    VideoMode mode;
    // The handle is captured by value and used only inside videoLoop, before the object is
    // released there.
    mode.overlay = [object](cv::Mat& image) { drawMemory(image, orvx2GetResultMem(object)); };
    return mode;
}

// The whole file; an empty text when it cannot be read (reading a directory
// throws from the stream buffer).
std::string readWholeFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    try {
        // A file that cannot be opened yields no characters, so it also ends in an empty text,
        // without an exception.
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return std::string();
    }
}

// The tracker of -vt with its counting lines, made on the first frame.
class TrackerStep {
public:
    ~TrackerStep() { Orvex2TrajectoryRelease(traj); }

    void start(const cv::Mat& image) {
        traj = Orvex2Trajectory(image.rows, image.cols, 10000, 100, 1);
        // Must be set before the next call, which registers these lines with the tracker. overlay
        // draws from the same values, so the lines on screen are the ones being counted.
        pointLines = countingLines(image.size());
        Orvex2CreateLineIntersection(traj, 0, pointLines.y1, pointLines.width, pointLines.y1, 0, pointLines.y2,
                                     pointLines.width, pointLines.y2);
    }

    void add(const PlateResults& plates, const ObjectResults& objects) {
        // Only the first image's lists are passed on, as the loop recognises one image at a time.
        // A frame without results still reaches the tracker, with empty lists.
        Orvex2TrajectoryProcess(traj, plates.empty() ? std::vector<NumberResult>() : plates.front(),
                                objects.empty() ? std::vector<ObjectResult>() : objects.front());
    }

    void overlay(cv::Mat& image) const {
        std::vector<TrajectoryResult> trajectories = Orvex2TrajectoryGetResult(traj);
        drawTrajectories(image, trajectories, pointLines);
        // n is a position in the list fetched just above, so the crossing answers belong to the
        // same trajectories that were drawn.
        std::string out = crossingText(trajectories, [this](int n) { return Orvex2GetLineIntersection(traj, n); });
        drawCrossingText(image, out);
    }

private:
    // Stays null until start runs on the first frame.
    Orvex2TrajectoryObject traj = nullptr;
    CountingLines pointLines;
};

}  // namespace

int videoTest(const std::string& cfgname, const std::string& video) {
    Orvex2Object object = setUp(cfgname, testSettings({}, true, false));
    // videoLoop releases the object, so nothing is left to release here.
    if (object != nullptr) videoLoop(object, video, memoryMode(object));
    return 0;
}

int videoTestInit2(const std::string& video) {
    // Orvex2Init2 is given the content of the template file, while the models are given as paths.
    std::string templates = readWholeFile(templatesPath);
    int code = -1;
    Orvex2Object object = Orvex2Init2(detectionModelPath, 1, symbolsDetectModelPath, classificationModelPath,
                                      templates.c_str(), &code);
    if (!initSucceeded(object, code)) {
        Orvex2Release(&object);
        return 0;
    }
    Orvex2Settings(object, testSettings({"ru", "kz", "by", "az", "am", "tj", "uz", "kg"}, true, true));
    videoLoop(object, video, memoryMode(object));
    return 0;
}

int videoTestTraj(const std::string& cfgname, const std::string& video) {
    Orvex2Object object = setUp(cfgname, testSettings(ruCountries(), true, true));
    if (object == nullptr) return 0;
    // The mode's functions hold references to this tracker, so it has to outlive videoLoop. It is
    // destroyed on return, after the loop has released the recognition object.
    TrackerStep tracker;
    VideoMode mode;
    mode.withObjects = true;
    mode.firstFrame = [&tracker](const cv::Mat& image) { tracker.start(image); };
    mode.results = [&tracker](const PlateResults& plates, const ObjectResults& objects) {
        tracker.add(plates, objects);
    };
    mode.overlay = [&tracker](cv::Mat& image) { tracker.overlay(image); };
    videoLoop(object, video, mode);
    return 0;
}
