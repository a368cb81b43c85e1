// orvex2runtimebench: the cost of the ONNX Runtime backend beside bare ONNX Runtime
// sessions of the same networks, at 1, 2 and 4 threads, in one table.
//
//   orvex2runtimebench [CONFIG [REPEATS]]     (defaults: data/config.json, 100)
//
// Run from the repository root (the configuration's paths and the samples are
// relative to it); pin it to quiet cores, e.g. taskset -c 4-7.
//
// Per network, bare sessions (the ONNX network from the model file, a float input
// tensor made once) of four kinds, all with the same thread count: "own pool" has
// ONNX Runtime's defaults but the thread count (a pool of its own, whose threads
// spin for a long while); "sleeping" and "spinning" run on a global pool of the
// process, whose threads sleep at once or spin as long as in the own pool; "like"
// has the session options of the library on the library's environment (its shared
// pool) and is given a new input before each run, copied from ready floats, as a
// caller with a new image must ("like same" runs it on the unchanged tensor: the
// threads then find the input in their caches from the last run). Beside them the backend's session of the library (its input conversion
// from 8-bit pixels included). Before each block of runs the benchmark waits until
// the threads of the last block's pool have stopped spinning. Per frame: orvx2PLate on a
// 1080p frame with one plate (samples/sample1.jpg) and on a 1080p mosaic of four
// plates (windows of samples 1 to 4 around their plates), against the bare
// inferences that the frame needs: the detector once, the symbol network once per
// read plate, the classifier once per read symbol (symbols the library rejects and
// cut-outs without a text are not counted, so the sum is if anything too small).
// They are given as the sums of the networks' medians of the own-pool and of the
// like sessions, and as the like sessions run in the frame's order ("in turn", each
// on a new input), timed in blocks in turn with orvx2PLate so that both see the
// same load. Times are medians over REPEATS runs or a few more; the sessions
// compared run in turn in blocks so that all see the same load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <onnxruntime_cxx_api.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Orvex2.h"
#include "modelfile/ModelFileReader.h"
#include "modelfile/ModelKey.h"
#include "openvino/runtime/InferenceSession.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeEnvironment.h"
#include "openvino/runtime/onnxruntime/OnnxRuntimeSession.h"

