#include "kestrane/voices/NodeFactory.hpp"

#include "kestrane/nodes/analysis/FAudioNodeTalking.hpp"
#include "kestrane/nodes/analysis/FAudioNodeVoiceDetect.hpp"
#include "kestrane/nodes/analysis/VAudioNodeChordDetectionFFT.hpp"
#include "kestrane/nodes/analysis/VAudioNodeDataAnalysis.hpp"
#include "kestrane/nodes/analysis/VAudioNodeFundamentalFrequency.hpp"
#include "kestrane/nodes/analysis/VAudioNodeScaleSelector.hpp"
#include "kestrane/nodes/analysis/VAudioNodeSpectrumAnalyzer.hpp"
#include "kestrane/nodes/dynamics/AutomaticGainControl.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeCompressor.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeNoiseGateLevel.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeOverdrive.hpp"
#include "kestrane/nodes/dynamics/FAudioNodeVolume.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeADSR.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeCompressor.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeCompressorExpander.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeCompressorSideChain.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeDeEsser.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeNoiseGate.hpp"
#include "kestrane/nodes/dynamics/VAudioNodeRnnoise.hpp"
#include "kestrane/nodes/filters/FAudioNodeBiquad.hpp"
#include "kestrane/nodes/filters/FAudioNodeBiquadNew.hpp"
#include "kestrane/nodes/filters/VAudioNodeBassEnhancer.hpp"
#include "kestrane/nodes/filters/VAudioNodeBiquad.hpp"
#include "kestrane/nodes/filters/VAudioNodeParametricEQ.hpp"
#include "kestrane/nodes/filters/VAudioNodeSmartEQ.hpp"
#include "kestrane/nodes/filters/VAudioNodeXover.hpp"
#include "kestrane/nodes/pitch/FAudioNodePitchFFT.hpp"
#include "kestrane/nodes/pitch/FAudioNodePitchN.hpp"
#include "kestrane/nodes/pitch/FAudioNodeVocoder.hpp"
#include "kestrane/nodes/pitch/FAudioNodeVocoderFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeAutoTuneFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeAutotuneFFTChordsDetection.hpp"
#include "kestrane/nodes/pitch/VAudioNodeFormantPitchShifter.hpp"
#include "kestrane/nodes/pitch/VAudioNodePitchFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeSmartVibratoFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeTimbre.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVariablePitchFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVocoderFFT.hpp"
#include "kestrane/nodes/pitch/VAudioNodeVoicetuneWsola.hpp"
#include "kestrane/nodes/sources/FAudioNodeTone.hpp"
#include "kestrane/nodes/sources/FAudioNodeWav.hpp"
#include "kestrane/nodes/sources/FilePlayer.hpp"
#include "kestrane/nodes/sources/VAudioNodeOscillator.hpp"
#include "kestrane/nodes/sources/VAudioNodePlaylist.hpp"
#include "kestrane/nodes/sources/VAudioNodeSampler.hpp"
#include "kestrane/nodes/structure/FAudioNodeMix.hpp"
#include "kestrane/nodes/structure/FAudioNodeMixFFT.hpp"
#include "kestrane/nodes/structure/FAudioNodeNull.hpp"
#include "kestrane/nodes/structure/FAudioNodeOrderedTube.hpp"
#include "kestrane/nodes/structure/FAudioNodeSwitch.hpp"
#include "kestrane/nodes/structure/FAudioNodeTube.hpp"
#include "kestrane/nodes/structure/FAudioNodeTubeFFT.hpp"
#include "kestrane/nodes/structure/VAudioNodeIfElse.hpp"
#include "kestrane/nodes/time/FAudioNodeDelay.hpp"
#include "kestrane/nodes/time/FAudioNodeReverb.hpp"
#include "kestrane/nodes/time/VAudioNodeConvolverb.hpp"
#include "kestrane/nodes/time/VAudioNodeDelay.hpp"
#include "kestrane/nodes/time/VAudioNodeFeedback.hpp"
#include "kestrane/nodes/time/VAudioNodeGranulator.hpp"
#include "kestrane/voices/VAudioNodeXMLLoader.hpp"
#include "kestrane/voices/XMLLoaderAttribute.hpp"

