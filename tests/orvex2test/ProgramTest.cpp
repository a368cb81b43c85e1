// The orvex2test program run as a user runs it: command table, help, set-up
// failures, and (with working networks) its modes over images, directories,
// timing runs and videos, checked by output text, files and pixels.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "ProgramRun.h"

using namespace programrun;

namespace {

// Starts the program as a child process for each case and judges it by standard output, exit
// status and the files it leaves in a working directory made fresh for the test. The command-line
// tests need no networks; those on the WithNetworks fixture are skipped unless the build enables
// them. Printed lines are compared exactly or sorted into timings, refusals and readings. Drawn
// images are judged by counts of red pixels in chosen areas, because the detector's box may be off
// by a few pixels and JPEG and video compression change colours. This text must match the
// program's help byte for byte.
const std::string help =
    "orvex2test - test util for Orvex2\n"
    "Modes:\n"
    " -i    - one image test: orvex2test -i <path config> <path to image> [-w]\n"
    " -i2   - one image test with objects and extended result: orvex2test -i2 <path config> <path to image> [-w]\n"
    " -v    - video test: orvex2test -v <path config> <path to video> \n"
    " -vI2    - video test: orvex2test -vI2 <path to video> \n"
    " -vt   - video trajectory test: orvex2test -vt <path config> <path to video> \n"
    " -p1   - performance 1 batch test: orvex2test -p1 <path config>\n"
    " -p1inf- performance 1 batch test 100000 cicles: orvex2test -p1inf <path config>\n"
    " -p1o  - performance 1 batch test with object parallel: orvex2test -p1o <path config>\n"
    " -p4   - performance 4 batch test: orvex2test -p4 <path config>\n"
    " -p4o  - performance 4 batch test with object parallel: orvex2test -p4o <path config>\n"
    " -d    - directory of images test: orvex2test -d <path config> <path to directory> <path to output "
    "directory>\n";

// Only names the failing case in messages; each argument is followed by a space.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += a + " ";
    return text;
}

}  // namespace

TEST(CommandLine, NoArgumentPrintsTheHelp) {
    ProgramOutput r = run(workDir(), {});
    EXPECT_EQ(r.out, help);
    EXPECT_EQ(r.status, 0);
}

