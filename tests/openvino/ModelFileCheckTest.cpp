/*
 * Tries networks on ModelFileCheck and compares the text with which it refuses them. The helpers
 * parse a seed network into a protobuf message and return references into it, so that a test can
 * change one field and serialize the result again. The bytes then go straight to check() through
 * refusal(), where an empty text means accepted, or into a model file that an ObjectDetector
 * loads, which covers the error code and the printed reason too. The shipped networks are read
 * with their key and tried on their own check and on those of the other runners.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <onnx/onnx_pb.h>

#include "Orvex2Errors.h"
#include "TestFileText.h"
#include "TestModelFile.h"
#include "TestTempPath.h"
#include "detection/ObjectDetector.h"
#include "modelfile/ModelFileReader.h"
#include "modelfile/ModelKey.h"
#include "openvino/ModelFileCheck.h"

namespace ORVEX2 {
namespace {

// A fuzzing seed: detector_32x32, a grid detector of a 32 x 32 input built from
// the shipped networks' operators (Conv, Relu, MaxPool, Resize, Concat, Transpose,
// Reshape, Slice, Sigmoid, Mul, Constant), or classifier_28x28.
onnx::ModelProto seedNetwork(const std::string& name = "detector_32x32") {
    onnx::ModelProto proto;
    const std::string path = std::string(ORVEX2_SOURCE_DIR) + "/tests/fuzz/model_file_seeds/" + name + ".onnx";
    // EXPECT is used since the ASSERT macros return void and cannot stand in a function with a
    // result. After a failed parse the test goes on with whatever was read.
    EXPECT_TRUE(proto.ParseFromString(orvex2test::fileText(path))) << path;
    return proto;
}

// Nodes are searched in graph order. The reference points into proto, so a change made through it
// is in the bytes serialized later, and proto must outlive it.
onnx::NodeProto& firstNode(onnx::ModelProto& proto, const std::string& type) {
    for (onnx::NodeProto& node : *proto.mutable_graph()->mutable_node()) {
        if (node.op_type() == type) {
            return node;
        }
    }
    // Throwing stops the test when the seed lacks the node; otherwise a case could run on a
    // network that was never changed.
    throw std::logic_error("the seed network has no " + type);
}

// Finds only attributes that the node spells out. One left to its ONNX default is not in the list
// and ends in the exception, so a case can change only what the seed writes down.
onnx::AttributeProto& attribute(onnx::NodeProto& node, const std::string& name) {
    for (onnx::AttributeProto& a : *node.mutable_attribute()) {
        if (a.name() == name) {
            return a;
        }
    }
    throw std::logic_error("node " + node.op_type() + " has no attribute " + name);
}

// Looks at the first output of each node only. Value names are unique in a valid ONNX graph, so at
// most one node matches until a test renames an output.
onnx::NodeProto& nodeMaking(onnx::ModelProto& proto, const std::string& value) {
    for (onnx::NodeProto& node : *proto.mutable_graph()->mutable_node()) {
        if (node.output(0) == value) {
            return node;
        }
    }
    throw std::logic_error("the seed network makes no " + value);
}

// Gives the text of the refusal, or an empty string when check() accepts the model. Only
// std::runtime_error counts as a refusal; an exception of another kind passes through and fails
// the calling test.
std::string refusal(const ModelFileCheck& check, const std::string& model) {
    try {
        check.check(model);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(ModelFileCheck, AcceptsTheShippedNetworksForTheirRunnersOnly) {
    const std::string models = std::string(ORVEX2_SOURCE_DIR) + "/data/models/";
    const std::string detection = readModelFile(models + "detectionsmall.model", modelKeyWorkingValue).first;
    const std::string symbols = readModelFile(models + "symbolsmodel.model", modelKeyWorkingValue).first;
    const std::string classification = readModelFile(models + "classification.model", modelKeyWorkingValue).first;
    const ModelFileCheck detector = ModelFileCheck::gridDetector(6);
    const ModelFileCheck symbolNetwork = ModelFileCheck::gridDetector(14);
    const ModelFileCheck classifier = ModelFileCheck::scoreList(cv::Size(28, 28), 37);
    EXPECT_EQ(refusal(detector, detection), "");
    EXPECT_EQ(refusal(symbolNetwork, symbols), "");
    EXPECT_EQ(refusal(classifier, classification), "");

    // The row length follows from the argument of gridDetector: 6 goes with 11 values and 14 with
    // 19, so five values of a row do not depend on it.
    EXPECT_NE(refusal(detector, symbols).find("one row of 11 values for each of 2100 grid cells"), std::string::npos);
    EXPECT_NE(refusal(symbolNetwork, detection).find("one row of 19 values"), std::string::npos);
    EXPECT_NE(refusal(classifier, detection).find("one image of 1 channel"), std::string::npos);
    EXPECT_NE(refusal(detector, classification).find("one image of 3 channels"), std::string::npos);
    // The network and the 37 scores fit here, as the accepted case above shows. Only the size
    // differs, 32 x 32 against 28 x 28, so the size must be what is refused.
    EXPECT_NE(refusal(ModelFileCheck::scoreList(cv::Size(32, 32), 37), classification).find("32 x 32"),
              std::string::npos);
}

// Each damaged or crafted form of the seed detector is refused before a backend
// sees it: the detection stage reports 15 and the runner writes the reason.
TEST(ModelFileCheck, DamagedOrCraftedNetworksGive15WithTheReason) {
    using Change = std::function<void(onnx::ModelProto&)>;
    // The reason is a part of the expected text. Checking it, and not just the error code, shows
    // that the network was refused for the damage done and not for something else.
    struct Case {
        const char* what;
        Change change;
        const char* reason;
    };
    // Neighbouring cases are chosen to reach different checks. A group of 3 does not divide the
    // weights of the first Conv, while a group of 2 does and fails one step later, on the channels
    // of its input. The second output repeats the graph's own input, a value that exists, so only
    // the number of outputs is wrong.
    const Case cases[] = {
        {"stride 0", [](onnx::ModelProto& p) { attribute(firstNode(p, "Conv"), "strides").set_ints(0, 0); },
         "attribute strides holds 0"},
        {"negative padding", [](onnx::ModelProto& p) { attribute(firstNode(p, "Conv"), "pads").set_ints(1, -2); },
         "attribute pads holds -2"},
        {"group 0", [](onnx::ModelProto& p) { attribute(firstNode(p, "Conv"), "group").set_i(0); },
         "attribute group holds 0"},
        {"repeated axis", [](onnx::ModelProto& p) { attribute(firstNode(p, "Transpose"), "perm").set_ints(1, 3); },
         "perm is not a permutation"},
        {"weights shorter than their dims",
         [](onnx::ModelProto& p) { p.mutable_graph()->mutable_initializer(0)->mutable_raw_data()->resize(8); },
         "does not match its dimensions and type"},
        {"constant longer than its dims",
         [](onnx::ModelProto& p) {
             // Four more bytes make one 32-bit float too many, or half a 64-bit integer, while the
             // dims stay as they were.
             attribute(firstNode(p, "Constant"), "value").mutable_t()->mutable_raw_data()->append(4, '\0');
         },
         "does not match its dimensions and type"},
        {"negative dimension", [](onnx::ModelProto& p) { p.mutable_graph()->mutable_initializer(0)->set_dims(0, -4); },
         "negative dimension"},
        {"weights outside the model",
         [](onnx::ModelProto& p) {
             // Only the location flag changes and the bytes stay in the model, so the flag alone
             // must lead to the refusal.
             p.mutable_graph()->mutable_initializer(0)->set_data_location(onnx::TensorProto::EXTERNAL);
         },
         "stored outside the model"},
        {"32-bit integer weights",
         [](onnx::ModelProto& p) {
             // INT32 takes four bytes an element, as a 32-bit float does. For float weights the
             // byte count therefore still fits the dims, and the type is all that is left to
             // refuse.
             p.mutable_graph()->mutable_initializer(0)->set_data_type(onnx::TensorProto::INT32);
         },
         "neither 32-bit float nor 64-bit integer"},
        {"unknown operator", [](onnx::ModelProto& p) { firstNode(p, "Relu").set_op_type("Elu"); }, "operator Elu"},
        {"other operator set", [](onnx::ModelProto& p) { p.mutable_opset_import(0)->set_version(13); },
         "operator set 11"},
        {"input of no value", [](onnx::ModelProto& p) { firstNode(p, "Relu").set_input(0, "nowhere"); },
         "not well-formed"},
        {"kernel larger than the weights",
         [](onnx::ModelProto& p) { attribute(firstNode(p, "Conv"), "kernel_shape").set_ints(0, 5); },
         "does not match its weights"},
        {"groups that do not divide", [](onnx::ModelProto& p) { attribute(firstNode(p, "Conv"), "group").set_i(3); },
         "do not divide its weights"},
        {"weights of another input",
         [](onnx::ModelProto& p) { firstNode(p, "Conv").set_input(1, p.graph().input(0).name()); },
         "no constant weights"},
        {"input channels that the weights do not take",
         [](onnx::ModelProto& p) { attribute(firstNode(p, "Conv"), "group").set_i(2); },
         "does not have the channels its weights take"},
        {"declared output of another shape",
         [](onnx::ModelProto& p) {
             // Changes only the declared shape and no node, so the declaration contradicts the
             // shape that follows from the graph.
             p.mutable_graph()
                 ->mutable_output(0)
                 ->mutable_type()
                 ->mutable_tensor_type()
                 ->mutable_shape()
                 ->mutable_dim(1)
                 ->set_dim_value(22);
         },
         "not well-formed"},
        {"second output", [](onnx::ModelProto& p) { *p.mutable_graph()->add_output() = p.graph().input(0); },
         "exactly one output"},
        {"output that no node makes", [](onnx::ModelProto& p) { nodeMaking(p, "output").set_output(0, "other"); },
         "no node makes the network output"},

    };
    // All cases share this path, each overwriting the file of the one before.
    const std::string path = orvex2test::testTempPath("crafted_detector.model");
    for (const Case& c : cases) {
        // Every case starts from a fresh seed, so that changes do not add up.
        onnx::ModelProto proto = seedNetwork();
        c.change(proto);
        std::string model;
        ASSERT_TRUE(proto.SerializeToString(&model)) << c.what;
        orvex2test::writeModelFile(path, model);

        DataConfig config;
        config.detectionmodelpath = path;
        config.modelKey = modelKeyWorkingValue;
        ::testing::internal::CaptureStderr();
        // The constructor loads the network and prints the reason, so stderr has to be captured
        // before it runs. The detector can still be asked for its error afterwards.
        ObjectDetector detector(config, 1);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(detector.getError(), OX_OPENVINOLOADERROR) << c.what;
        EXPECT_NE(printed.find(c.reason), std::string::npos) << c.what << ": " << printed;
    }
    // The unchanged seed loads.
    std::string model;
    seedNetwork().SerializeToString(&model);
    // Guards the cases above: were the seed itself refused, they would prove nothing about their
    // changes.
    EXPECT_EQ(refusal(ModelFileCheck::gridDetector(6), model), "");
}

TEST(ModelFileCheck, RefusesAReshapeToAnAbsurdShape) {
    // A fuzzed classifier on which OpenCV's importer divided by zero: shape
    // inference keeps its shape, whose dimensions overflow, as no declared output
    // stands against it (the last node makes another value).
    onnx::ModelProto proto = seedNetwork("classifier_28x28");
    // Each dimension is positive and fits in 64 bits, but the product does not: the last two alone
    // give about 1.9e20, where a signed 64-bit integer ends near 9.2e18.
    const int64_t shape[] = {69805794207465473, 1, 28, 6917529027641081884};
    // Copies the 32 bytes of the four numbers as they lie in memory, which matches ONNX's
    // little-endian raw data on a little-endian machine. The byte count must still fit the
    // constant's dims, or the model would be refused for that instead.
    attribute(nodeMaking(proto, "planes"), "value").mutable_t()->set_raw_data(shape, sizeof(shape));
    nodeMaking(proto, "output").set_output(0, "other");
    std::string model;
    proto.SerializeToString(&model);
    const std::string reason = refusal(ModelFileCheck::scoreList(cv::Size(28, 28), 37), model);
    // The renamed output would be a reason for refusal as well, so the text is compared to make
    // sure that the shape is what gets reported.
    EXPECT_NE(reason.find("value image has no static shape of positive dimensions"), std::string::npos) << reason;
}

TEST(ModelFileCheck, RefusesDataThatIsNoModel) {
    std::string model;
    seedNetwork().SerializeToString(&model);
    const ModelFileCheck detector = ModelFileCheck::gridDetector(6);
    // An empty string is a valid encoding of an empty protobuf message, so parsing alone would not
    // refuse it. The byte 0x7f as a tag means wire type 7 (127 & 7), which protobuf does not have.
    // The wording is left open; any refusal will do.
    for (const std::string& data : {std::string(), model.substr(0, model.size() / 2), std::string(300, '\x7f')}) {
        EXPECT_NE(refusal(detector, data), "") << data.size();
    }
}

}  // namespace
}  // namespace ORVEX2