namespace {

using ORVEX2::InferenceSession;
using ORVEX2::NetworkInput;

constexpr int threadCounts[] = {1, 2, 4};
constexpr int blockRuns = 20;
constexpr std::chrono::milliseconds spinPause(40);
const cv::Size frameSize(1920, 1080);
const char* const mosaicSamples[] = {"samples/sample1.jpg", "samples/sample2.jpg", "samples/sample3.jpg",
                                     "samples/sample4.jpg"};

struct Network {
    const char* name;
    const char* configKey;
    NetworkInput input;
};
const Network networks[] = {{"detector", "detectionmodelpath", NetworkInput::colourImage},
                            {"symbol network", "symbolsdetectmodelpath", NetworkInput::colourImage},
                            {"classifier", "classificationmodelpath", NetworkInput::greyImage}};
constexpr size_t detector = 0, symbolNetwork = 1, classifier = 2;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisOf(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Median times of the steps, run in turn in blocks of a few runs each. Each block
// starts after a pause longer than ONNX Runtime's pool threads spin (some 30 ms)
// so that no thread of the last block's pool still takes a core; its first run is
// not counted, as it wakes the threads of its own pool.
std::vector<double> alternatingMedians(const std::vector<std::function<void()>>& steps, int repeats) {
    std::vector<std::vector<double>> millis(steps.size());
    while (static_cast<int>(millis.front().size()) < repeats) {
        for (size_t s = 0; s < steps.size(); ++s) {
            std::this_thread::sleep_for(spinPause);
            steps[s]();
            for (int i = 0; i < blockRuns; ++i) millis[s].push_back(millisOf(steps[s]));
        }
    }
    std::vector<double> medians;
    for (const std::vector<double>& m : millis) medians.push_back(median(m));
    return medians;
}

// A bare ONNX Runtime session, fed a float tensor of its input shape that is made
// once; before a run on a fresh input the tensor's values are written anew.
class BareSession {
public:
    BareSession(Ort::Env& env, const std::string& model, const Ort::SessionOptions& options)
        : session(env, model.data(), model.size(), options) {
        Ort::AllocatorWithDefaultOptions allocator;
        inputName = session.GetInputNameAllocated(0, allocator).get();
        outputName = session.GetOutputNameAllocated(0, allocator).get();
        const Ort::TypeInfo type = session.GetInputTypeInfo(0);
        const std::vector<int64_t> shape = type.GetTensorTypeAndShapeInfo().GetShape();
        values.assign(type.GetTensorTypeAndShapeInfo().GetElementCount(), 100.0f);
        fresh = values;
        input = Ort::Value::CreateTensor<float>(Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU),
                                                values.data(), values.size(), shape.data(), shape.size());
    }

    // Writes the input anew before the run, as a caller with a new image must.
    void runOnFreshInput() {
        std::copy(fresh.begin(), fresh.end(), values.begin());
        run();
    }

    void run() {
        const char* inputs[] = {inputName.c_str()};
        const char* outputs[] = {outputName.c_str()};
        session.Run(Ort::RunOptions{nullptr}, inputs, &input, 1, outputs, 1);
    }

private:
    Ort::Session session;
    std::string inputName;
    std::string outputName;
    std::vector<float> values;
    std::vector<float> fresh;
    Ort::Value input{nullptr};
};

Ort::SessionOptions ownPoolOptions(int threads) {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(threads);
    return options;
}

Ort::SessionOptions globalPoolOptions() {
    Ort::SessionOptions options;
    options.DisablePerSessionThreads();
    return options;
}

// An environment whose global pool has the given size and spinning setting, made
// while no other environment lives (ONNX Runtime keeps one per process).
Ort::Env environmentWithPool(int threads, bool spinning) {
    Ort::ThreadingOptions options;
    options.SetGlobalIntraOpNumThreads(threads);
    options.SetGlobalInterOpNumThreads(1);
    options.SetGlobalSpinControl(spinning ? 1 : 0);
    return Ort::Env(options, ORT_LOGGING_LEVEL_FATAL, "bare");
}

// A window of the frame size's quarter around the sample's plate.
cv::Mat plateWindow(const std::string& path, const nlohmann::json& truth) {
    const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    const auto& r = truth.at(std::filesystem::path(path).filename().string()).at("rect");
    const cv::Point centre((r[0].get<int>() + r[2].get<int>()) / 2, (r[1].get<int>() + r[3].get<int>()) / 2);
    const cv::Size quarter(frameSize.width / 2, frameSize.height / 2);
    const int x = std::clamp(centre.x - quarter.width / 2, 0, image.cols - quarter.width);
    const int y = std::clamp(centre.y - quarter.height / 2, 0, image.rows - quarter.height);
    return image(cv::Rect(cv::Point(x, y), quarter)).clone();
}

cv::Mat fourPlateMosaic() {
    std::ifstream in("samples/texts.json");
    const nlohmann::json truth = nlohmann::json::parse(in);
    cv::Mat mosaic(frameSize, CV_8UC3);
    const cv::Size quarter(frameSize.width / 2, frameSize.height / 2);
    for (int i = 0; i < 4; ++i) {
        const cv::Point corner((i % 2) * quarter.width, (i / 2) * quarter.height);
        plateWindow(mosaicSamples[i], truth).copyTo(mosaic(cv::Rect(corner, quarter)));
    }
    return mosaic;
}

// The configuration file with the thread count set, written beside the others in
// the temporary folder; removed when the run of that thread count ends.
std::string configWithThreads(const nlohmann::json& config, int threads) {
    nlohmann::json changed = config;
    changed["inferenceThreads"] = threads;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("orvex2runtimebench-" + std::to_string(threads) + ".json")).string();
    std::ofstream(path) << changed.dump(2);
    return path;
}

Orvex2Object openLibrary(const std::string& config) {
    int code = -1;
    Orvex2Object object = Orvex2Init(config.c_str(), &code);
    if (object == nullptr) {
        std::cerr << "Cannot create the library object from " << config << " (error " << code << ")\n";
        return nullptr;
    }
    Orvex2Setting settings;
    settings.templateCountries = {"ru", "kz", "by", "az", "am", "tj", "uz", "kg"};
    Orvex2Settings(object, settings);
    return object;
}

