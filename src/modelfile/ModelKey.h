#pragma once

namespace ORVEX2 {

// The library object's working value of DataConfig::modelKey: the caller's part of
// the model-file key, handed to the model-file reader of all three networks. Like
// the reader's built-in key it belongs to the model-file format: every installation
// must use this value to read the shipped model files.
inline constexpr char modelKeyWorkingValue[] = "8TO9bb#U1muo2zu=<=uM=R%vZ-Hml";

}  // namespace ORVEX2