// The cases mix too few and too many arguments, an unknown switch, one without its dash, one in
// the wrong case and an empty argument.
TEST(CommandLine, WrongArgumentCountsPrintTheMessageAndTheHelp) {
    fs::path dir = workDir();
    // clang-format off
    const std::vector<std::vector<std::string>> cases = {
        {"-i"},          {"-i", "c"},           {"-i", "c", "img.jpg", "-w"}, {"-i2", "c"},
        {"-i2", "c", "img.jpg", "-w"},          {"-v", "c"},                  {"-v", "c", "v", "x"},
        {"-vI2"},        {"-vI2", "c", "v"},    {"-vt", "c"},                 {"-p1"},
        {"-p1", "c", "x"}, {"-p1inf"},          {"-p1o", "c", "x"},           {"-p4"},
        {"-p4o", "c", "x"}, {"-d", "c", "in"},  {"-d", "c", "in", "out", "x"}, {"-x", "c"},
        {"i", "c", "img.jpg"}, {"-I", "c", "img.jpg"}, {""}};
    // clang-format on
    for (const std::vector<std::string>& args : cases) {
        ProgramOutput r = run(dir, args);
        EXPECT_EQ(r.out, "Wrong arguments!!!\n\n" + help) << joined(args);
        // The exit status is 0 here as well, so only the printed text tells a refusal from a
        // success.
        EXPECT_EQ(r.status, 0) << joined(args);
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "no mode ran";
}

TEST(CommandLine, EverySwitchReachesItsModeWhichReportsTheMissingConfiguration) {
    fs::path dir = workDir();
    // The input directory for -d exists, so the missing configuration is the only thing its case
    // can fail on.
    fs::create_directory(dir / "in");
    const std::vector<std::vector<std::string>> cases = {
        {"-i", "missing.json", "car.jpg"}, {"-i2", "missing.json", "car.jpg"},
        {"-v", "missing.json", "v.avi"},   {"-vt", "missing.json", "v.avi"},
        {"-p1", "missing.json"},           {"-p1inf", "missing.json"},
        {"-p1o", "missing.json"},          {"-p4", "missing.json"},
        {"-p4o", "missing.json"},          {"-d", "missing.json", "in", "out"}};
    for (const std::vector<std::string>& args : cases) {
        ProgramOutput r = run(dir, args);
        // The space before the line break belongs to the message.
        EXPECT_EQ(r.out, "Cann't init Orvex2Object! Error = 5 \n") << joined(args);
        EXPECT_EQ(r.status, 0) << joined(args);
    }
    // The one entry is the directory "in" made above; an output image, video or directory would
    // raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing written";
}

TEST(CommandLine, FixedPathModeWithoutModelsReportsTheLoadFailure) {
    fs::path dir = workDir();
    // This mode takes no configuration path. The working directory is empty, so loading the
    // networks fails, with code 15 instead of the 5 for a missing configuration.
    ProgramOutput r = run(dir, {"-vI2", "v.avi"});
    EXPECT_EQ(r.out, "Cann't init Orvex2Object! Error = 15 \n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(dir / "out.avi"));
}

// ---- modes with a working library object ------------------------------------

namespace {

// Top-left corner of the plate in most scenes. At row 250 there is room for the label above, with
// its baseline near row 230.
const cv::Point middle(200, 250);
// Set while the test binary starts, before any test, so the sample image and its texts.json must
// be readable even when only the command-line tests run.
const cv::Size plateSize = plateImage().size();

// Limits instead of an exact (0, 0, 255), since compression shifts the values. The scene's own
// greys and the dark car body stay well below 180 in the red channel.
bool isRed(const cv::Vec3b& p) { return p[2] > 180 && p[1] < 80 && p[0] < 80; }

int redPixels(const cv::Mat& img, cv::Rect area) {
    // An area outside the image becomes empty here and counts 0, and so does any area of an image
    // that could not be read.
    area &= cv::Rect(0, 0, img.cols, img.rows);
    int n = 0;
    for (int y = area.y; y < area.br().y; ++y)
        for (int x = area.x; x < area.br().x; ++x) n += isRed(img.at<cv::Vec3b>(y, x));
    return n;
}

// Red pixels on a band of 12 pixels on both sides of the plate's outline: the
// drawn rectangle where the detector placed the plate.
int redAroundPlate(const cv::Mat& img, cv::Point plateAt) {
    // The inner rectangle lies wholly inside the outer one, so the difference counts only the band
    // between them. For a plate of 120 x 30 these are 144 x 54 and 96 x 6.
    cv::Rect outer(plateAt.x - 12, plateAt.y - 12, plateSize.width + 24, plateSize.height + 24);
    cv::Rect inner(plateAt.x + 12, plateAt.y + 12, plateSize.width - 24, plateSize.height - 24);
    return redPixels(img, outer) - redPixels(img, inner);
}

// Group 1 is the number of the test and group 2 its time. The whole line must match, so extra text
// on it puts the line under the others.
const std::regex testLine(R"(\[Test(\d+)=(\d+\.\d{5})\])");
// Group 3 is the time of group 2 divided by a number that depends on the mode.
const std::regex batchLine(R"(\[Test(\d+)=(\d+\.\d{5});(\d+\.\d{6})\])");
// Has no groups: run lines are only counted.
const std::regex runLine(R"(\[run=\d+\.\d{5}\])");

// Holds the output of a timing run, with each line in exactly one place. Index 0 of a timing entry
// is the whole line, so group 1 of the format stands at [1]. problems counts every refusal while
// codes keeps only the different ones, so a thousand equal refusals give 1000 and a set of one.
struct TimingLines {
    std::vector<std::vector<std::string>> timings;  // the groups of each timing line
    int problems = 0;
    std::set<std::string> codes;
    std::vector<std::string> other;
};

TimingLines timingLines(const std::vector<std::string>& out, const std::regex& format) {
    TimingLines t;
    const std::string problem = "Inference problem! Error = ";
    for (const std::string& line : out) {
        std::smatch m;
        if (std::regex_match(line, m, format))
            t.timings.push_back(std::vector<std::string>(m.begin(), m.end()));
        else if (line.rfind(problem, 0) == 0) {
            ++t.problems;
            // The rest of the line is kept as printed, with its trailing space: "Error = 2 " gives
            // the code "2 ".
            t.codes.insert(line.substr(problem.size()));
        } else
            t.other.push_back(line);
    }
    return t;
}

}  // namespace

TEST_F(WithNetworks, OneImageModesDrawThePlateAndWriteTheImage) {
    for (const char* mode : {"-i", "-i2"}) {
        cv::imwrite((dir / "car.png").string(), scene(middle));
        // The image is named relative to dir, because run changes into that directory first.
        ProgramOutput r = run(dir, {mode, config, "car.png"});
        std::vector<std::string> out = lines(r.out);
        EXPECT_EQ(r.status, 0) << mode;
        // Stops the test here on a wrong count, as out[0] is read next.
        ASSERT_EQ(out.size(), 1u) << mode << ": one reading for the plate\n" << r.out;
        EXPECT_FALSE(out[0].empty());
        // "_out.png" is added to the full name, so the first extension stays in the middle.
        cv::Mat drawn = cv::imread((dir / "car.png_out.png").string());
        ASSERT_FALSE(drawn.empty()) << mode;
        // The limit is one outline of the plate, 300 pixels for a plate of 120 x 30. A rectangle
        // two pixels thick holds about twice that, which leaves room for a box that is slightly
        // off.
        EXPECT_GT(redAroundPlate(drawn, middle), 2 * (plateSize.width + plateSize.height)) << mode;
        // Rows 205 to 232, around the baseline 20 pixels above the plate.
        EXPECT_GT(redPixels(drawn, cv::Rect(0, middle.y - 45, 640, 28)), 100) << mode << ": label above";
        // Without this the second mode could pass on the image the first one wrote.
        fs::remove(dir / "car.png_out.png");
    }
}

TEST_F(WithNetworks, OneImageWithoutPlateWritesNothing) {
    // A negative position leaves the plate and the car out of the scene.
    cv::imwrite((dir / "street.png").string(), scene(cv::Point(-1, -1)));
    ProgramOutput r = run(dir, {"-i", config, "street.png"});
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir / "street.png_out.png"));
}

