// Whole recognition runs through the exported functions, with the fixture
// networks of make_pipeline_networks.py and the shipped template document.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "Orvex2.h"
#include "Orvex2Errors.h"
#include "TestFileText.h"
#include "TestModelFile.h"
#include "TestTempPath.h"

namespace {

using namespace ORVEX2;

// Takes a bare name, so "symbols_plate" becomes "<network dir>/symbols_plate.model". Paths that
// are already complete, such as those modelFile() returns, must not go through it.
std::string network(const std::string& name) {
    return std::string(ORVEX2_PIPELINE_NETWORK_DIR) + "/" + name + ".model";
}

std::string shippedTemplates() {
    return orvex2test::fileText(std::string(ORVEX2_SOURCE_DIR) + "/data/platetemplates.json");
}

// cv::imread gives an empty matrix when the file cannot be read and does not throw. A missing
// picture therefore surfaces later, as a run that does not return OX_OK.
cv::Mat scene(const std::string& name = "scene_a123bc77") {
    return cv::imread(std::string(ORVEX2_SOURCE_DIR) + "/tests/pipeline/" + name + ".png");
}

// Only the detection network varies, and it is a full path, not a bare name. The batch size is
// fixed at 1, which the buffer test and the two-image test depend on. The temporary strings behind
// the c_str() pointers live only until the call returns.
Orvex2Object create(const std::string& detection, int* code, const char* templates) {
    return Orvex2Init2(detection.c_str(), 1, network("symbols_plate").c_str(), network("classifier_glyphs").c_str(),
                       templates, code);
}

// The scene's plate read with the Russian templates, not straightened.
Orvex2Setting russianPlates() {
    // Gives a fresh object on each call, so a test changes the one field it is about and applies
    // the whole set without carrying over changes from an earlier case.
    Orvex2Setting s;
    s.templateCountries = {"ru"};
    s.turnNumber = false;
    return s;
}

// GoogleTest builds a new fixture for each test, so each one has its own library object. A test
// may leave its object unable to run without disturbing the next.
class Pipeline : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use handle
    // without checking it. TearDown still runs in that case.
    void SetUp() override {
        handle = create(network("detection_scene"), &code, templates.c_str());
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(code, OX_OK);
        apply(russianPlates());
    }
    void TearDown() override { Orvex2Release(&handle); }
    // The ASSERT leaves only this helper. After a refused setting the calling test is marked as
    // failed but goes on to its next statement.
    void apply(const Orvex2Setting& s) { ASSERT_EQ(Orvex2Settings(handle, s), 1); }

    std::string templates = shippedTemplates();
    Orvex2Object handle = nullptr;
    // Preset so that a creation which never writes its code fails the OX_OK check instead of
    // passing by chance.
    int code = 99;
};

TEST_F(Pipeline, ReadsThePlateAndLinksItToTheCarItIsCentredIn) {
    ASSERT_EQ(orvx2PLate(handle, {scene()}), OX_OK);
    auto plates = orvx2GetResult(handle);
    ASSERT_EQ(plates.size(), 1u);
    ASSERT_EQ(plates[0].size(), 1u);
    const NumberResult& plate = plates[0][0];
    // Stops the test before index 0 is read. Strings, templates, zones and confidence are parallel
    // lists: the same index describes the same reading.
    ASSERT_FALSE(plate.strings.empty());
    EXPECT_EQ(plate.strings[0], "A123BC77");
    EXPECT_EQ(plate.templates[0], "ru_type1");
    EXPECT_EQ(plate.zones[0], "ru");
    // The centre of this rectangle is x = 166 + 308 / 2 = 320 and y = 130 + 60 / 2 = 160. The
    // width of 308 is also what the minimum width test builds on.
    EXPECT_EQ(plate.rect, cv::Rect(166, 130, 308, 60));
    EXPECT_NEAR(plate.score, 0.95f, 1e-6);
    EXPECT_GT(plate.confidence[0], 0.7f);

    auto objects = orvx2GetAddResult(handle);
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0].size(), 2u);
    // the truck comes first but holds the plate off centre
    EXPECT_EQ(objects[0][0].classId, 5);
    // -1 means that no plate is linked. The 0 expected for the car below is the position of the
    // plate in the image's plate list.
    EXPECT_EQ(objects[0][0].indexNum, -1);
    EXPECT_EQ(objects[0][1].classId, 2);
    EXPECT_EQ(objects[0][1].indexNum, 0);
}

