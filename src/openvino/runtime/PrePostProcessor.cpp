/*
 * Records how the caller's tensors differ from what the network takes, and builds a model that
 * carries these steps. The setters each note one step and return their own object, so calls can be
 * chained. Nothing is validated until build, which checks the steps together. No pixel is
 * converted here; that happens when an inference request prepares its input.
 */
#include "openvino/PrePostProcessor.hpp"

namespace ov {
namespace preprocess {

InputTensorInfo& InputTensorInfo::set_element_type(const element::Type& type) {
    steps.tensorType = type;
    return *this;
}

InputTensorInfo& InputTensorInfo::set_layout(const Layout& layout) {
    steps.tensorLayout = layout;
    return *this;
}

InputTensorInfo& InputTensorInfo::set_color_format(ColorFormat format) {
    steps.tensorColor = format;
    return *this;
}

PreProcessSteps& PreProcessSteps::convert_element_type(const element::Type& type) {
    steps.convertType = type;
    return *this;
}

PreProcessSteps& PreProcessSteps::convert_color(ColorFormat format) {
    steps.convertColor = format;
    return *this;
}

InputModelInfo& InputModelInfo::set_layout(const Layout& layout) {
    steps.modelLayout = layout;
    return *this;
}

OutputTensorInfo& OutputTensorInfo::set_element_type(const element::Type& type) {
    steps.outputType = type;
    return *this;
}

PrePostProcessor::PrePostProcessor(const std::shared_ptr<Model>& model) : model(model) {
    // Refusing a null model here lets build use it without a test.
    if (!model) {
        throw Exception("PrePostProcessor: no model");
    }
}

namespace {

bool isColourSwap(const Conversion& steps) {
    // BGR tensors converted to RGB count as a swap; BGR to BGR, or no target format, does not.
    return steps.convertColor != ColorFormat::UNDEFINED && steps.convertColor != steps.tensorColor;
}

bool isPlanarTransposition(const Conversion& steps) {
    return steps.tensorLayout == Layout("NHWC") && steps.modelLayout == Layout("NCHW");
}

// The layer serves: element types u8 or f32 in and f32 out; no layout change, or
// NHWC tensors into an NCHW network; a swap between BGR and RGB on the way to NCHW.
void checkServed(const Conversion& steps) {
    // An undefined type means that none was chosen, and it passes.
    if (steps.tensorType != element::undefined && steps.tensorType != element::u8 &&
        steps.tensorType != element::f32) {
        throw Exception("PrePostProcessor: unsupported input element type");
    }
    if (steps.convertType != element::undefined && steps.convertType != element::f32) {
        throw Exception("PrePostProcessor: the network input can only be converted to f32");
    }
    if (steps.outputType != element::undefined && steps.outputType != element::f32) {
        throw Exception("PrePostProcessor: the output can only be f32");
    }
    // An empty model layout asks for no change, so it passes with whatever tensor layout was set.
    if (!steps.modelLayout.empty() && !(steps.modelLayout == steps.tensorLayout) &&
        !isPlanarTransposition(steps)) {
        throw Exception("PrePostProcessor: unsupported layout change " +
                        steps.tensorLayout.to_string() + " to " + steps.modelLayout.to_string());
    }
    // The request swaps colours only while it turns NHWC images into planes; with other layouts
    // the swap would be dropped silently.
    if (isColourSwap(steps) && !isPlanarTransposition(steps)) {
        throw Exception("PrePostProcessor: colour conversion needs NHWC tensors and an NCHW network");
    }
}

}  // namespace

std::shared_ptr<Model> PrePostProcessor::build() {
    // The checks wait until here because whether one step is served depends on the others, and the
    // setters may come in any order.
    checkServed(steps);
    std::vector<int64_t> dims = model->inputDims();
    if (isPlanarTransposition(steps)) {
        if (dims.size() != 4) {
            throw Exception("PrePostProcessor: an NCHW network input needs four dimensions");
        }
        // The dimensions are reordered to the caller's layout: a network input {1, 3, 320, 640} is
        // announced as {1, 320, 640, 3}. The request compares tensors with this shape and reads
        // rows, columns and channels from it.
        dims = {dims[0], dims[2], dims[3], dims[1]};
    }
    return std::make_shared<Model>(model->net(), dims, steps);
}

}  // namespace preprocess
}  // namespace ov