TEST_F(WithNetworks, LabelNearTheTopGoesBelowAndEndsAtTheRightEdge) {
    // The plate ends 16 pixels before the right edge: near enough for the label to
    // be pushed back inside, far enough for the detector's box to stay in the frame
    // (a box that leaves the frame is dropped).
    const cv::Point corner(640 - plateSize.width - 16, 20);
    cv::imwrite((dir / "corner.png").string(), scene(corner));
    run(dir, {"-i", config, "corner.png"});
    cv::Mat drawn = cv::imread((dir / "corner.png_out.png").string());
    ASSERT_FALSE(drawn.empty());
    // The plate's top at row 20 leaves no room above, so the label goes under it. The band starts
    // 6 pixels below the plate to keep the lower edge of the drawn rectangle out of the count.
    cv::Rect below(0, corner.y + plateSize.height + 6, 640, 40);
    EXPECT_GT(redPixels(drawn, below), 100);
    // The last glyph stands a few pixels inside its advance, which ends at the edge.
    EXPECT_GT(redPixels(drawn, cv::Rect(624, below.y, 16, below.height)), 0) << "label ends at the right edge";
}

TEST_F(WithNetworks, UnreadableImageReportsTheRefusal) {
    ProgramOutput r = run(dir, {"-i", config, "missing.png"});
    EXPECT_EQ(lines(r.out).size(), 1u);
    // rfind with position 0 looks only at the start of the text, so this checks the prefix.
    EXPECT_EQ(r.out.rfind("Inference problem! Error = ", 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(dir / "missing.png_out.png"));
}

TEST_F(WithNetworks, DirectoryModeNamesEveryEntryAndDrawsOnlyPlates) {
    fs::create_directories(dir / "in" / "sub");
    fs::create_directory(dir / "out");
    cv::imwrite((dir / "in" / "plate.png").string(), scene(middle));
    cv::imwrite((dir / "in" / "street.png").string(), scene(cv::Point(-1, -1)));
    std::ofstream(dir / "in" / "notes.txt") << "not an image";
    // Opening a pipe for reading waits for a writer that never comes.
    ASSERT_EQ(mkfifo((dir / "in" / "pipe.png").c_str(), 0644), 0);
    // timeout ends a program that blocks on the pipe, so the test fails instead of hanging.
    ProgramOutput r = run(dir, {"-d", config, (dir / "in").string(), (dir / "out").string()}, "timeout 60");
    std::vector<std::string> out = lines(r.out);
    // Compared as a set because a directory is listed in no fixed order; the count that follows
    // rules out names printed twice.
    EXPECT_EQ(std::set<std::string>(out.begin(), out.end()),
              (std::set<std::string>{"plate.png", "street.png", "notes.txt", "sub", "pipe.png"}));
    EXPECT_EQ(out.size(), 5u) << "names only, no readings";
    std::vector<std::string> written;
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "out"))
        written.push_back(e.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"plate.png"});
    // An image that cannot be read gives 0 here, so this also proves the file is a valid picture.
    EXPECT_GT(redAroundPlate(cv::imread((dir / "out" / "plate.png").string()), middle), 0);
}