namespace kestrane::core::nodes {
namespace {

template <class Node>
std::unique_ptr<FAudioNode> construct(NodeConstructorContext context) {
    return std::make_unique<Node>(context);
}

}  // namespace

// In the registry's order. Node classes join this list as they are written; a voice that names a type
// not listed here has that node logged and skipped.
NodeFactory::NodeFactory() {
    registerType("FAudioNodeTube", &construct<FAudioNodeTube>);
    registerType("FAudioNodeOrderedTube", &construct<FAudioNodeOrderedTube>);
    registerType("FAudioNodeTubeFFT", &construct<FAudioNodeTubeFFT>);
    registerType("FAudioNodeMixN", &construct<FAudioNodeMixN>);
    registerType("FAudioNodeMix", &construct<FAudioNodeMix>);
    registerType("FAudioNodeMixFFT", &construct<FAudioNodeMixFFT>);
    registerType("FAudioNodeVocoderFFT", &construct<FAudioNodeVocoderFFT>);
    registerType("VAudioNodeVocoderFFT", &construct<VAudioNodeVocoderFFT>);
    registerType("VAudioNodeIfElse", &construct<VAudioNodeIfElse>);
    registerType("VAudioNodeCompressorSideChain", &construct<VAudioNodeCompressorSideChain>);
    registerType("FAudioNodeVocoder", &construct<FAudioNodeVocoder>);
    registerType("FAudioNodeSwitch", &construct<FAudioNodeSwitch>);
    registerType("FAudioNodeTalking", &construct<FAudioNodeTalking>);
    registerType("FAudioNodeVoiceDetect", &construct<FAudioNodeVoiceDetect>);
    registerType("FAudioNodeExtern", &construct<FAudioNodeExtern>);
    registerType("FAudioNodeNull", &construct<FAudioNodeNull>);
    registerType("FAudioNodePan", &construct<FAudioNodePan>);
    registerType("FAudioNodeMute", &construct<FAudioNodeMute>);
    registerType("FAudioNodeVolume", &construct<FAudioNodeVolume>);
    registerType("FAudioNodeTone", &construct<FAudioNodeTone>);
    registerType("FAudioNodeDelay", &construct<FAudioNodeDelay>);
    registerType("FAudioNodeRDelay", &construct<FAudioNodeRDelay>);
    registerType("FAudioNodeReverb", &construct<FAudioNodeReverb>);
    registerType("FAudioNodePitchFFT", &construct<FAudioNodePitchFFT>);
    registerType("VAudioNodeAGC", &construct<VAudioNodeAGC>);
    registerType("VAudioNodeAGC2", &construct<VAudioNodeAGC2>);
    registerType("VAudioNodeFeedback", &construct<VAudioNodeFeedback>);
    registerType("VAudioNodeCompressor", &construct<VAudioNodeCompressor>);
    registerType("VAudioNodeADSR", &construct<VAudioNodeADSR>);
    registerType("VAudioNodeRingModulation", &construct<VAudioNodeRingModulation>);
    registerType("VAudioNodeFundamentalFrequency", &construct<VAudioNodeFundamentalFrequency>);
    registerType("VAudioNodeNoiseGate", &construct<VAudioNodeNoiseGate>);
    registerType("VAudioNodeScaleSelector", &construct<VAudioNodeScaleSelector>);
    registerType("VAudioNodeBiquad", &construct<VAudioNodeBiquad>);
    registerType("VAudioNodePitchFFT", &construct<VAudioNodePitchFFT>);
    registerType("VAudioNodeVariablePitchFFT", &construct<VAudioNodeVariablePitchFFT>);
    registerType("VAudioNodeAutotuneFFTChordsDetection", &construct<VAudioNodeAutotuneFFTChordsDetection>);
    registerType("VAudioNodeChordDetectionFFT", &construct<VAudioNodeChordDetectionFFT>);
    registerType("VAudioNodeAutoTuneFFT", &construct<VAudioNodeAutoTuneFFT>);
    registerType("VAudioNodeDelay", &construct<VAudioNodeDelay>);
    registerType("VAudioNodeRDelay", &construct<VAudioNodeRDelay>);
    registerType("VAudioNodeOscillator", &construct<VAudioNodeOscillator>);
    registerType("VAudioNodeOverdrive", &construct<VAudioNodeOverdrive>);
    registerType("VAudioNodeDistortion", &construct<VAudioNodeDistortion>);
    registerType("VAudioNodeDataAnalysis", &construct<VAudioNodeDataAnalysis>);
    registerType("FAudioNodeOverdrive", &construct<FAudioNodeOverdrive>);
    registerType("FAudioNodeCompressor", &construct<FAudioNodeCompressor>);
    registerType("FAudioNodeNoiseGateLevel", &construct<FAudioNodeNoiseGateLevel>);
    registerType("FAudioNodeBiquad", &construct<FAudioNodeBiquad>);
    registerType("FAudioNodeBiquadNew", &construct<FAudioNodeBiquadNew>);
    registerType("FAudioNodeWav", &construct<FAudioNodeWav>);
    registerType("FAudioNodeOgg", &construct<FAudioNodeOgg>);
    registerType("FAudioNodePitchN", &construct<FAudioNodePitchN>);
    registerType("VAudioNodeSpectrumAnalyzer", &construct<VAudioNodeSpectrumAnalyzer>);
    registerType("VAudioNodeSmartEQ", &construct<VAudioNodeSmartEQ>);
    registerType("VAudioNodeSmartVibratoFFT", &construct<VAudioNodeSmartVibratoFFT>);
    registerType("VAudioNodeRnnoise", &construct<VAudioNodeRnnoise>);
    registerType("VAudioNodeParametricEQ", &construct<VAudioNodeParametricEQ>);
    registerType("VAudioNodeDeEsser", &construct<VAudioNodeDeEsser>);
    registerType("VAudioNodeFormantPitchShifter", &construct<VAudioNodeFormantPitchShifter>);
    registerType("VAudioNodeXover", &construct<VAudioNodeXover>);
    registerType("VAudioNodeCompressorExpander", &construct<VAudioNodeCompressorExpander>);
    registerType("VAudioNodeVoicetuneWsola", &construct<VAudioNodeVoicetuneWsola>);
    registerType("VAudioNodeSampler", &construct<VAudioNodeSampler>);
    registerType("VAudioNodePlaylist", &construct<VAudioNodePlaylist>);
    registerType("FilePlayer", &construct<FilePlayer>);
    registerType("VAudioNodeTimbre", &construct<VAudioNodeTimbre>);
    registerType("VAudioNodeXMLLoader", &construct<VAudioNodeXMLLoader>);
    registerType("XMLLoaderAttribute", &construct<XMLLoaderAttribute>);
    registerType("VAudioNodeBassEnhancer", &construct<VAudioNodeBassEnhancer>);
    registerType("VAudioNodeConvolverb", &construct<VAudioNodeConvolverb>);
    registerType("VAudioNodeGranulator", &construct<VAudioNodeGranulator>);
}

}  // namespace kestrane::core::nodes
