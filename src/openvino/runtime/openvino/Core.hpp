#pragma once

#include <memory>
#include <string>

#include "CompiledModel.hpp"
#include "Model.hpp"
#include "Tensor.hpp"

namespace ov {

// Entry point of the layer: reads ONNX networks and compiles them for "CPU".
class Core {
public:
    explicit Core(const std::string& xmlConfigFile = {});

    void set_property(const std::string& deviceName,
                      const std::pair<std::string, hint::ExecutionMode>& property);
    // Reads an ONNX network from the bytes of model.
    std::shared_ptr<Model> read_model(const std::string& model, const Tensor& weights) const;
    CompiledModel compile_model(const std::shared_ptr<Model>& model, const std::string& deviceName) const;
};

}  // namespace ov