// Plates and symbols read from the frame by the last run.
std::pair<size_t, size_t> readCounts(Orvex2Object object) {
    size_t plates = 0, symbols = 0;
    for (const auto& image : orvx2GetResult(object)) {
        for (const NumberResult& plate : image) {
            ++plates;
            symbols += plate.strings.empty() ? 0 : plate.strings[0].size();
        }
    }
    return {plates, symbols};
}

std::string textsRead(Orvex2Object object) {
    std::string texts;
    for (const auto& image : orvx2GetResult(object)) {
        for (const NumberResult& plate : image) {
            texts += (texts.empty() ? "" : " ") + (plate.strings.empty() ? std::string("-") : plate.strings[0]);
        }
    }
    return texts;
}

// Milliseconds of one network in each kind of session.
struct NetworkTimes {
    double ownPool;
    double sleeping;
    double spinning;
    double likeSameInput;
    double like;
    double backend;
};

// The input image of a network's backend session: the frame at the network's input
// size, in grey for the classifier.
cv::Mat backendInput(const cv::Mat& frame, const InferenceSession& session, NetworkInput input) {
    cv::Mat resized;
    cv::resize(frame, resized, session.imageSize(), 0, 0, cv::INTER_LINEAR);
    if (input == NetworkInput::greyImage) {
        cv::cvtColor(resized, resized, cv::COLOR_BGR2GRAY);
    }
    return resized;
}

std::string modelOf(const nlohmann::json& config, const Network& network) {
    const std::string path = config.at(network.configKey).get<std::string>();
    return ORVEX2::readModelFile(path, ORVEX2::modelKeyWorkingValue).first;
}

// The networks on a global pool whose threads spin or sleep, made and dropped
// before the library object exists.
std::vector<double> globalPoolTimes(const nlohmann::json& config, int threads, bool spinning, int repeats) {
    Ort::Env env = environmentWithPool(threads, spinning);
    std::vector<double> times;
    for (const Network& network : networks) {
        BareSession bare(env, modelOf(config, network), globalPoolOptions());
        times.push_back(alternatingMedians({[&] { bare.run(); }}, repeats).front());
    }
    return times;
}

// The like bare sessions of the three networks (the library's options on the
// library's environment), kept for the frame rows.
std::vector<std::unique_ptr<BareSession>> likeSessions(ORVEX2::OnnxRuntimeEnvironment& libraryEnv,
                                                       const nlohmann::json& config, int threads) {
    std::vector<std::unique_ptr<BareSession>> sessions;
    for (const Network& network : networks) {
        sessions.push_back(std::make_unique<BareSession>(libraryEnv.env(), modelOf(config, network),
                                                         ORVEX2::OnnxRuntimeSession::optionsFor(libraryEnv, threads)));
    }
    return sessions;
}

// The own-pool bare session beside the like one and the backend, while the library
// object holds the process's environment.
NetworkTimes timeNetwork(ORVEX2::OnnxRuntimeEnvironment& libraryEnv, const std::string& model, BareSession& like,
                         const Network& network, const cv::Mat& frame, int threads, int repeats) {
    BareSession own(libraryEnv.env(), model, ownPoolOptions(threads));
    const std::unique_ptr<InferenceSession> backend = InferenceSession::create(model, network.input, threads);
    const cv::Mat image = backendInput(frame, *backend, network.input);
    const std::vector<double> medians =
        alternatingMedians({[&] { own.run(); }, [&] { like.run(); }, [&] { like.runOnFreshInput(); },
                            [&] { backend->run(image); }},
                           repeats);
    return {medians[0], 0.0, 0.0, medians[1], medians[2], medians[3]};
}

void printNetworkLine(int threads, const Network& network, const NetworkTimes& t) {
    std::printf("%7d  %-16s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.3f %9.3f\n", threads, network.name, t.ownPool,
                t.sleeping, t.spinning, t.likeSameInput, t.like, t.backend, t.backend / t.like, t.backend / t.ownPool);
}

void printFrameLine(int threads, const std::string& what, double ownSum, double likeSum, double inTurn,
                    double measured) {
    std::printf("%7d  %-56s %9.2f %9.2f %9.2f %9.2f %9.3f %9.3f %9.3f\n", threads, what.c_str(), ownSum, likeSum,
                inTurn, measured, measured / likeSum, measured / ownSum, measured / inTurn);
}

