#include "openvino/runtime/onnxruntime/OnnxRuntimeImageInput.h"

#include <array>
#include <cstdint>
#include <memory>

#include <onnx/onnx_pb.h>

#include "imageprocess/PlaneStripes.h"
#include "openvino/runtime/InferenceSession.h"

namespace ORVEX2 {
namespace {

constexpr char operatorDomain[] = "ai.orvex2";
constexpr char operatorName[] = "ImagePlanes";
constexpr int operatorVersion = 1;
constexpr int64_t graphIrVersion = 7;
constexpr char inputName[] = "image";
constexpr char outputName[] = "planes";
constexpr char heightAttribute[] = "height";
constexpr char widthAttribute[] = "width";
constexpr char stripesAttribute[] = "stripes";
constexpr int64_t colourChannels = InferenceSession::colourChannels;
// Stripes per pool thread: the pool hands each thread its share of stripes at once,
// and with two each a thread slowed down by the others' memory reads holds up the
// image for half a share only (a 1080p frame to 640 x 384 at four threads: 0.25
// against 0.27 to 0.29 ms with one stripe per thread).
constexpr int stripesPerThread = 2;

struct StripeWork {
    PlaneStripes* stripes;
    const cv::Mat* image;
    float* planes;
};

void writeStripe(void* work, size_t index) {
    const StripeWork& w = *static_cast<const StripeWork*>(work);
    w.stripes->write(*w.image, w.planes, static_cast<int>(index));
}

// The operator's kernel: input {H, W, 3} of 8-bit BGR values, output {1, 3,
// height, width} of floats. It keeps the stripes of the last image size with their
// buffers, for the next image of that size.
class ImagePlanesKernel {
public:
    ImagePlanesKernel(const OrtApi& /*api*/, const OrtKernelInfo* info) {
        const Ort::ConstKernelInfo kernelInfo(info);
        planeSize = cv::Size(static_cast<int>(kernelInfo.GetAttribute<int64_t>(widthAttribute)),
                             static_cast<int>(kernelInfo.GetAttribute<int64_t>(heightAttribute)));
        maxStripes = static_cast<int>(kernelInfo.GetAttribute<int64_t>(stripesAttribute));
    }