TEST_F(Pipeline, LengthFilterBounds) {
    // "A123BC77" has 8 symbols. {8, 8} shows that both bounds are inclusive, {6, 7} is too short a
    // range and {9, 15} starts too high. -1 is not symmetric: as the minimum it drops the plate
    // even with a maximum of 15, as the maximum it sets no upper limit.
    struct Case {
        int minSymbols, maxSymbols;
        bool kept;
    } cases[] = {{8, 8, true}, {6, 7, false}, {9, 15, false}, {-1, 15, false}, {1, -1, true}};
    // All cases share one object, so this also checks that settings applied between runs take
    // effect on the next run.
    for (const Case& c : cases) {
        Orvex2Setting s = russianPlates();
        s.minSymbolsPlate = c.minSymbols;
        s.maxSymbolsPlate = c.maxSymbols;
        apply(s);
        ASSERT_EQ(orvx2PLate(handle, {scene()}), OX_OK);
        auto plates = orvx2GetResult(handle);
        ASSERT_EQ(plates.size(), 1u);  // the plate was cut out: one list either way
        EXPECT_EQ(plates[0].size(), c.kept ? 1u : 0u) << c.minSymbols << " " << c.maxSymbols;
        // a dropped plate links no vehicle
        EXPECT_EQ(orvx2GetAddResult(handle)[0][1].indexNum, c.kept ? 0 : -1);
    }
}

TEST_F(Pipeline, PlateNarrowerThanTheMinimumIsNotCutOut) {
    Orvex2Setting s = russianPlates();
    // One more than the plate's width of 308, the smallest value that excludes it.
    s.minPlateWidth = 309;
    apply(s);
    ASSERT_EQ(orvx2PLate(handle, {scene()}), OX_OK);
    // Unlike a plate dropped by the length filter, which leaves one empty list, a plate that is
    // never cut out leaves no list at all. The two vehicles are still reported.
    EXPECT_TRUE(orvx2GetResult(handle).empty());
    ASSERT_EQ(orvx2GetAddResult(handle).size(), 1u);
    EXPECT_EQ(orvx2GetAddResult(handle)[0].size(), 2u);
}

TEST_F(Pipeline, ExpandedResultBracketsTheRegionBlock) {
    Orvex2Setting s = russianPlates();
    s.expandedResult = true;
    apply(s);
    ASSERT_EQ(orvx2PLate(handle, {scene()}), OX_OK);
    EXPECT_EQ(orvx2GetResult(handle)[0][0].strings[0], "A123BC[77]");
}

TEST_F(Pipeline, EncodedImageThroughTheBuffer) {
    std::vector<unsigned char> bytes;
    // PNG is lossless, so the decoded picture has the same pixels as the scene and must give the
    // same text.
    cv::imencode(".png", scene(), bytes);
    // One image fills the batch of 1 set in create(). The run uses the buffer up, so the second
    // orvx2inference call finds 0 images where 1 is needed.
    ASSERT_EQ(orvx2AddImage(handle, bytes.data(), bytes.size()), OX_OK);
    ASSERT_EQ(orvx2inference(handle), OX_OK);
    ASSERT_EQ(orvx2GetResult(handle).size(), 1u);
    // an empty buffer starts no run: the results stay readable
    EXPECT_EQ(orvx2inference(handle), OX_ADDIMGNOTEQUALBATCH);
    ASSERT_EQ(orvx2GetResult(handle).size(), 1u);
    EXPECT_EQ(orvx2GetResult(handle)[0][0].strings[0], "A123BC77");
    // a run without images empties them
    EXPECT_EQ(orvx2PLate(handle, {}), OX_NOIMAGES);
    EXPECT_TRUE(orvx2GetResult(handle).empty());
    EXPECT_TRUE(orvx2GetAddResult(handle).empty());
}

TEST_F(Pipeline, RefusedImageLeavesTheObjectUsable) {
    const int sizes[] = {2, 40, 40};
    // Its type equals that of a valid colour picture, so a check of the type alone would let it
    // through; only the number of dimensions tells it apart.
    const cv::Mat notAnImage(3, sizes, CV_8UC3, cv::Scalar(1, 2, 3));  // 8-bit, three channels, three dimensions
    for (const cv::Mat& refused :
         {cv::Mat(8, 8, CV_8UC1), cv::Mat(0, 0, CV_8UC3), cv::Mat(0, 640, CV_8UC3), notAnImage}) {
        EXPECT_EQ(orvx2PLate(handle, {refused}), OX_IMAGENOT8U) << refused.size;
        // A good image after each refusal shows that the refusal is not lasting, in contrast to
        // the failure in the two-image test.
        EXPECT_EQ(orvx2PLate(handle, {scene()}), OX_OK);
        EXPECT_EQ(orvx2GetResult(handle).size(), 1u);
    }
}