// Measures one thread count; false when the library object cannot be made.
bool benchmarkThreads(const nlohmann::json& config, int threads, int repeats, const cv::Mat& onePlate,
                      const cv::Mat& fourPlates) {
    const std::vector<double> sleeping = globalPoolTimes(config, threads, false, repeats);
    const std::vector<double> spinning = globalPoolTimes(config, threads, true, repeats);
    const std::string configPath = configWithThreads(config, threads);
    Orvex2Object object = openLibrary(configPath);
    std::filesystem::remove(configPath);
    if (object == nullptr) {
        return false;
    }
    // Acquired after the library object, this is the library's environment.
    const auto env = ORVEX2::OnnxRuntimeEnvironment::acquire(threads);
    const std::vector<std::unique_ptr<BareSession>> likes = likeSessions(*env, config, threads);
    std::vector<NetworkTimes> times;
    for (size_t n = 0; n < std::size(networks); ++n) {
        times.push_back(timeNetwork(*env, modelOf(config, networks[n]), *likes[n], networks[n], onePlate, threads,
                                    repeats));
        times.back().sleeping = sleeping[n];
        times.back().spinning = spinning[n];
        printNetworkLine(threads, networks[n], times.back());
    }
    for (const cv::Mat* frame : {&onePlate, &fourPlates}) {
        orvx2PLate(object, {*frame});
        const auto [plates, symbols] = readCounts(object);
        const std::string texts = textsRead(object);
        // The like sessions run in the frame's order, each on a new input: the
        // detector, the symbol network per plate, the classifier per symbol.
        const auto networksInTurn = [&, plates = plates, symbols = symbols] {
            likes[detector]->runOnFreshInput();
            for (size_t p = 0; p < plates; ++p) likes[symbolNetwork]->runOnFreshInput();
            for (size_t c = 0; c < symbols; ++c) likes[classifier]->runOnFreshInput();
        };
        const std::vector<double> medians = alternatingMedians({networksInTurn, [&] { orvx2PLate(object, {*frame}); }},
                                                               repeats);
        const auto sumOf = [&, plates = plates, symbols = symbols](double NetworkTimes::*kind) {
            return times[detector].*kind + static_cast<double>(plates) * times[symbolNetwork].*kind +
                   static_cast<double>(symbols) * times[classifier].*kind;
        };
        printFrameLine(threads,
                       "frame (" + texts + "), " + std::to_string(plates) + " + " + std::to_string(symbols) + " runs",
                       sumOf(&NetworkTimes::ownPool), sumOf(&NetworkTimes::like), medians[0], medians[1]);
    }
    Orvex2Release(&object);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // As the library does: the first environment of the process, made here, would
    // otherwise start ONNX Runtime's telemetry thread, which outlives it.
    setenv("ORT_DISABLE_TELEMETRY", "1", 0);
    const std::string configPath = argc > 1 ? argv[1] : "data/config.json";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    std::ifstream in(configPath);
    if (!in) {
        std::cerr << "Cannot open " << configPath << "\n";
        return 1;
    }
    try {
        const nlohmann::json config = nlohmann::json::parse(in);
        const cv::Mat onePlate = cv::imread(mosaicSamples[0], cv::IMREAD_COLOR);
        if (onePlate.size() != frameSize) {
            std::cerr << "Cannot read the 1080p sample " << mosaicSamples[0] << " (run from the repository root)\n";
            return 1;
        }
        const cv::Mat fourPlates = fourPlateMosaic();
        std::printf(
            "medians of %d runs in ms; /like, /own, /in turn: backend or orvx2PLate over like, own pool or the like sessions run in the frame's order\n",
            repeats);
        std::printf("%7s  %-16s %9s %9s %9s %9s %9s %9s %9s %9s\n", "threads", "network", "own pool", "sleeping",
                    "spinning", "like same", "like", "backend", "/like", "/own");
        std::printf("%7s  %-56s %9s %9s %9s %9s %9s %9s %9s\n", "", "frame rows: sums of bare runs", "own pool", "like",
                    "in turn", "orvx2PLate", "/like", "/own", "/in turn");
        for (int threads : threadCounts) {
            if (!benchmarkThreads(config, threads, repeats, onePlate, fourPlates)) {
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
