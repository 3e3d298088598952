#pragma once

#include <array>
#include <string_view>

// The texts the engine's AI node factory works with, kept beside the AI code they name. They are ours, in the
// clear; a voice file relies on the separator, the descriptors and the attribute name, so they stay as they are.
namespace kestrane::ai::factory_texts {

// An AI node's name is its type name, optionally followed by this and a suffix of the voice's own.
inline constexpr std::string_view nodeNameSeparator = "--";

// A worker-thread type name becomes the inline form's when the factory's caller asks for it.
inline constexpr std::string_view typeNameFragment = "ConsumerProducer";
inline constexpr std::string_view fragmentReplacement = "Monolithic";

// Per AI node type (0 DDSP harmonic, 1 Lumbra, 2 DTLN, 3 EndToEnd, 4 DoZudu3): the subfolder that holds the
// type's configurations, and the model descriptor a node of the type uses without its attribute.
inline constexpr int typeCount = 5;
inline constexpr std::array<std::string_view, typeCount> configSubfolders = {"ddsp_files", "lumbra_files", "dtln_files",
                                                                             "endtoend_files", "dozudu3_files"};
inline constexpr std::array<std::string_view, typeCount> defaultModelDescriptors = {
    "ksai_cfg", "lumbra_cfg", "dtln_cfg", "e2e_cfg", "dozudu3_cfg"};

// The node attribute that names another descriptor.
inline constexpr std::string_view modelDescriptorAttribute = "model_descriptor";

}  // namespace kestrane::ai::factory_texts