TEST_F(Pipeline, TwoImagesFailTheDetectionStageForGood) {
    // The object was created for a batch of 1, so a second image does not fit. The failure sticks:
    // the single valid image that follows gets the same code, and no results can be read.
    EXPECT_EQ(orvx2PLate(handle, {scene(), scene()}), OX_COPYTOGPUMEMERROR);
    EXPECT_EQ(orvx2PLate(handle, {scene()}), OX_COPYTOGPUMEMERROR);
    EXPECT_TRUE(orvx2GetResult(handle).empty());
    EXPECT_TRUE(orvx2GetAddResult(handle).empty());
}

TEST_F(Pipeline, EmergencyComponentTypes) {
    EXPECT_EQ(Orvex2EmergencyServicesInit(nullptr, "", 0), OX_OBJECTNULL);
    EXPECT_EQ(Orvex2EmergencyServicesInit(handle, "any", 1), OX_WRONGTYPEEMERSERV);
    EXPECT_EQ(Orvex2EmergencyServicesInit(handle, "", 0), OX_OK);
    ASSERT_EQ(orvx2PLate(handle, {scene()}), OX_OK);
    // Same text as without the call, so an accepted initialisation leaves the ordinary reading
    // unchanged.
    EXPECT_EQ(orvx2GetResult(handle)[0][0].strings[0], "A123BC77");
}

TEST_F(Pipeline, CyrillicLetterInEachTextFormAndInTheMemory) {
    // U+0411 is no letter of the Russian alphabet: the reading comes first, the
    // template text with "?" in its place second
    struct Case {
        // U+0411 is written as "&0411", as the bytes D0 91 in UTF-8 and as C1 in Windows-1251; the
        // Latin form has no letter for it and gives "?". The literals are split after the escapes
        // because a hex escape takes in all hex digits that follow, so "\x91123BC77" would be read
        // as one oversized character.
        int form;
        std::string text;
    } cases[] = {{Orvex2_RESULT_NUMBER_FULL, "&0411123BC77"},
                 {Orvex2_RESULT_NUMBER_UTF8,
                  "\xD0\x91"
                  "123BC77"},
                 {Orvex2_RESULT_NUMBER_1251,
                  "\xC1"
                  "123BC77"},
                 {Orvex2_RESULT_NUMBER_LATIN, "?123BC77"}};
    for (const Case& c : cases) {
        Orvex2Setting s = russianPlates();
        s.typeResultNumberStr = c.form;
        s.mem = true;
        apply(s);
        ASSERT_EQ(orvx2PLate(handle, {scene("scene_be123bc77")}), OX_OK);
        auto plates = orvx2GetResult(handle);
        ASSERT_EQ(plates.size(), 1u);
        ASSERT_EQ(plates[0].size(), 1u);
        ASSERT_EQ(plates[0][0].strings.size(), 2u);
        EXPECT_EQ(plates[0][0].strings[0], c.text) << c.form;
        EXPECT_EQ(plates[0][0].templates[0], "none");
        // The template text holds only ASCII characters, so it is the same in all four forms.
        EXPECT_EQ(plates[0][0].strings[1], "?123BC77") << c.form;
        EXPECT_EQ(plates[0][0].templates[1], "ru_type1");
    }
    // the memory kept the internal letter: read back in UTF-8 it is the Cyrillic one
    Orvex2Setting s = russianPlates();
    s.typeResultNumberStr = Orvex2_RESULT_NUMBER_UTF8;
    apply(s);
    // The last run used the Latin form, whose text has "?". Getting the Cyrillic letter now shows
    // that the text form is applied on reading, not on storing. The four runs of the same plate
    // leave a single entry.
    auto mem = orvx2GetResultMem(handle);
    ASSERT_EQ(mem.size(), 1u);
    ASSERT_EQ(mem[0].size(), 1u);
    EXPECT_EQ(mem[0][0].numberString,
              "\xD0\x91"
              "123BC77");
}

