// The runtime layer over OpenCV dnn: reading ONNX from memory, the recorded pixel
// conversions and the static input shape.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <openvino/openvino.hpp>

namespace {

// Binary mode keeps the protobuf bytes as they are, where a text mode could translate line ends. A
// file that cannot be opened gives an empty string, so the failure shows up later, when the
// network is read.
std::string onnxText(const std::string& name) {
    std::ifstream file(std::string(ORVEX2_SOURCE_DIR) + "/tests/networks/" + name + ".onnx", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The tensor is given a pointer into text, so text has to stay alive until read_model returns.
std::shared_ptr<ov::Model> readNetwork(ov::Core& core, const std::string& name) {
    const std::string text = onnxText(name);
    return core.read_model(text, ov::Tensor(ov::element::u8, ov::Shape{text.size()}, const_cast<char*>(text.data())));
}

// Gives the request the caller's buffer as its input, so pixels must hold as many elements as the
// compiled input's shape asks for. The output is copied into a vector because the request ends
// with this function.
std::vector<float> run(ov::CompiledModel& compiled, uint8_t* pixels) {
    ov::InferRequest request = compiled.create_infer_request();
    request.set_input_tensor(ov::Tensor(compiled.input().get_element_type(), compiled.input().get_shape(), pixels));
    request.infer();
    const ov::Tensor output = request.get_output_tensor();
    return std::vector<float>(output.data<float>(), output.data<float>() + output.get_size());
}

TEST(RuntimeLayerTest, ColourImagesBecomeFloatRgbPlanesInsideTheCompiledModel) {
    ov::Core core("");
    ov::preprocess::PrePostProcessor ppp(readNetwork(core, "flatten_nchw_2x2"));
    // Callers hand over interleaved BGR bytes while the network takes planes. The conversion of
    // the layout follows from the two set_layout calls, NHWC for the tensor and NCHW for the
    // model.
    ppp.input().tensor().set_element_type(ov::element::u8).set_layout("NHWC").set_color_format(
        ov::preprocess::ColorFormat::BGR);
    ppp.input().preprocess().convert_element_type(ov::element::f32).convert_color(ov::preprocess::ColorFormat::RGB);
    ppp.input().model().set_layout("NCHW");
    ppp.output().tensor().set_element_type(ov::element::f32);
    ov::CompiledModel compiled = core.compile_model(ppp.build(), "CPU");

    // The compiled model reports the caller's side of the conversion: bytes with the channels
    // last.
    EXPECT_EQ(compiled.input().get_shape(), (ov::Shape{1, 2, 2, 3}));
    EXPECT_EQ(compiled.input().get_element_type(), ov::element::u8);
    // Pixel k holds blue 10k + 1, green 10k + 2 and red 10k + 3; the last one is 255.
    uint8_t pixels[] = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 32, 255};
    // The planes come out in the order red, green, blue, and pixel 0 with its bytes 1, 2, 3
    // supplies the first value of each: 3, 2 and 1. The 255 arrives as 255, so nothing is scaled
    // to 0..1.
    EXPECT_EQ(run(compiled, pixels), (std::vector<float>{3, 13, 23, 255, 2, 12, 22, 32, 1, 11, 21, 31}));
}

TEST(RuntimeLayerTest, GreyImagesKeepTheirLayoutAndValues) {
    ov::Core core("");
    ov::preprocess::PrePostProcessor ppp(readNetwork(core, "flatten_nhwc_2x2"));
    // No conversion step is recorded here, yet the bytes must still reach the network as floats of
    // the same value and order.
    ppp.input().tensor().set_element_type(ov::element::u8).set_layout("NHWC");
    ppp.output().tensor().set_element_type(ov::element::f32);
    ov::CompiledModel compiled = core.compile_model(ppp.build(), "CPU");

    EXPECT_EQ(compiled.input().get_shape(), (ov::Shape{1, 2, 2, 1}));
    uint8_t pixels[] = {0, 100, 200, 255};
    EXPECT_EQ(run(compiled, pixels), (std::vector<float>{0, 100, 200, 255}));
}

TEST(RuntimeLayerTest, OpenInputDimensionHasNoStaticShape) {
    ov::Core core("");
    // Compiling has to succeed with the open dimension; only asking for the shape throws.
    ov::CompiledModel compiled = core.compile_model(readNetwork(core, "flatten_open_batch"), "CPU");
    EXPECT_THROW(compiled.input().get_shape(), std::exception);
}

TEST(RuntimeLayerTest, DataThatIsNoOnnxNetworkIsRefusedWithAClearText) {
    ov::Core core("");
    // Neither text is an ONNX network, and the empty one must give the same message as the other.
    for (const std::string& text : {std::string(), std::string("no network here")}) {
        try {
            core.read_model(text, ov::Tensor());
            ADD_FAILURE() << "read: " << text;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("not an ONNX network"), std::string::npos) << e.what();
        }
    }
}

TEST(RuntimeLayerTest, InputOfAnotherShapeFailsTheInference) {
    ov::Core core("");
    ov::CompiledModel compiled = core.compile_model(readNetwork(core, "flatten_nhwc_2x2"), "CPU");
    ov::InferRequest request = compiled.create_infer_request();
    float pixels[9] = {};
    // The nine floats fill the 1 x 3 x 3 x 1 tensor, so the tensor itself is valid. Setting it
    // lies outside EXPECT_THROW and has to succeed; the failure is expected from infer().
    request.set_input_tensor(ov::Tensor(ov::element::f32, ov::Shape{1, 3, 3, 1}, pixels));
    EXPECT_THROW(request.infer(), std::exception);
}

}  // namespace
