/*
 * Moves the network, its input dimensions and its preprocessing steps into one object.
 */
#include "openvino/Model.hpp"

namespace ov {

Model::Model(cv::dnn::Net net, std::vector<int64_t> inputDims, preprocess::Conversion conversion)
    : network(std::move(net)), dims(std::move(inputDims)), steps(std::move(conversion)) {}

}  // namespace ov
