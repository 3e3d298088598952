#pragma once

#include <array>
#include <string_view>

// The names the AI voices share: stage and node names, voice parameters, configuration keys and the
// files of a voice's folder. Each is defined once, in its group; a text that belongs to two groups is two
// constants. Every comparison against them is whole and exact. (The AI graph node's own attribute names
// live with the node, in kestrane/ai/AiNodeSettings.hpp.)
namespace kestrane::ai::names {

// Files of a voice's folder.
namespace files {
inline constexpr std::string_view speakerPrefix = "speaker_";  // + the speaker id in decimal
inline constexpr std::string_view speakerParameters = "ksai_sps.dat";
inline constexpr std::string_view encryptedExtension = "dat";  // replaces a configuration's or model's extension
inline constexpr std::string_view crepe = "crepe";
inline constexpr std::string_view speakerParametersSac = "speaker_params_sac.json";
}  // namespace files

// The speaker-statistics document of a configuration-driven voice: one object per speaker, named
// "speaker_" and the id, of six numbers.
namespace speakerStatistics {
inline constexpr std::string_view speakerPrefix = "speaker_";
inline constexpr std::string_view meanF0 = "mean_f0";
inline constexpr std::string_view stdF0 = "std_f0";
inline constexpr std::string_view minF0 = "min_f0";
inline constexpr std::string_view maxF0 = "max_f0";
inline constexpr std::string_view meanLoudness = "mean_loudness";
inline constexpr std::string_view stdLoudness = "std_loudness";
}  // namespace speakerStatistics

// The speech-enhancement node's configuration.
namespace speechEnhancement {
inline constexpr std::string_view submodel1 = "submodel_1";
inline constexpr std::string_view submodel2 = "submodel_2";
inline constexpr std::string_view inputFftMagTensorIndex = "input_fft_mag_tensor_index";
inline constexpr std::string_view inputEmbeddingTensorIndex = "input_embedding_tensor_index";
inline constexpr std::string_view outputAudioTensorIndex = "output_audio_tensor_index";
inline constexpr std::string_view stateTensors = "state_tensors";
inline constexpr std::string_view version = "version";
inline constexpr std::string_view model = "model";
inline constexpr std::string_view frameSize = "frame_size";
inline constexpr std::string_view hopSize = "hop_size";
inline constexpr std::string_view expectedVersion = "1.0.0";
}  // namespace speechEnhancement

// Stages of the configuration-driven voices, with the ids their factory registers them under.
namespace configDriven {
inline constexpr std::string_view rollingF0 = "rolling_f0";
inline constexpr std::string_view logMag = "logmag";
inline constexpr std::string_view loudness = "loudness";
inline constexpr std::string_view mfccs = "mfccs";
inline constexpr std::string_view stft = "stft";
inline constexpr std::string_view tensorflowEncoderDecoder = "tensorflow_encoder_decoder";
inline constexpr std::string_view nativeSynth = "native_synth";
inline constexpr std::string_view rollingLoudness = "rolling_loudness";
inline constexpr std::string_view lastEncoderDecoderLayer = "last_encoder_decoder_layer";
inline constexpr std::string_view rollingF0Dnn = "rolling_f0_dnn";
inline constexpr std::string_view fixedDelay = "fixed_delay";
// Defined for voice files that name them; no stage is registered under them.
inline constexpr std::string_view inputBufferReader = "input_buffer_reader";
inline constexpr std::string_view inputBufferWriter = "input_buffer_writer";
inline constexpr std::string_view outputBufferWriter = "output_buffer_writer";
inline constexpr std::string_view legacyEncoderDecoder = "legacy_encoder_decoder";
inline constexpr std::string_view legacySynth = "legacy_synth";
inline constexpr std::string_view tensorflowSynth = "tensorflow_synth";
inline constexpr std::string_view pushMetrics = "push_metrics";

struct Stage {
    std::string_view name;
    int id;
};
// In the order the factory registers them.
inline constexpr std::array<Stage, 11> registeredStages{{{rollingF0, 1},
                                                         {logMag, 2},
                                                         {loudness, 3},
                                                         {rollingLoudness, 15},
                                                         {mfccs, 4},
                                                         {stft, 5},
                                                         {tensorflowEncoderDecoder, 11},
                                                         {nativeSynth, 13},
                                                         {lastEncoderDecoderLayer, 16},
                                                         {fixedDelay, 19},
                                                         {rollingF0Dnn, 18}}};
}  // namespace configDriven

namespace lumbra {
inline constexpr std::string_view adaptivePitchStage = "adaptive_pitch";
inline constexpr std::string_view f0Sac = "f0_sac";
inline constexpr std::string_view f0Dnn = "f0_dnn";
inline constexpr std::string_view melSpec = "melspec";
inline constexpr std::string_view f0Encoder = "f0_encoder";
inline constexpr std::string_view f0ConfidenceEncoder = "f0_confidence_encoder";
inline constexpr std::string_view melSpecEncoder = "melspec_encoder";
inline constexpr std::string_view decoderVocoder = "decoder_vocoder";
inline constexpr std::string_view adaptativePitch = "adaptative_pitch";  // the parameter, not the stage
inline constexpr std::string_view pitchTransposition = "pitch_transposition";
inline constexpr std::string_view generateLogs = "generate_logs";
inline constexpr std::string_view inputBufferWriter = "input_buffer_writer";
inline constexpr std::string_view outputBufferWriter = "output_buffer_writer";
}  // namespace lumbra

namespace doZudu3 {
inline constexpr std::string_view f0Dnn = "f0_dnn";
inline constexpr std::string_view melSpec = "melspec";
inline constexpr std::string_view mfcc = "mfcc";
inline constexpr std::string_view encoderDecoderVocoder = "encoder_decoder_vocoder";
inline constexpr std::string_view speakerId = "speaker_id";
inline constexpr std::string_view timbreScaling = "timbre_scaling";
inline constexpr std::string_view pitchTransposition = "pitch_transposition";
inline constexpr std::string_view adaptativeF0 = "adaptative_f0";
inline constexpr std::string_view modF0 = "mod_f0";
inline constexpr std::string_view noiseF0 = "noise_f0";
inline constexpr std::string_view quantizeF0 = "quantize_f0";
inline constexpr std::string_view inputBufferWriter = "input_buffer_writer";
inline constexpr std::string_view outputBufferWriter = "output_buffer_writer";
}  // namespace doZudu3

// Keys of the end-to-end voice's configuration; "speaker_id" is also its parameter.
namespace endToEnd {
inline constexpr std::string_view version = "version";
inline constexpr std::string_view expectedVersion = "1.0.0";
inline constexpr std::string_view model = "model";
inline constexpr std::string_view params = "params";
inline constexpr std::string_view numMels = "num_mels";
inline constexpr std::string_view numFreq = "num_freq";
inline constexpr std::string_view nFft = "n_fft";
inline constexpr std::string_view hopSize = "hop_size";
inline constexpr std::string_view winSize = "win_size";
inline constexpr std::string_view samplingRate = "sampling_rate";
inline constexpr std::string_view fmin = "fmin";
inline constexpr std::string_view fmax = "fmax";
inline constexpr std::string_view maxSpeakerId = "max_speaker_id";
inline constexpr std::string_view inputs = "inputs";
inline constexpr std::string_view inputMel = "input_mel";
inline constexpr std::string_view speakerId = "speaker_id";
inline constexpr std::string_view outputs = "outputs";
inline constexpr std::string_view spec = "spec";
inline constexpr std::string_view phase = "phase";
inline constexpr std::string_view index = "index";
inline constexpr std::string_view type = "type";
inline constexpr std::string_view tensorName = "tensor_name";
inline constexpr std::string_view shape = "shape";
inline constexpr std::string_view source = "source";
inline constexpr std::string_view defaultValue = "default";
inline constexpr std::string_view target = "target";
inline constexpr std::string_view config = "config";
inline constexpr std::string_view sampleRate = "sample_rate";  // not read: the rate is "sampling_rate"
}  // namespace endToEnd

// The voices' adjustable parameters as their processors list them. The AI graph node offers each as a
// variable of id processorId + nodeVariableOffset. Kind: 0 a speaker choice, 1 a range, 2 a switch.
enum class ParameterKind { speaker = 0, range = 1, toggle = 2 };
struct VoiceParameter {
    std::string_view name;
    int processorId;
    ParameterKind kind;
    float initial, minimum, maximum;  // a DoZudu3 speaker's maximum is set from the loaded voice
};
inline constexpr int nodeVariableOffset = 200;
inline constexpr std::array<VoiceParameter, 2> lumbraParameters{{
    {lumbra::adaptativePitch, 1000, ParameterKind::toggle, 1, 0, 1},
    {lumbra::pitchTransposition, 1001, ParameterKind::range, 0, -24, 24},
}};
inline constexpr std::array<VoiceParameter, 7> doZudu3Parameters{{
    {doZudu3::speakerId, 2001, ParameterKind::speaker, 0, 0, 0},
    {doZudu3::timbreScaling, 2002, ParameterKind::range, 0, -1, 1},
    {doZudu3::pitchTransposition, 2003, ParameterKind::range, 0, -12, 12},
    {doZudu3::adaptativeF0, 2004, ParameterKind::toggle, 1, 0, 1},
    {doZudu3::modF0, 2005, ParameterKind::toggle, 0, 0, 1},
    {doZudu3::noiseF0, 2006, ParameterKind::toggle, 0, 0, 1},
    {doZudu3::quantizeF0, 2007, ParameterKind::toggle, 0, 0, 1},
}};
// Listed only when the configuration gives "max_speaker_id"; initial and maximum come from it.
inline constexpr VoiceParameter endToEndSpeaker{endToEnd::speakerId, 100, ParameterKind::speaker, 1, 1, 1};

}  // namespace kestrane::ai::names
