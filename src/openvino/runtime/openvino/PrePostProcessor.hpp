/*
 * Lets a caller describe, through small chained objects, how its tensors differ from what the
 * network takes. The objects keep no settings themselves: each refers, directly or through its
 * parts, to the single Conversion inside the PrePostProcessor, so they are usable only while that
 * processor lives. The caller fills in input() and output() first and calls build() last to obtain
 * the model.
 */
#pragma once

#include <memory>

#include "Model.hpp"

namespace ov {
namespace preprocess {

// The descriptions below only record into the Conversion of their PrePostProcessor.
class InputTensorInfo {
public:
    explicit InputTensorInfo(Conversion& steps) : steps(steps) {}
    InputTensorInfo& set_element_type(const element::Type& type);
    InputTensorInfo& set_layout(const Layout& layout);
    InputTensorInfo& set_color_format(ColorFormat format);

private:
    Conversion& steps;
};

class PreProcessSteps {
public:
    explicit PreProcessSteps(Conversion& steps) : steps(steps) {}
    PreProcessSteps& convert_element_type(const element::Type& type);
    PreProcessSteps& convert_color(ColorFormat format);

private:
    Conversion& steps;
};

class InputModelInfo {
public:
    explicit InputModelInfo(Conversion& steps) : steps(steps) {}
    InputModelInfo& set_layout(const Layout& layout);

private:
    Conversion& steps;
};

class InputInfo {
public:
    // Inside the initialisers, steps means the parameter and not the member of that name, so all
    // three parts bind to the same Conversion.
    explicit InputInfo(Conversion& steps) : tensorInfo(steps), steps(steps), modelInfo(steps) {}
    InputTensorInfo& tensor() { return tensorInfo; }
    PreProcessSteps& preprocess() { return steps; }
    InputModelInfo& model() { return modelInfo; }

private:
    InputTensorInfo tensorInfo;
    PreProcessSteps steps;
    InputModelInfo modelInfo;
};

class OutputTensorInfo {
public:
    explicit OutputTensorInfo(Conversion& steps) : steps(steps) {}
    OutputTensorInfo& set_element_type(const element::Type& type);

private:
    Conversion& steps;
};

class OutputInfo {
public:
    explicit OutputInfo(Conversion& steps) : tensorInfo(steps) {}
    OutputTensorInfo& tensor() { return tensorInfo; }

private:
    OutputTensorInfo tensorInfo;
};

// Records the conversions between the tensors the caller hands over and the
// network's own input; build checks that the layer can serve them.
class PrePostProcessor {
public:
    explicit PrePostProcessor(const std::shared_ptr<Model>& model);
    // A copy's inputInfo and outputInfo would still refer to the Conversion of the source object,
    // so copying is ruled out.
    PrePostProcessor(const PrePostProcessor&) = delete;
    PrePostProcessor& operator=(const PrePostProcessor&) = delete;

    InputInfo& input() { return inputInfo; }
    OutputInfo& output() { return outputInfo; }
    std::shared_ptr<Model> build();

private:
    std::shared_ptr<Model> model;
    // Declared before inputInfo and outputInfo, which bind to it, so it is built before them and
    // destroyed after them.
    Conversion steps;
    InputInfo inputInfo{steps};
    OutputInfo outputInfo{steps};
};

}  // namespace preprocess
}  // namespace ov
