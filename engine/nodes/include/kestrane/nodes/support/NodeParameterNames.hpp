/*
 * Fixes the texts by which voice descriptions address node settings, along with names of graph
 * parameters that some nodes set and the sampler policy words. A caller looks a setting up by its
 * text through getParameterId and gets the number that the node's setParameter takes; the number
 * belongs to the node, so one text can stand for different ids in different nodes. Each constant
 * is a view of a string literal, so it stays valid for the whole run and can be kept without
 * copying. C++ identifiers must be unique within the namespace while texts may repeat, which is
 * why many identifiers carry a node prefix. Changing an identifier affects code only; changing a
 * text breaks descriptions that use it.
 */
#pragma once

#include <string_view>

// Names of the node settings that voice descriptions use as attribute names; getParameterId answers them.
namespace kestrane::core::nodes::names {

// FAudioNodeOrderedTube
inline constexpr std::string_view tubeOrder = "order";

// FAudioNodeTubeFFT
inline constexpr std::string_view spectralOverlap = "overlap";
// FAudioNodeTubeFFT snaps the value to a power of two, so 1000 becomes 1024. The size also sets
// the delay: at 1024 with overlap 4 the hop is 256, a sample enters the FIFO at 768, and the
// output lags by 1024 frames.
inline constexpr std::string_view spectralFftSize = "fftSize";

// Generator, time-domain and structure nodes (several nodes answer the same name)
inline constexpr std::string_view amplitude = "amplitude";
// Also the name that the filters, equalisers and crossovers further down answer to, so a change to
// this text reaches generators and filters together.
inline constexpr std::string_view frequency = "frequency";
inline constexpr std::string_view phase = "phase";
inline constexpr std::string_view waveform = "waveform";
inline constexpr std::string_view crossfadeTime = "crossfadeTime";
inline constexpr std::string_view rectification = "rectification";
inline constexpr std::string_view seed = "seed";  // the name the voice loader hands random nodes their seed by
// VAudioNodeConvolverb answers this one as well, so its text is not private to the time-domain
// nodes.
inline constexpr std::string_view mix = "mix";
// A name shared by nodes that number it differently: the smoothing time is id 4 in FAudioNodeMix
// and id 3 in FAudioNodeMixN, both in milliseconds from 0 to 100. An id looked up on one node must
// therefore not be reused on another.
inline constexpr std::string_view smoothingTime = "smoothingTime";
inline constexpr std::string_view delayTime = "delayTime";
inline constexpr std::string_view feedback = "feedback";
inline constexpr std::string_view repeats = "repeats";
inline constexpr std::string_view echoLevel = "echoLevel";
// The text is shorter than the identifier. It is also not a short form of "wetGain", which is a
// separate name: lookups have to match the whole text.
inline constexpr std::string_view wetLevel = "wet";
inline constexpr std::string_view dryLevel = "dry";
inline constexpr std::string_view roomSize = "roomSize";
inline constexpr std::string_view damping = "damping";
inline constexpr std::string_view width = "width";
inline constexpr std::string_view freeze = "freeze";
inline constexpr std::string_view pan = "pan";
// FAudioNodeSwitch counts from 1 and limits the value at the moment it is set. With three
// children, 7 becomes 3 and 0 becomes 1. Adding children afterwards does not bring back a value
// that was cut, so the children should be in place before the selection is set.
inline constexpr std::string_view selection = "selection";
// Five constants in this namespace hold the text "index" (this one, voiceDetectIndex,
// spectrumIndex, pitchIndex and pitchTrackerIndex). They are independent: editing one leaves the
// other nodes' name as it was. Here it is the number passed to the host callback, from 0 to 100.
inline constexpr std::string_view externIndex = "index";
// FAudioNodeMix and FAudioNodeMixFFT both give volume A the id 2 and volume B the id 3.
inline constexpr std::string_view volumeA = "volumeA";
inline constexpr std::string_view volumeB = "volumeB";
// For FAudioNodeMixN the way of setting matters: a single value replaces the whole list, while a
// comma-separated list is appended. Sending "0.5,0.25" twice therefore leaves four volumes, not
// two, and a fifth child would then get the equal share of 1 / 4.
inline constexpr std::string_view volumes = "volumes";
// Same text as expanderThreshold and followerThreshold, but not as gateThreshold or
// analysisTempoThreshold, which spell out their prefix.
inline constexpr std::string_view threshold = "threshold";
inline constexpr std::string_view drive = "drive";
inline constexpr std::string_view curveAmount = "amount";
inline constexpr std::string_view curve = "curve";
inline constexpr std::string_view cutoff = "cutoff";
// The text is "q", which the constant q in the filter group also holds; a change of spelling has
// to be made in both to keep them alike.
inline constexpr std::string_view resonance = "q";
inline constexpr std::string_view outputLevel = "level";
inline constexpr std::string_view kneeHardness = "hardness";
inline constexpr std::string_view makeup = "makeup";
inline constexpr std::string_view asymmetric = "asymmetric";
inline constexpr std::string_view pitchShift = "shift";
inline constexpr std::string_view window = "window";
inline constexpr std::string_view gain1 = "gain1";
inline constexpr std::string_view gain2 = "gain2";
inline constexpr std::string_view inputGain = "inputGain";
inline constexpr std::string_view grainCount = "grainCount";
inline constexpr std::string_view lengthBase = "lengthBase";
inline constexpr std::string_view lengthRange = "lengthRange";
inline constexpr std::string_view envelopeBase = "envelopeBase";
inline constexpr std::string_view envelopeRange = "envelopeRange";
inline constexpr std::string_view offsetBase = "offsetBase";
inline constexpr std::string_view offsetRange = "offsetRange";
inline constexpr std::string_view pitchVariation = "pitchVariation";
inline constexpr std::string_view randomDraw = "randomDraw";
inline constexpr std::string_view pitchSpread = "pitchSpread";
inline constexpr std::string_view pitchCentre = "pitchCentre";
inline constexpr std::string_view balanceCentre = "balanceCentre";
inline constexpr std::string_view balanceSpread = "balanceSpread";
inline constexpr std::string_view envelopeShape1 = "envelopeShape1";
inline constexpr std::string_view envelopeShape2 = "envelopeShape2";

// VAudioNodeIfElse
inline constexpr std::string_view conditionRight = "right";
// Right stands before left here as it does in the node, where right is id 3 and left is id 4. Code
// that pairs names with ids by position would swap the operands if these two lines were exchanged
// without the ids.
inline constexpr std::string_view conditionLeft = "left";
// The value is a number from the node's Comparison enum, not a symbol or a word: 0 is Equal, 2 is
// Less, 5 is GreaterOrEqual. Renumbering the enum would change the meaning of descriptions that
// already store a number.
inline constexpr std::string_view conditionComparison = "comparison";

// VAudioNodeCompressorExpander
inline constexpr std::string_view expanderMode = "mode";
inline constexpr std::string_view expanderDetector = "detector";
inline constexpr std::string_view expanderThreshold = "threshold";
// Three constants hold "ratio": this one, pitchRatio and the ratio of the dynamics group. The node
// that is asked decides which quantity is meant.
inline constexpr std::string_view expanderRatio = "ratio";
inline constexpr std::string_view expanderAttack = "attack";
inline constexpr std::string_view expanderRelease = "release";
inline constexpr std::string_view expanderKnee = "knee";
inline constexpr std::string_view expanderMakeup = "makeup";

// VAudioNodeFeedback
inline constexpr std::string_view feedbackDelay = "delay";
inline constexpr std::string_view feedbackReturnLevel = "returnLevel";
inline constexpr std::string_view feedbackChannel = "channel";
inline constexpr std::string_view feedbackInputLevel = "inputLevel";
inline constexpr std::string_view feedbackMode = "mode";

// VAudioNodeScaleSelector: its input, and the graph parameters it sets
inline constexpr std::string_view scaleChord = "chord";
// This and the next two name graph parameters that the node writes, unlike scaleChord, which is
// read as input. Graph parameters are found by these texts, so whatever reads the result has to
// use the same spelling.
inline constexpr std::string_view scaleReadyOutput = "scaleReady";
inline constexpr std::string_view scaleValueOutput = "scaleValue";
inline constexpr std::string_view scaleTriadOutput = "scaleTriad";

// Talk-back and voice detection (the LevelFollower settings)
inline constexpr std::string_view followerBackgroundTime = "backgroundTime";
inline constexpr std::string_view followerVoiceTime = "voiceTime";
inline constexpr std::string_view followerThreshold = "threshold";
inline constexpr std::string_view followerMinimumLevel = "minimumLevel";
// FAudioNodeVoiceDetect: the output index, and the graph parameter it sets (the name alone, or followed
// by the index once one is set)
inline constexpr std::string_view voiceDetectIndex = "index";
// With an index set, this is only the stem of the parameter's name, so a reader has to build the
// full name with the same index; looking up the bare text then finds a different parameter.
inline constexpr std::string_view voiceDetectOutput = "talking";

// VAudioNodeDataAnalysis
inline constexpr std::string_view analysisLevelForgetting = "levelForgetting";
inline constexpr std::string_view analysisPeakRelease = "peakRelease";
inline constexpr std::string_view analysisLevelOn = "levelOn";
inline constexpr std::string_view analysisCrossingsOn = "crossingsOn";
inline constexpr std::string_view analysisPowerOn = "powerOn";
inline constexpr std::string_view analysisTempoOn = "tempoOn";
inline constexpr std::string_view analysisTempoThreshold = "tempoThreshold";
inline constexpr std::string_view analysisTempoForgetting = "tempoForgetting";
inline constexpr std::string_view analysisTempoRatio = "tempoRatio";
// The "data" prefix on these five keeps them apart from other texts in this namespace: without it,
// three of them would read "level", "peak" and "tempo", which outputLevel, peak and playbackTempo
// already hold.
inline constexpr std::string_view analysisLevelOutput = "dataLevel";
inline constexpr std::string_view analysisPeakOutput = "dataPeak";
inline constexpr std::string_view analysisCrossingsOutput = "dataCrossings";
inline constexpr std::string_view analysisPowerOutput = "dataPower";
inline constexpr std::string_view analysisTempoOutput = "dataTempo";

// VAudioNodeSpectrumAnalyzer
inline constexpr std::string_view spectrumBaseFrequency = "baseFrequency";
inline constexpr std::string_view spectrumBandCount = "bands";
inline constexpr std::string_view spectrumSpacing = "spacing";
inline constexpr std::string_view spectrumIndex = "index";
inline constexpr std::string_view spectrumEdges = "edges";
inline constexpr std::string_view spectrumAnalysisOn = "on";
inline constexpr std::string_view spectrumSave = "save";

// VAudioNodeChordDetectionFFT, and the graph parameter it sets
inline constexpr std::string_view chordOverlap = "overlap";
inline constexpr std::string_view chordFftSize = "fftSize";
// Equal in text to scaleChord, but in another role: this is the graph parameter the detector sets,
// while scaleChord is an input of the scale selector. The two constants are not tied together, so
// they stay equal only if both are edited.
inline constexpr std::string_view chordOutput = "chord";

// VAudioNodeFundamentalFrequency, and the graph parameter it sets (the name alone, or followed by the index)
inline constexpr std::string_view pitchForgetting = "forgetting";
inline constexpr std::string_view pitchInterval = "interval";
inline constexpr std::string_view pitchIndex = "index";
inline constexpr std::string_view pitchSave = "save";
// As with voiceDetectOutput, the index may be appended, so this can be a stem and not the full
// name. itemPitch holds the same text for an unrelated setting of a sound item.
inline constexpr std::string_view pitchOutput = "pitch";

// Spectral pitch shifters, auto-tune and smart vibrato
inline constexpr std::string_view pitchRatio = "ratio";
inline constexpr std::string_view semitones = "semitones";
inline constexpr std::string_view formants = "formants";
inline constexpr std::string_view envelopePoints = "envelopePoints";
inline constexpr std::string_view inputFrequency = "inputFrequency";
inline constexpr std::string_view outputLow = "outputLow";
inline constexpr std::string_view outputHigh = "outputHigh";
inline constexpr std::string_view sensitivity = "sensitivity";
inline constexpr std::string_view key = "key";
inline constexpr std::string_view scaleStep = "step";
inline constexpr std::string_view direction = "direction";
inline constexpr std::string_view scale = "scale";
inline constexpr std::string_view tolerance = "tolerance";
inline constexpr std::string_view retuneTime = "retuneTime";
inline constexpr std::string_view manualMode = "manual";
inline constexpr std::string_view publishTarget = "publish";
inline constexpr std::string_view targetOutput = "output";
inline constexpr std::string_view manualFrequency = "manualFrequency";
inline constexpr std::string_view degree = "degree";
// Shares its text with pitchInterval, which belongs to VAudioNodeFundamentalFrequency; the two
// settings have nothing but the spelling in common.
inline constexpr std::string_view scaleInterval = "interval";
inline constexpr std::string_view chord = "chord";
inline constexpr std::string_view pitchTrackerIndex = "index";
inline constexpr std::string_view targetPitch = "target";
// VAudioNodeVocoderFFT's dry blend
inline constexpr std::string_view blendCount = "count";
inline constexpr std::string_view blendLevel = "level";
inline constexpr std::string_view blendUpperLevel = "upperLevel";
inline constexpr std::string_view blendLowerLevel = "lowerLevel";
inline constexpr std::string_view blendCountThreshold = "countThreshold";
inline constexpr std::string_view blendReserved = "reserved";
inline constexpr std::string_view blendWeight = "dryWeight";
// The graph parameter auto-tune sets to its note when no output name is given
inline constexpr std::string_view tunedOutput = "tuned";

// VAudioNodeVoicetuneWsola (with the auto-tune names above, and `semitones` for the SoundTouch shifter)
inline constexpr std::string_view holdTime = "holdTime";

// VAudioNodeConvolverb (with `inputGain` and `mix` above)
inline constexpr std::string_view wetGain = "wetGain";
inline constexpr std::string_view startTrim = "startTrim";
inline constexpr std::string_view endTrim = "endTrim";
// Three families of fade names exist: "fadeIn" here, "fadeInTime" for the sound-file nodes and
// "fadeInSeconds" for sampler and playlist items. They are not interchangeable, as a node that
// answers one text does not thereby answer the others.
inline constexpr std::string_view fadeIn = "fadeIn";
inline constexpr std::string_view fadeOut = "fadeOut";
inline constexpr std::string_view predelay = "predelay";
inline constexpr std::string_view predelayFeedback = "predelayFeedback";
// Qualify this one where it is used: with using-directives for both this namespace and std, a
// plain `reverse` becomes ambiguous as soon as <algorithm> is included.
inline constexpr std::string_view reverse = "reverse";
inline constexpr std::string_view gate = "gate";
inline constexpr std::string_view gateThreshold = "gateThreshold";
inline constexpr std::string_view impulseResponse = "impulse";

// Filters, equalisers and crossovers (with `frequency` above)
inline constexpr std::string_view gain = "gain";
inline constexpr std::string_view bandwidth = "bandwidth";
inline constexpr std::string_view q = "q";
inline constexpr std::string_view filterType = "type";
// The filter words from here to highShelf are all lower case, unlike the camel-case setting names.
// string_view comparison is case-sensitive, so "lowPass" does not equal "lowpass", although the
// identifier is spelled that way.
inline constexpr std::string_view lowPass = "lowpass";
inline constexpr std::string_view highPass = "highpass";
inline constexpr std::string_view bandPass = "bandpass";
inline constexpr std::string_view notch = "notch";
inline constexpr std::string_view peak = "peak";
inline constexpr std::string_view lowShelf = "lowshelf";  // the one name voices already use
inline constexpr std::string_view highShelf = "highshelf";

// Dynamics: compressors, gates, automatic gain control, de-esser
inline constexpr std::string_view ratio = "ratio";
// Attack, release and knee repeat the texts of expanderAttack, expanderRelease and expanderKnee.
// Respelling one of a pair would make the compressor/expander and the other dynamics nodes answer
// to different names.
inline constexpr std::string_view attack = "attack";
inline constexpr std::string_view release = "release";
inline constexpr std::string_view knee = "knee";
inline constexpr std::string_view outputGain = "outputGain";
inline constexpr std::string_view compressedLevel = "compressedLevel";
inline constexpr std::string_view keyLevel = "keyLevel";
inline constexpr std::string_view fadeRange = "range";
inline constexpr std::string_view hold = "hold";
// targetPitch also holds "target", there for a pitch and here for a level, so the unit of the
// value depends on the node it is sent to.
inline constexpr std::string_view targetLevel = "target";
inline constexpr std::string_view softClip = "softClip";
inline constexpr std::string_view forgettingFactor = "lambda";
inline constexpr std::string_view lowerEdge = "lowerEdge";
inline constexpr std::string_view upperEdge = "upperEdge";
inline constexpr std::string_view bandQ = "bandQ";
inline constexpr std::string_view bandCentre = "bandCentre";

// Envelope and volume
inline constexpr std::string_view attackCurve = "attackCurve";
inline constexpr std::string_view decay = "decay";
inline constexpr std::string_view decayCurve = "decayCurve";
inline constexpr std::string_view sustain = "sustain";
inline constexpr std::string_view sustainLevel = "sustainLevel";
inline constexpr std::string_view releaseCurve = "releaseCurve";
inline constexpr std::string_view decibelInput = "decibels";
inline constexpr std::string_view volume = "volume";

// VAudioNodeRnnoise
inline constexpr std::string_view denoiserModel = "model";
inline constexpr std::string_view denoiserAttenuation = "attenuation";

// Crossover and bass enhancer
inline constexpr std::string_view band = "band";
inline constexpr std::string_view slope = "slope";
inline constexpr std::string_view lowFrequency = "lowFrequency";
inline constexpr std::string_view midFrequency = "midFrequency";
inline constexpr std::string_view highFrequency = "highFrequency";

// VAudioNodeParametricEQ (with `inputGain` and `outputGain`); the peaking bands 1 to 3 in a table of
// on, frequency, gain and q
inline constexpr std::string_view highPassOn = "highPassOn";
// The high-pass and low-pass stages have three settings each (on, frequency, slope) and so stay
// single constants; they would not fit the four columns of the table below.
inline constexpr std::string_view highPassFrequency = "highPassFrequency";
inline constexpr std::string_view highPassSlope = "highPassSlope";
inline constexpr std::string_view lowPassOn = "lowPassOn";
inline constexpr std::string_view lowPassFrequency = "lowPassFrequency";
inline constexpr std::string_view lowPassSlope = "lowPassSlope";
// Rows count from 0 while the texts count from 1: peakBandSettings[1][2] is "band2Gain". The
// column order carries meaning, since code that indexes the table takes column 0 as the switch and
// column 3 as the q. Raising either array bound without adding texts compiles and leaves empty
// views, which are names no setting should match.
inline constexpr std::string_view peakBandSettings[3][4] = {
    {"band1On", "band1Frequency", "band1Gain", "band1Q"},
    {"band2On", "band2Frequency", "band2Gain", "band2Q"},
    {"band3On", "band3Frequency", "band3Gain", "band3Q"},
};

// VAudioNodeSmartEQ
inline constexpr std::string_view smartAnalyzer = "analyzer";
inline constexpr std::string_view smartTargets = "targets";
inline constexpr std::string_view smartMaxCorrection = "maxCorrection";

// VAudioNodeBassEnhancer (with `inputGain`, `ratio` and `smoothingTime`)
inline constexpr std::string_view bassLowGain = "lowGain";
inline constexpr std::string_view bassHarmonicsGain = "harmonicsGain";
inline constexpr std::string_view bassCrossover = "crossover";
inline constexpr std::string_view bassHarmonicsHighPass = "harmonicsHighPass";
inline constexpr std::string_view bassHarmonicsLowPass = "harmonicsLowPass";
// The text starts with that of bassCrossover, and the two order names below likewise start with
// those of the harmonics filters. Matching has to compare whole texts; a prefix test would take
// "crossoverOrder" for "crossover".
inline constexpr std::string_view bassCrossoverOrder = "crossoverOrder";
inline constexpr std::string_view bassHarmonicsLowPassOrder = "harmonicsLowPassOrder";
inline constexpr std::string_view bassHarmonicsHighPassOrder = "harmonicsHighPassOrder";
inline constexpr std::string_view bassMode = "mode";

// Sound-file nodes (FAudioNodeWav, FAudioNodeOgg)
inline constexpr std::string_view soundVolume = "volume";
inline constexpr std::string_view soundLoop = "loop";
inline constexpr std::string_view soundStart = "start";
inline constexpr std::string_view soundFile = "file";
inline constexpr std::string_view soundContentFile = "contentFile";
inline constexpr std::string_view soundFadeInTime = "fadeInTime";
inline constexpr std::string_view soundFadeInCurve = "fadeInCurve";
inline constexpr std::string_view soundFadeOutTime = "fadeOutTime";
inline constexpr std::string_view soundFadeOutCurve = "fadeOutCurve";

// FilePlayer items of samplers and playlists (fade times in seconds)
inline constexpr std::string_view itemText = "text";
inline constexpr std::string_view itemPitch = "pitch";
inline constexpr std::string_view itemPlays = "plays";
inline constexpr std::string_view itemEnd = "end";
inline constexpr std::string_view fadeInSeconds = "fadeInSeconds";
inline constexpr std::string_view fadeOutSeconds = "fadeOutSeconds";
inline constexpr std::string_view itemMarkers = "markers";
inline constexpr std::string_view itemNextMarkers = "nextMarkers";
inline constexpr std::string_view itemStopMarkers = "stopMarkers";
inline constexpr std::string_view itemRestartMarkers = "restartMarkers";
inline constexpr std::string_view playbackRate = "rate";
inline constexpr std::string_view playbackTempo = "tempo";

// Samplers and playlists
inline constexpr std::string_view endParameter = "endParameter";
inline constexpr std::string_view samplerPlay = "play";
inline constexpr std::string_view samplerStop = "stop";
inline constexpr std::string_view samplerMaxSounds = "maxSounds";
inline constexpr std::string_view samplerPolicy = "policy";
inline constexpr std::string_view samplerTag = "tag";
// The policies a sampler applies when its maximum of sounds play, in policy-number order.
inline constexpr std::string_view samplerPolicyDrop = "drop";
// Nothing in this header binds a policy word to its number; only the order of the lines records
// it. Inserting a policy in the middle would shift the numbers of those after it, so a new one
// belongs at the end.
inline constexpr std::string_view samplerPolicyQueue = "queue";
inline constexpr std::string_view samplerPolicyStopOldest = "stopOldest";
inline constexpr std::string_view samplerPolicyStopNewest = "stopNewest";
inline constexpr std::string_view playlistItemEndParameter = "itemEndParameter";
inline constexpr std::string_view playlistRounds = "rounds";
inline constexpr std::string_view playlistPlaying = "playing";
inline constexpr std::string_view playlistPaused = "paused";
// Restart, next and stop each form a group of three built on one stem: the bare action, then the
// same word with Condition and with Flag. A further action should follow the pattern, so that its
// three names can be told from the stem.
inline constexpr std::string_view playlistRestart = "restart";
inline constexpr std::string_view playlistRestartCondition = "restartCondition";
inline constexpr std::string_view playlistRestartFlag = "restartFlag";
inline constexpr std::string_view playlistNext = "next";
inline constexpr std::string_view playlistNextCondition = "nextCondition";
inline constexpr std::string_view playlistNextFlag = "nextFlag";
inline constexpr std::string_view playlistStop = "stop";
inline constexpr std::string_view playlistStopCondition = "stopCondition";
inline constexpr std::string_view playlistStopFlag = "stopFlag";
// Also the text of feedbackDelay, a setting of VAudioNodeFeedback.
inline constexpr std::string_view playlistDelay = "delay";
inline constexpr std::string_view playlistText = "text";

// VAudioNodeTimbre
inline constexpr std::string_view timbreGain = "gain";
inline constexpr std::string_view timbreMacroPitch = "macroPitch";
inline constexpr std::string_view timbreFollow = "follow";
inline constexpr std::string_view timbreTargetCents = "targetCents";
inline constexpr std::string_view timbreMacroTimbre = "macroTimbre";
inline constexpr std::string_view timbreMacroX = "macroX";
inline constexpr std::string_view timbreMacroY = "macroY";
// The five points are separate constants, not a table like peakBandSettings, so code that goes
// through them by number needs its own list, and a sixth point has to be added there too.
inline constexpr std::string_view timbrePoint1 = "point1";
inline constexpr std::string_view timbrePoint2 = "point2";
inline constexpr std::string_view timbrePoint3 = "point3";
inline constexpr std::string_view timbrePoint4 = "point4";
inline constexpr std::string_view timbrePoint5 = "point5";
inline constexpr std::string_view timbreFineAnalysis = "fineAnalysis";
inline constexpr std::string_view timbreQuality = "quality";
inline constexpr std::string_view timbreAlternativeVoicing = "alternativeVoicing";

}  // namespace kestrane::core::nodes::names