    void Compute(OrtKernelContext* raw) {
        const Ort::KernelContext context(raw);
        const Ort::ConstValue input = context.GetInput(0);
        const std::vector<int64_t> dims = input.GetTensorTypeAndShapeInfo().GetShape();
        const cv::Mat image(static_cast<int>(dims[0]), static_cast<int>(dims[1]), CV_8UC3,
                            const_cast<uint8_t*>(input.GetTensorData<uint8_t>()));
        Ort::UnownedValue output = context.GetOutput(0, {1, colourChannels, planeSize.height, planeSize.width});
        PlaneStripes& imageStripes = PlaneStripes::forSource(stripes, image.size(), planeSize, maxStripes);
        StripeWork work{&imageStripes, &image, output.GetTensorMutableData<float>()};
        context.ParallelFor(&writeStripe, static_cast<size_t>(imageStripes.count()), 0, &work);
    }

private:
    cv::Size planeSize;
    int maxStripes = 1;
    std::unique_ptr<PlaneStripes> stripes;
};

struct ImagePlanesOperator : Ort::CustomOpBase<ImagePlanesOperator, ImagePlanesKernel> {
    void* CreateKernel(const OrtApi& api, const OrtKernelInfo* info) const { return new ImagePlanesKernel(api, info); }
    const char* GetName() const { return operatorName; }
    size_t GetInputTypeCount() const { return 1; }
    ONNXTensorElementDataType GetInputType(size_t /*index*/) const { return ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8; }
    size_t GetOutputTypeCount() const { return 1; }
    ONNXTensorElementDataType GetOutputType(size_t /*index*/) const { return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT; }
};

// The operator's domain, registered with every session that writes images. Neither
// is ever released: a session made with them may outlive any static object.
OrtCustomOpDomain* operatorDomainObject() {
    static Ort::CustomOpDomain* const domain = [] {
        auto* made = new Ort::CustomOpDomain(operatorDomain);
        made->Add(new ImagePlanesOperator());
        return made;
    }();
    return *domain;
}

// A tensor value of the element type and dims, -1 standing for a dimension of any
// size.
void setTensorType(onnx::ValueInfoProto& value, const char* name, onnx::TensorProto_DataType type,
                   const std::vector<int64_t>& dims) {
    value.set_name(name);
    onnx::TypeProto_Tensor* tensor = value.mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(type);
    for (const int64_t dim : dims) {
        onnx::TensorShapeProto_Dimension* d = tensor->mutable_shape()->add_dim();
        if (dim < 0) {
            d->set_dim_param(std::string(name) + std::to_string(tensor->shape().dim_size()));
        } else {
            d->set_dim_value(dim);
        }
    }
}

void addIntAttribute(onnx::NodeProto& node, const char* name, int64_t value) {
    onnx::AttributeProto* attribute = node.add_attribute();
    attribute->set_name(name);
    attribute->set_type(onnx::AttributeProto_AttributeType_INT);
    attribute->set_i(value);
}

// The graph of the one operator: "image" {H, W, 3} to "planes" {1, 3, height, width}.
std::string imagePlanesGraph(cv::Size planes, int stripes) {
    onnx::ModelProto model;
    model.set_ir_version(graphIrVersion);
    onnx::OperatorSetIdProto* opset = model.add_opset_import();
    opset->set_domain(operatorDomain);
    opset->set_version(operatorVersion);
    onnx::GraphProto* graph = model.mutable_graph();
    graph->set_name(operatorName);
    onnx::NodeProto* node = graph->add_node();
    node->set_op_type(operatorName);
    node->set_domain(operatorDomain);
    node->add_input(inputName);
    node->add_output(outputName);
    addIntAttribute(*node, heightAttribute, planes.height);
    addIntAttribute(*node, widthAttribute, planes.width);
    addIntAttribute(*node, stripesAttribute, stripes);
    setTensorType(*graph->add_input(), inputName, onnx::TensorProto_DataType_UINT8, {-1, -1, colourChannels});
    setTensorType(*graph->add_output(), outputName, onnx::TensorProto_DataType_FLOAT,
                  {1, colourChannels, planes.height, planes.width});
    return model.SerializeAsString();
}

Ort::Session imagePlanesSession(Ort::Env& env, Ort::SessionOptions options, int threads, cv::Size planes) {
    options.Add(operatorDomainObject());
    const std::string graph = imagePlanesGraph(planes, stripesPerThread * threads);
    return Ort::Session(env, graph.data(), graph.size(), options);
}

}  // namespace

OnnxRuntimeImageInput::OnnxRuntimeImageInput(Ort::Env& env, Ort::SessionOptions options, int threads, cv::Size planes)
    : planeSize(planes), session(imagePlanesSession(env, std::move(options), threads, planes)) {}

void OnnxRuntimeImageInput::write(const cv::Mat& image, float* planes) {
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    const std::array<int64_t, 3> imageDims{image.rows, image.cols, colourChannels};
    const std::array<int64_t, 4> planeDims{1, colourChannels, planeSize.height, planeSize.width};
    Ort::Value input = Ort::Value::CreateTensor<uint8_t>(memory, const_cast<uint8_t*>(image.data),
                                                         image.total() * image.elemSize(), imageDims.data(),
                                                         imageDims.size());
    Ort::Value output = Ort::Value::CreateTensor<float>(memory, planes, colourChannels * planeSize.area(),
                                                        planeDims.data(), planeDims.size());
    const char* inputs[] = {inputName};
    const char* outputs[] = {outputName};
    session.Run(Ort::RunOptions{nullptr}, inputs, &input, 1, outputs, &output, 1);
}

}  // namespace ORVEX2