// Runs the scene with another detection network; the results of the run.
struct OtherScene {
    // Does the whole run on construction, so a test only looks at the stored results. The checks
    // are EXPECT because GoogleTest's ASSERT macros return from the function and do not compile in
    // a constructor.
    explicit OtherScene(const std::string& detection) {
        int code = 99;
        handle = create(network(detection), &code, shippedTemplates().c_str());
        EXPECT_EQ(code, OX_OK);
        Orvex2Settings(handle, russianPlates());
        EXPECT_EQ(orvx2PLate(handle, {scene()}), OX_OK);
        plates = orvx2GetResult(handle);
        objects = orvx2GetAddResult(handle);
    }
    // The struct owns the handle, so keep it as one local object per test: a copy would release
    // the same handle a second time.
    ~OtherScene() { Orvex2Release(&handle); }

    Orvex2Object handle = nullptr;
    std::vector<std::vector<NumberResult>> plates;
    std::vector<std::vector<ObjectResult>> objects;
};

TEST(PipelineScenes, NoDetectionGivesNoPlateListAndOneEmptyObjectList) {
    OtherScene run("detection_nothing");
    EXPECT_TRUE(run.plates.empty());
    // The object lists follow the images: one image gives one list even when nothing is found,
    // while the plate lists stay empty.
    ASSERT_EQ(run.objects.size(), 1u);
    EXPECT_TRUE(run.objects[0].empty());
}

TEST(PipelineScenes, CarAlone) {
    OtherScene run("detection_car");
    EXPECT_TRUE(run.plates.empty());
    ASSERT_EQ(run.objects.size(), 1u);
    ASSERT_EQ(run.objects[0].size(), 1u);
    EXPECT_EQ(run.objects[0][0].classId, 2);
    // Its centre is x = 100 + 440 / 2 = 320 and y = 60 + 200 / 2 = 160, the same point as the
    // centre of the plate in the full scene.
    EXPECT_EQ(run.objects[0][0].rect, cv::Rect(100, 60, 440, 200));
    EXPECT_EQ(run.objects[0][0].indexNum, -1);
}

TEST(PipelineScenes, PersonAndVehicleOnePixelShortGetNoPlate) {
    OtherScene run("detection_edges");
    ASSERT_EQ(run.plates.size(), 1u);
    ASSERT_EQ(run.plates[0].size(), 1u);
    // The plate is read and reported even though neither object is linked to it.
    EXPECT_EQ(run.plates[0][0].strings[0], "A123BC77");
    ASSERT_EQ(run.objects[0].size(), 2u);
    EXPECT_EQ(run.objects[0][0].classId, 1);
    EXPECT_EQ(run.objects[0][1].classId, 2);
    for (const ObjectResult& object : run.objects[0]) EXPECT_EQ(object.indexNum, -1) << object.classId;
}

TEST(PipelineCreation, ReportsStagesAndTemplates) {
    int code = 99;
    ::testing::internal::CaptureStderr();
    for (const std::string& detection : {std::string(), std::string("/no/such/detection.model")}) {
        EXPECT_EQ(create(detection, &code, ""), nullptr);
        EXPECT_EQ(code, OX_OPENVINOLOADERROR) << detection;
    }
    // a template text that does not parse gives no object, as a template file does
    Orvex2Object handle = create(network("detection_scene"), &code, "{not json");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(code, OX_TEMPLATELOADFALSE);
    // Does nothing useful when the test passes, as the handle is null; it frees the object should
    // one be created against expectation.
    Orvex2Release(&handle);
}

TEST(PipelineCreation, TemplateTextThatDoesNotReadRefusesTheObject) {
    // All three are well-formed JSON, unlike "{not json" above. 1e309 exceeds the range of a
    // double, whose largest value is about 1.8e308; the other two are refused for what they
    // contain.
    for (const std::string text : {"[1e309]", "{\"versiontemplates\": 3}", "{\"versiontemplates\": 4}"}) {
        int code = -1;
        ::testing::internal::CaptureStderr();
        Orvex2Object handle = create(network("detection_scene"), &code, text.c_str());
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle, nullptr) << text;
        EXPECT_EQ(code, OX_TEMPLATELOADFALSE) << text;
        Orvex2Release(&handle);
    }
    int code = -1;
    Orvex2Object handle = create(network("detection_scene"), &code, "");
    EXPECT_EQ(code, OX_OK) << "an empty text gives an object without templates";
    Orvex2Release(&handle);
}

// The model files of one library object.
struct Networks {
    // The defaults form a matching set that loads. The cases of the wrong-network test fill the
    // fields by position, so their order must stay detection, symbols, classification.
    std::string detection = network("detection_scene");
    std::string symbols = network("symbols_plate");
    std::string classification = network("classifier_glyphs");
};

