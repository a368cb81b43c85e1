#pragma once

// Our own small runtime layer with the shape of the OpenVINO calls the network
// runners make. It runs ONNX networks with OpenCV's dnn module on the CPU and is
// used only where the real OpenVINO runtime is not installed.

#include "Core.hpp"
#include "CompiledModel.hpp"
#include "InferRequest.hpp"
#include "Model.hpp"
#include "PrePostProcessor.hpp"
#include "Tensor.hpp"
#include "Types.hpp"
