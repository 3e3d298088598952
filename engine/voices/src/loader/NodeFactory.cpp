#include "kestrane/voices/NodeFactory.hpp"

#include "kestrane/nodes/AutomaticGainControl.hpp"
#include "kestrane/nodes/FAudioNodeBiquad.hpp"
#include "kestrane/nodes/FAudioNodeBiquadNew.hpp"
#include "kestrane/nodes/FAudioNodeCompressor.hpp"
#include "kestrane/nodes/FAudioNodeDelay.hpp"
#include "kestrane/nodes/FAudioNodeMix.hpp"
#include "kestrane/nodes/FAudioNodeMixFFT.hpp"
#include "kestrane/nodes/FAudioNodeNoiseGateLevel.hpp"
#include "kestrane/nodes/FAudioNodeNull.hpp"
#include "kestrane/nodes/FAudioNodeOrderedTube.hpp"
#include "kestrane/nodes/FAudioNodeOverdrive.hpp"
#include "kestrane/nodes/FAudioNodePitchFFT.hpp"
#include "kestrane/nodes/FAudioNodePitchN.hpp"
#include "kestrane/nodes/FAudioNodeReverb.hpp"
#include "kestrane/nodes/FAudioNodeSwitch.hpp"
#include "kestrane/nodes/FAudioNodeTalking.hpp"
#include "kestrane/nodes/FAudioNodeTone.hpp"
#include "kestrane/nodes/FAudioNodeTube.hpp"
#include "kestrane/nodes/FAudioNodeTubeFFT.hpp"
#include "kestrane/nodes/FAudioNodeVocoder.hpp"
#include "kestrane/nodes/FAudioNodeVocoderFFT.hpp"
#include "kestrane/nodes/FAudioNodeVoiceDetect.hpp"
#include "kestrane/nodes/FAudioNodeVolume.hpp"
#include "kestrane/nodes/FAudioNodeWav.hpp"
#include "kestrane/nodes/FilePlayer.hpp"
#include "kestrane/nodes/VAudioNodeADSR.hpp"
#include "kestrane/nodes/VAudioNodeAutoTuneFFT.hpp"
#include "kestrane/nodes/VAudioNodeAutotuneFFTChordsDetection.hpp"
#include "kestrane/nodes/VAudioNodeBassEnhancer.hpp"
#include "kestrane/nodes/VAudioNodeBiquad.hpp"
#include "kestrane/nodes/VAudioNodeChordDetectionFFT.hpp"
#include "kestrane/nodes/VAudioNodeCompressor.hpp"
#include "kestrane/nodes/VAudioNodeCompressorExpander.hpp"
#include "kestrane/nodes/VAudioNodeCompressorSideChain.hpp"
#include "kestrane/nodes/VAudioNodeConvolverb.hpp"
#include "kestrane/nodes/VAudioNodeDataAnalysis.hpp"
#include "kestrane/nodes/VAudioNodeDeEsser.hpp"
#include "kestrane/nodes/VAudioNodeDelay.hpp"
#include "kestrane/nodes/VAudioNodeFeedback.hpp"
#include "kestrane/nodes/VAudioNodeFormantPitchShifter.hpp"
#include "kestrane/nodes/VAudioNodeFundamentalFrequency.hpp"
#include "kestrane/nodes/VAudioNodeGranulator.hpp"
#include "kestrane/nodes/VAudioNodeIfElse.hpp"
#include "kestrane/nodes/VAudioNodeNoiseGate.hpp"
#include "kestrane/nodes/VAudioNodeOscillator.hpp"
#include "kestrane/nodes/VAudioNodeParametricEQ.hpp"
#include "kestrane/nodes/VAudioNodePitchFFT.hpp"
#include "kestrane/nodes/VAudioNodePlaylist.hpp"
#include "kestrane/nodes/VAudioNodeRnnoise.hpp"
#include "kestrane/nodes/VAudioNodeSampler.hpp"
#include "kestrane/nodes/VAudioNodeScaleSelector.hpp"
#include "kestrane/nodes/VAudioNodeSmartEQ.hpp"
#include "kestrane/nodes/VAudioNodeSmartVibratoFFT.hpp"
#include "kestrane/nodes/VAudioNodeSpectrumAnalyzer.hpp"
#include "kestrane/nodes/VAudioNodeTimbre.hpp"
#include "kestrane/nodes/VAudioNodeVariablePitchFFT.hpp"
#include "kestrane/nodes/VAudioNodeVocoderFFT.hpp"
#include "kestrane/nodes/VAudioNodeVoicetuneWsola.hpp"
#include "kestrane/nodes/VAudioNodeXover.hpp"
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