// A configuration file naming the networks and the given template file.
Orvex2Object createFromFile(const std::string& templatesFile, int* code, const Networks& networks = {}) {
    const std::string path = orvex2test::testTempPath("pipeline_config.json");
    {
        // The inner block closes the stream, which flushes the text to disk before Orvex2Init
        // opens the file.
        std::ofstream file(path);
        // The paths are inserted without JSON escaping, so they must hold no quote or backslash.
        file << R"({"versionconfig": 2, "batchSize": 1, "detectionmodelpath": ")" << networks.detection
             << R"(", "symbolsdetectmodelpath": ")" << networks.symbols << R"(", "classificationmodelpath": ")"
             << networks.classification << R"(", "templatesfile": ")" << templatesFile << R"("})";
    }
    Orvex2Object handle = Orvex2Init(path.c_str(), code);
    // The configuration is needed only during creation: the template file test runs a recognition
    // on the object after this removal.
    std::remove(path.c_str());
    return handle;
}

// Writes bytes as a model file of the given name in the test folder.
std::string modelFile(const std::string& name, const std::string& network) {
    // The parameter network holds the file's content here and hides the function network() of the
    // same name.
    const std::string path = orvex2test::testTempPath(name + ".model");
    orvex2test::writeModelFile(path, network);
    return path;
}

TEST(PipelineCreation, NetworkOfTheWrongKindOrDamagedGives15) {
    const std::string scene = network("detection_scene");
    const std::string symbols = network("symbols_plate");
    const std::string glyphs = network("classifier_glyphs");
    const std::string detector =
        orvex2test::fileText(std::string(ORVEX2_SOURCE_DIR) + "/tests/pipeline/detection_scene.onnx");
    // Covers networks that load but have the wrong role as well as damaged files: the first half
    // of a real detector and 4096 identical bytes.
    const Networks cases[] = {
        {symbols, symbols, glyphs},  // the symbol network as the detector
        {scene, scene, glyphs},      // the detector as the symbol network
        {scene, symbols, scene},     // the detector as the classifier
        {glyphs, symbols, glyphs},   // the classifier as the detector
        {modelFile("truncated", detector.substr(0, detector.size() / 2)), symbols, glyphs},
        {scene, modelFile("garbage", std::string(4096, '\x5a')), glyphs},
    };
    const std::string templates = shippedTemplates();
    const std::string templatesFile = std::string(ORVEX2_SOURCE_DIR) + "/data/platetemplates.json";
    for (const Networks& n : cases) {
        const std::string names = n.detection + " " + n.symbols + " " + n.classification;
        int code = 99;
        ::testing::internal::CaptureStderr();
        // Calls the library directly because create() fixes the symbol and classifier networks,
        // which these cases need to replace.
        Orvex2Object handle = Orvex2Init2(n.detection.c_str(), 1, n.symbols.c_str(), n.classification.c_str(),
                                          templates.c_str(), &code);
        EXPECT_EQ(handle, nullptr) << names;
        EXPECT_EQ(code, OX_OPENVINOLOADERROR) << names;
        // Reset so that the second check cannot pass on the code left by the first creation.
        code = 99;
        // The template file is the shipped one, so the networks are the only reason for this
        // creation to fail.
        EXPECT_EQ(createFromFile(templatesFile, &code, n), nullptr) << names;
        EXPECT_EQ(code, OX_OPENVINOLOADERROR) << names;
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << names;
    }
}

TEST(PipelineCreation, TemplateFileMustLoad) {
    int code = 99;
    ::testing::internal::CaptureStderr();
    // An empty file name is an error here, whereas an empty template text given to Orvex2Init2
    // yields an object without templates.
    for (const std::string& file : {std::string(), std::string("/no/such/templates.json")}) {
        EXPECT_EQ(createFromFile(file, &code), nullptr) << file;
        EXPECT_EQ(code, OX_TEMPLATELOADFALSE) << file;
    }
    ::testing::internal::GetCapturedStderr();
    Orvex2Object handle = createFromFile(std::string(ORVEX2_SOURCE_DIR) + "/data/platetemplates.json", &code);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(code, OX_OK);
    Orvex2Settings(handle, russianPlates());
    ASSERT_EQ(orvx2PLate(handle, {scene()}), OX_OK);
    // Templates loaded from the file must give the same reading as the same document passed as
    // text in the fixture.
    EXPECT_EQ(orvx2GetResult(handle)[0][0].strings[0], "A123BC77");
    Orvex2Release(&handle);
}

}  // namespace
