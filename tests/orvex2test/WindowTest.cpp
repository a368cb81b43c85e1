// The preview window on a real display: this binary runs under Xvfb
// (xvfb-run); the window "Orvex2" is found, photographed and sent keys
// through Xlib.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include <opencv2/highgui.hpp>

#include "DisplayWindows.h"
#include "PreviewWindow.h"
#include "ProgramRun.h"

using namespace programrun;

namespace {

// The id of the window "Orvex2" that this process shows, empty when there is none.
std::string windowId() { return findDisplayWindow("Orvex2", getpid()); }

bool samePicture(const cv::Mat& a, const cv::Mat& b) {
    return !a.empty() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Frames of the videos that a key is to stop long before their end.
const int kLongVideo = 300;

// The program run in the background in dir, its standard output going to the
// file "run.log" there; it inherits this process's environment (under ctest
// the leak suppressions of the sanitizer build).
class BackgroundProgram {
public:
    BackgroundProgram(const fs::path& dir, const std::vector<std::string>& args) : log(dir / "run.log") {
        std::vector<char*> argv = {const_cast<char*>(ORVEX2TEST_PROGRAM)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid != 0) return;
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(dir.c_str()) != 0 || out < 0 || null < 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(ORVEX2TEST_PROGRAM, argv.data());
        _exit(127);
    }
    ~BackgroundProgram() {
        if (running()) kill(pid, SIGKILL);
        finish();
    }

    bool running() {
        if (status >= 0) return false;
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) != pid) return true;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
        return false;
    }

    // Waits for the end of the program and gives its exit status.
    int finish() {
        if (status < 0) {
            int raw = 0;
            waitpid(pid, &raw, 0);
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
        }
        return status;
    }

    // The id of the window "Orvex2" once the program has shown three different
    // pictures in it: from then on its frame loop reads the keys sent to the
    // window (the toolkit loses those that come while the window is still being
    // set up). Empty when the program ends or a minute passes first.
    std::string waitForWindow() {
        std::string id;
        cv::Mat shown;
        int pictures = 0;
        for (int i = 0; i < 3000 && running() && pictures < 3; ++i) {
            if (id.empty()) id = findDisplayWindow("Orvex2", pid);
            const cv::Mat photo = id.empty() ? cv::Mat() : photographWindow(id);
            if (!photo.empty() && !samePicture(photo, shown)) {
                shown = photo;
                ++pictures;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pictures < 3 ? "" : id;
    }

    std::vector<int> framesPrinted() const {
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        return frameNumbers(text.str());
    }

private:
    fs::path log;
    pid_t pid = -1;
    int status = -1;
};

}  // namespace

TEST(PreviewWindowOnDisplay, ShowsTheFrameInTheWindowOrvex2) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    PreviewWindow window;
    ASSERT_TRUE(window.available());
    cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(40, 160, 220));
    EXPECT_TRUE(window.show(frame)) << "no key pressed: the run goes on";
    cv::waitKey(300);  // lets the toolkit map and paint the window
    std::string id = windowId();
    ASSERT_FALSE(id.empty()) << "the window is on the display";
    cv::Mat seen = photographWindow(id);
    ASSERT_FALSE(seen.empty());
    cv::Vec3b centre = seen.at<cv::Vec3b>(seen.rows / 2, seen.cols / 2);
    EXPECT_NEAR(centre[0], 40, 3);
    EXPECT_NEAR(centre[1], 160, 3);
    EXPECT_NEAR(centre[2], 220, 3);
}

class ProgramOnDisplay : public WithNetworks {
protected:
    // Starts the program on a video far longer than the test needs and gives
    // the id of its window once it reads keys (empty when it never does).
    std::string showLongVideo() {
        program = std::make_unique<BackgroundProgram>(dir, std::vector<std::string>{
                                                               "-v", config, writeVideo(dir, kLongVideo).string()});
        return program->waitForWindow();
    }

    std::unique_ptr<BackgroundProgram> program;
};

TEST_F(ProgramOnDisplay, VideoModeShowsItsFramesAndStillWritesTheVideo) {
    fs::path video = writeVideo(dir, 40);
    BackgroundProgram program(dir, {"-v", config, video.string()});
    EXPECT_FALSE(program.waitForWindow().empty()) << "the window Orvex2 was shown";
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(program.framesPrinted(), upTo(40)) << "every frame handled";
    EXPECT_EQ(readVideo(dir / "out.avi").frames, 40);
}

TEST_F(ProgramOnDisplay, EscEndsTheVideoRunAfterTheShownFrame) {
    const std::string id = showLongVideo();
    ASSERT_FALSE(id.empty()) << "the window Orvex2 was shown";
    ASSERT_TRUE(pressWindowKey(id, "Escape"));
    EXPECT_EQ(program->finish(), 0);
    const std::vector<int> frames = program->framesPrinted();
    ASSERT_FALSE(frames.empty());
    EXPECT_LT(frames.size(), static_cast<size_t>(kLongVideo)) << "the run ended early";
    EXPECT_EQ(readVideo(dir / "out.avi").frames, static_cast<int>(frames.size())) << "every handled frame written";
}

TEST_F(ProgramOnDisplay, SpacePausesTheVideoRunUntilTheNextKey) {
    // Each frame shows its number and the plate one row further down, so the
    // window's picture changes with every frame handled.
    const std::string id = showLongVideo();
    ASSERT_FALSE(id.empty()) << "the window Orvex2 was shown";
    ASSERT_TRUE(pressWindowKey(id, "space"));
    // The key is read after the frame being handled; from then on the picture
    // stays. On a loaded machine one frame can take longer than a photograph's
    // interval, so the pause counts only once the picture stood still a while.
    const int kStillPhotographs = 5;
    cv::Mat paused = photographWindow(id);
    for (int i = 0, still = 0; i < 100 && program->running() && still < kStillPhotographs; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const cv::Mat next = photographWindow(id);
        still = samePicture(paused, next) ? still + 1 : 0;
        paused = next;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(program->running()) << "the run waits";
    EXPECT_TRUE(samePicture(paused, photographWindow(id))) << "on the same frame";
    // Any key carries on; Esc then ends the run.
    ASSERT_TRUE(pressWindowKey(id, "a"));
    bool wentOn = false;
    for (int i = 0; i < 100 && program->running() && !wentOn; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const cv::Mat later = photographWindow(id);
        wentOn = !later.empty() && !samePicture(later, paused);
    }
    EXPECT_TRUE(wentOn) << "the run went on";
    ASSERT_TRUE(pressWindowKey(id, "Escape"));
    EXPECT_EQ(program->finish(), 0);
    EXPECT_LT(program->framesPrinted().size(), static_cast<size_t>(kLongVideo));
}
