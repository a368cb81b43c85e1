// The preview window on a real display: this binary runs under Xvfb
// (xvfb-run), and the window "Orvex2" is looked for with xwininfo and
// photographed with ImageMagick's import.
#include <cstdlib>

#include <opencv2/highgui.hpp>

#include "PreviewWindow.h"
#include "ProgramRun.h"

using namespace programrun;

namespace {

// The id of the window "Orvex2", empty when there is none.
std::string windowId() {
    FILE* pipe = popen("xwininfo -name Orvex2 2>/dev/null | awk '/Window id:/ {print $4}'", "r");
    if (pipe == nullptr) return "";
    char buffer[64] = {0};
    std::string id = fgets(buffer, sizeof buffer, pipe) ? std::string(buffer) : std::string();
    pclose(pipe);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

}  // namespace

TEST(PreviewWindowOnDisplay, ShowsTheFrameInTheWindowOrvex2) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    fs::path dir = workDir();
    PreviewWindow window;
    ASSERT_TRUE(window.available());
    cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(40, 160, 220));
    EXPECT_TRUE(window.show(frame)) << "no key pressed: the run goes on";
    cv::waitKey(300);  // lets the toolkit map and paint the window
    std::string id = windowId();
    ASSERT_FALSE(id.empty()) << "xwininfo finds the window";
    fs::path shot = dir / "window.png";
    ASSERT_EQ(std::system(("import -window " + id + " " + shot.string()).c_str()), 0);
    cv::Mat seen = cv::imread(shot.string());
    ASSERT_FALSE(seen.empty());
    cv::Vec3b centre = seen.at<cv::Vec3b>(seen.rows / 2, seen.cols / 2);
    EXPECT_NEAR(centre[0], 40, 3);
    EXPECT_NEAR(centre[1], 160, 3);
    EXPECT_NEAR(centre[2], 220, 3);
}

TEST(ProgramOnDisplay, VideoModeShowsItsFramesAndStillWritesTheVideo) {
    if (!networksEnabled()) GTEST_SKIP() << "needs the integrated library and the shipped networks";
    fs::path dir = workDir();
    std::string config = writeConfig(dir).string();
    fs::path video = writeVideo(dir, 40);
    // The program runs in the background while the window is looked for.
    std::string script = "cd " + shellQuoted(dir.string()) + " || exit 1; " + shellQuoted(ORVEX2TEST_PROGRAM) + " -v " +
                         shellQuoted(config) + " " + shellQuoted(video.string()) +
                         " > run.log 2>/dev/null & pid=$!; seen=no; i=0; "
                         "while [ $i -lt 1500 ] && kill -0 $pid 2>/dev/null; do "
                         "if xwininfo -name Orvex2 >/dev/null 2>&1; then seen=yes; break; fi; "
                         "i=$((i+1)); sleep 0.02; done; wait $pid; echo $seen > seen.txt";
    ASSERT_EQ(std::system(script.c_str()), 0);
    std::string seen;
    std::ifstream(dir / "seen.txt") >> seen;
    EXPECT_EQ(seen, "yes") << "the window Orvex2 was shown";
    std::stringstream log;
    log << std::ifstream(dir / "run.log").rdbuf();
    EXPECT_NE(log.str().find("39:\n"), std::string::npos) << "every frame handled";
    EXPECT_EQ(readVideo(dir / "out.avi").frames, 40);
}