TEST_F(WithNetworks, DirectoryModeWithAnEmptyOutputDirectoryWritesIntoTheWorkingDirectory) {
    // The process id makes the name unlikely to exist already in the root directory, where the
    // check below deletes it.
    const std::string name = "orvex2test-empty-output-" + std::to_string(getpid()) + ".png";
    fs::create_directory(dir / "in");
    cv::imwrite((dir / "in" / name).string(), scene(middle));
    run(dir, {"-d", config, "in", ""});
    // remove returns true only if the file was there, so one call both detects a stray file and
    // clears it away. An empty directory joined to the name with "/" would put it there.
    bool inRoot = fs::remove(fs::path("/") / name);
    EXPECT_FALSE(inRoot) << "written into the file-system root";
    EXPECT_TRUE(fs::exists(dir / name));
}

TEST_F(WithNetworks, OneObjectTimingPrintsTenTestsTheReadingAndTheImage) {
    // The timing modes take no image argument; they read image2.jpg from the working directory.
    cv::imwrite((dir / "image2.jpg").string(), scene(middle));
    TimingLines t = timingLines(lines(run(dir, {"-p1", config}).out), testLine);
    // Must stop the test on a wrong count, because the loop reads ten entries.
    ASSERT_EQ(t.timings.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.timings[i][1], std::to_string(i));
    EXPECT_EQ(t.problems, 0);
    EXPECT_EQ(t.other.size(), 1u) << "the reading of the last run";
    EXPECT_GT(redAroundPlate(cv::imread((dir / "image2_out.jpg").string()), middle), 0);
}

TEST_F(WithNetworks, ParallelObjectsTimingPrintsTenRunLines) {
    cv::imwrite((dir / "image2.jpg").string(), scene(middle));
    // Run lines carry no number, so only their count can be checked.
    TimingLines t = timingLines(lines(run(dir, {"-p1o", config}).out), runLine);
    EXPECT_EQ(t.timings.size(), 10u);
    EXPECT_EQ(t.problems, 0);
    EXPECT_TRUE(fs::exists(dir / "image2_out.jpg"));
}

TEST_F(WithNetworks, BatchTimingIsRefusedOnEveryRepeatAndWritesNoImage) {
    cv::imwrite((dir / "image2.jpg").string(), scene(middle));
    struct Case {
        const char* mode;
        double divisor;
    };
    // The divisor is the one between the two times on a line: 4 for -p4 and 16 for -p4o.
    for (const Case& c : {Case{"-p4", 4.0}, Case{"-p4o", 16.0}}) {
        TimingLines t = timingLines(lines(run(dir, {c.mode, config}).out), batchLine);
        ASSERT_EQ(t.timings.size(), 10u) << c.mode;
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(t.timings[i][1], std::to_string(i)) << c.mode;
            // Both times are printed with limited decimals, so the quotient cannot match exactly.
            // Cutting the first at five decimals shifts it by at most 0.00001 / 4, and the sixth
            // decimal of the second adds 0.000001, together well under the tolerance.
            EXPECT_NEAR(std::stod(t.timings[i][3]), std::stod(t.timings[i][2]) / c.divisor, 1e-5) << c.mode;
        }
        // Ten timing lines with 1000 refusals make 100 for each line on average, so a refusal does
        // not end the run early.
        EXPECT_EQ(t.problems, 1000) << c.mode;
        EXPECT_EQ(t.codes, std::set<std::string>{"2 "}) << c.mode;
        EXPECT_TRUE(t.other.empty()) << c.mode << ": no readings";
        EXPECT_FALSE(fs::exists(dir / "image2_out.jpg")) << c.mode;
    }
}

TEST_F(WithNetworks, TimingWithoutTheImageReportsEveryRepeat) {
    // The image is deliberately not written, so every repeat fails on reading it.
    TimingLines t = timingLines(lines(run(dir, {"-p1", config}).out), testLine);
    EXPECT_EQ(t.timings.size(), 10u);
    EXPECT_EQ(t.problems, 1000);
    EXPECT_EQ(t.codes.size(), 1u) << "the same refusal code every time";
    // The code itself is left open; it only has to be the same every time and not 0.
    EXPECT_EQ(t.codes.count("0 "), 0u);
    EXPECT_TRUE(t.other.empty());
    EXPECT_FALSE(fs::exists(dir / "image2_out.jpg"));
}

