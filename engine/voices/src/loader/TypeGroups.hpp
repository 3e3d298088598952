#pragma once

#include <algorithm>
#include <array>
#include <string_view>

// Registered type names whose descriptions the loader treats specially.
namespace kestrane::core::typegroups {

// Containers whose children are appended in order.
inline constexpr std::array<std::string_view, 8> childListContainers = {
    "FAudioNodeTube",   "FAudioNodeOrderedTube", "FAudioNodeMixN",    "FAudioNodeTubeFFT",
    "VAudioNodeIfElse", "FAudioNodeSwitch",      "VAudioNodeSampler", "VAudioNodePlaylist"};
// Containers with designated children A and B.
inline constexpr std::array<std::string_view, 6> childPairContainers = {
    "FAudioNodeMix",     "FAudioNodeMixFFT",        "FAudioNodeVocoderFFT", "VAudioNodeCompressorSideChain",
    "FAudioNodeVocoder", "VAudioNodeRingModulation"};
// Containers with designated children A, B and C.
inline constexpr std::array<std::string_view, 1> childTripleContainers = {"VAudioNodeVocoderFFT"};
inline constexpr std::string_view talkingNode = "FAudioNodeTalking";
// The sub-voice loader adopts only its attribute children.
inline constexpr std::string_view subVoiceLoader = "VAudioNodeXMLLoader";
inline constexpr std::string_view subVoiceAttribute = "XMLLoaderAttribute";

// Nodes whose text attributes may name a file in the content folder.
inline constexpr std::array<std::string_view, 5> fileNodes = {"FAudioNodeWav", "FAudioNodeOgg", "FilePlayer",
                                                              "VAudioNodePlaylist", "VAudioNodeConvolverb"};
// Nodes that take text attributes as text (the pitch correctors: the name of the parameter they publish to).
inline constexpr std::array<std::string_view, 5> textNodes = {"VAudioNodeSampler", "VAudioNodeXMLLoader",
                                                              "XMLLoaderAttribute", "VAudioNodeAutoTuneFFT",
                                                              "VAudioNodeVoicetuneWsola"};
// Nodes whose building reads or writes their graph (published records and their readers, the ordered
// tube's order flag): a live edit leaves building them, and destroying a removed one, to the thread that
// holds the graph. The sub-voice loader joins them for building when it reads a referenced parameter.
inline constexpr std::array<std::string_view, 5> graphBoundNodes = {
    "VAudioNodeFundamentalFrequency", "VAudioNodeSpectrumAnalyzer", "VAudioNodeSmartEQ", "VAudioNodeSmartVibratoFFT",
    "FAudioNodeOrderedTube"};

// Parameters that take an operand, condition, expression or sequence as text.
inline constexpr std::array<std::string_view, 5> expressionParameters = {
    "FAudioParameterMath", "FAudioParameterIf", "VAudioParameterMathExpr", "VAudioParameterRandomSequence",
    "VAudioParameterSequence"};
// Parameters that take text attributes as text.
inline constexpr std::array<std::string_view, 2> textParameters = {"VAudioParameterSelector", "VAudioParameterString"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& group, std::string_view typeName) {
    return std::find(group.begin(), group.end(), typeName) != group.end();
}

}  // namespace kestrane::core::typegroups