namespace {

// The reading printed most often in a video run: the text the tracker follows.
std::string mostFrequentReading(const std::string& out) {
    // Each line that is not a frame number counts as a reading. On a tie the alphabetically first
    // text wins, since the map is sorted and max_element returns the first of equals.
    std::map<std::string, int> counts;
    for (const std::string& line : lines(out))
        if (!std::regex_match(line, frameLine)) ++counts[line];
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // Without any reading the result is empty, which the caller checks before using it.
    return best == counts.end() ? std::string() : best->first;
}

// How well the red pixels of frame agree with text drawn at origin, within
// area: the share of the red pixels and of the text's pixels that lie within
// one pixel of the other (1: alike; the video's compression blurs edges).
double redTextAgreement(const cv::Mat& frame, const std::string& text, cv::Point origin, cv::Rect area) {
    // Both masks are made at full frame size, so origin can be given in frame coordinates; only
    // then are they cut to the same area, which must lie inside the frame.
    cv::Mat red(frame.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            if (isRed(frame.at<cv::Vec3b>(y, x))) red.at<uchar>(y, x) = 255;
    cv::Mat drawn(frame.size(), CV_8UC1, cv::Scalar(0));
    cv::putText(drawn, text, origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(255), 2, cv::LINE_8);
    red = red(area);
    drawn = drawn(area);
    cv::Mat nearRed, nearDrawn, common;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
    // A 3 x 3 kernel widens each mask by one pixel on every side, which gives the tolerance.
    cv::dilate(red, nearRed, kernel);
    cv::dilate(drawn, nearDrawn, kernel);
    const int total = cv::countNonZero(red) + cv::countNonZero(drawn);
    // Two empty masks count as no agreement; this also avoids a division by zero.
    if (total == 0) return 0.0;
    // Each side is tested against the widened other one, so both missing strokes and surplus red
    // lower the share. With 90 of 100 red pixels near the text and 99 of 110 text pixels near red,
    // the result is 189 / 210 = 0.9.
    cv::bitwise_and(red, nearDrawn, common);
    int agreeing = cv::countNonZero(common);
    cv::bitwise_and(drawn, nearRed, common);
    agreeing += cv::countNonZero(common);
    return static_cast<double>(agreeing) / total;
}

}  // namespace

TEST_F(WithNetworks, VideoModesHeadlessPrintEveryFrameAndWriteTheVideo) {
    const int frames = 12;
    // The plate starts at row 40 and moves 300 rows in 11 steps: frame 5 has it at row 176 and
    // frame 6 at 203, so it passes both counting lines within the video.
    fs::path video = writeVideo(dir, frames);
    for (const char* mode : {"-v", "-vt"}) {
        // Removing DISPLAY keeps the preview window out, so the run does not depend on a screen.
        ProgramOutput r = run(dir, {mode, config, video.string()}, "env -u DISPLAY");
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_EQ(frameNumbers(r.out), upTo(frames)) << mode << "\n" << r.out;
        // The frame numbers alone make 12 lines, so more than that means at least one reading was
        // printed.
        EXPECT_GT(lines(r.out).size(), static_cast<size_t>(frames)) << mode << ": readings of the plate";
        VideoFacts facts = readVideo(dir / "out.avi");
        EXPECT_EQ(facts.frames, frames) << mode;
        EXPECT_DOUBLE_EQ(facts.fps, 25.0) << mode;
        // The input is Motion JPEG, so this code shows that the output was encoded anew and is not
        // a copy.
        EXPECT_EQ(facts.fourcc, cv::VideoWriter::fourcc('D', 'I', 'V', 'X')) << mode;
        if (std::string(mode) == "-vt") {
            // The crossing text stands in red at 0.9 of the height in the last frame.
            ASSERT_FALSE(facts.last.empty());
            EXPECT_GT(redPixels(facts.last, cv::Rect(0, 432 - 24, 400, 26)), 50) << ":up->down; drawn";
        }
        // The next mode must write its own video to pass.
        fs::remove(dir / "out.avi");
    }
}

TEST_F(WithNetworks, TrajectoryModeNamesTheDirectionOfTheCrossing) {
    // The crossing text of the last frame, in red from (0, 432) of the 480-row
    // frame, compared past the plate text with both directions.
    struct Case {
        int fromRow, toRow;
        const char* direction;
        const char* other;
    };
    // The second case runs the same rows backwards, from 340 up to 40, so a program that always
    // named one direction would fail one of the two.
    for (const Case& c : {Case{40, 340, "up->down;", "down->up;"}, Case{340, 40, "down->up;", "up->down;"}}) {
        fs::path video = writeVideo(dir, 12, c.fromRow, c.toRow);
        ProgramOutput r = run(dir, {"-vt", config, video.string()}, "env -u DISPLAY");
        // The expected text is built from what the program itself read, so the test does not
        // depend on how well the networks read this plate.
        const std::string text = mostFrequentReading(r.out);
        ASSERT_FALSE(text.empty()) << r.out;
        const cv::Mat last = readVideo(dir / "out.avi").last;
        ASSERT_FALSE(last.empty());
        // The plate text and colon are the same for both directions and would raise both shares,
        // so the comparison starts after them.
        const int suffixStart = cv::getTextSize(text + ":", cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, nullptr).width;
        // Rows 402 to 441, which hold the letters above the baseline at 432 and what hangs below
        // it.
        const cv::Rect band(suffixStart, 432 - 30, 640 - suffixStart, 40);
        const double right = redTextAgreement(last, text + ":" + c.direction, {0, 432}, band);
        const double wrong = redTextAgreement(last, text + ":" + c.other, {0, 432}, band);
        // the right text agrees all but for compression; the other, with the same
        // letters in another order, about two thirds
        EXPECT_GT(right, 0.9) << c.direction;
        EXPECT_LT(wrong, 0.8) << c.direction;
        fs::remove(dir / "out.avi");
    }
}

TEST_F(WithNetworks, VideoThatCannotBeOpenedPrintsAndWritesNothing) {
    // OpenCV's reader tries every back-end on a file it cannot open, and one of
    // them leaks from a plug-in it unloads again: no leak report in this run.
    ProgramOutput r = run(dir, {"-v", config, "missing.avi"}, "ASAN_OPTIONS=detect_leaks=0 env -u DISPLAY");
    // No frame number is printed either, so the run ends before its first frame.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(dir / "out.avi"));
}

TEST_F(WithNetworks, FixedPathModeFindsModelsAndTemplatesUnderData) {
    fs::path video = writeVideo(dir, 4);
    fs::create_directory(dir / "with");
    // This mode looks for its files under "data" in the working directory; a link puts the shipped
    // ones there without copying them.
    fs::create_directory_symlink(dataDir(), dir / "with" / "data");
    ProgramOutput r = run(dir / "with", {"-vI2", video.string()}, "env -u DISPLAY");
    EXPECT_EQ(frameNumbers(r.out), upTo(4)) << r.out;
    EXPECT_EQ(readVideo(dir / "with" / "out.avi").frames, 4);

    // Without the template file the object is still made, with an empty store.
    fs::create_directories(dir / "without" / "data");
    // Only the models are linked, so the networks load and the template file is the one thing
    // absent.
    fs::create_directory_symlink(dataDir() / "models", dir / "without" / "data" / "models");
    r = run(dir / "without", {"-vI2", video.string()}, "env -u DISPLAY");
    EXPECT_EQ(frameNumbers(r.out), upTo(4)) << r.out;

    // A template path that cannot be read (a directory) counts as missing.
    fs::create_directories(dir / "unreadable" / "data" / "platetemplates.json");
    fs::create_directory_symlink(dataDir() / "models", dir / "unreadable" / "data" / "models");
    r = run(dir / "unreadable", {"-vI2", video.string()}, "env -u DISPLAY");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(frameNumbers(r.out), upTo(4)) << r.out;
}

TEST_F(WithNetworks, VideoThatCannotBeWrittenIsReported) {
    fs::path video = writeVideo(dir, 2);
    // A directory that already has the output's name makes opening the video for writing fail.
    fs::create_directory(dir / "out.avi");
    ProgramOutput r = run(dir, {"-v", config, video.string()}, "env -u DISPLAY");
    std::vector<std::string> out = lines(r.out);
    EXPECT_EQ(frameNumbers(r.out), upTo(2)) << "the frames are still recognised";
    // Exactly one message for the whole run, not one for each of the two frames; its trailing
    // space is part of the text.
    EXPECT_EQ(std::count(out.begin(), out.end(), "Cann't write video out.avi "), 1) << r.out;
}
