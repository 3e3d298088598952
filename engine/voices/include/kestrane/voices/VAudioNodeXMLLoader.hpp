#pragma once

#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/FAudioNodeWithChildren.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace kestrane::core::nodes {

// Runs another voice file as a building block: loads it into a private graph and processes that graph in
// its own place. The sub-voice's exposed parameters become this node's settings from id 200 on, in
// exposure order; XMLLoaderAttribute children drive them through ordinary parameter links.
//
// The file is taken from the voice package being loaded, else from the content folder; names outside the
// content folder are refused. A file on disk holds its document base64-encoded twice; a package entry
// holds it plain. With a key pair the content is deciphered first (decipherProtectedContent). Load
// failures are logged and leave no sub-voice: blocks then pass unchanged. While the voice is built, a file
// loads on the thread that sets its name; once the node has processed a block, a new name is loaded on the
// sub-voice load thread and the built sub-voice replaces the old one at the start of a later block (the old
// one is freed on that thread too), so the audio thread never reads, builds or frees one.
// Marks the build of one voice on the calling thread: the sub-voice loads within it count together
// against VAudioNodeXMLLoader::maxLoadsPerVoice. Builds may nest; the outermost one counts.
class SubVoiceBuild {
public:
    SubVoiceBuild();
    ~SubVoiceBuild();
    SubVoiceBuild(const SubVoiceBuild&) = delete;
    SubVoiceBuild& operator=(const SubVoiceBuild&) = delete;
};

class SubVoiceSource;

class VAudioNodeXMLLoader : public FAudioNodeWithChildren {
public:
    static constexpr int fileNameId = 0;
    static constexpr int keyIdId = 1;
    static constexpr int keyUuidId = 2;
    static constexpr int inputId = 3;
    static constexpr int firstSubVoiceParameterId = 200;

    static constexpr std::string_view fileNameAttribute = "file";
    static constexpr std::string_view keyIdAttribute = "keyId";
    static constexpr std::string_view keyUuidAttribute = "keyUuid";
    static constexpr std::string_view inputAttribute = "input";
    // The sub-voice parameter that values set under inputAttribute go to.
    static constexpr std::string_view inputTarget = "Input";
    // Key uuids arrive with a prefix of this length, which is not part of the key.
    static constexpr std::size_t keyUuidPrefixLength = 4;
    // Sub-voices loading sub-voices nest at most this deep, and a file that names itself (or a file
    // that names it) is refused.
    static constexpr int maxNesting = 8;
    // Sub-voice loads of one voice build in all: a document naming a sub-voice several times, each
    // naming another several times, would otherwise multiply work and memory with every level.
    static constexpr int maxLoadsPerVoice = 32;

    // Applies the description's key pair and then its file name (parameter references give the
    // parameter's text); a reference to a missing parameter throws std::runtime_error, a key uuid shorter
    // than its prefix std::out_of_range.
    explicit VAudioNodeXMLLoader(const NodeConstructorContext& context);
    ~VAudioNodeXMLLoader() override;

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // The declared names, then the parameters the loaded sub-voice exposes: those come and go with the
    // sub-voice, so no table can hold them.
    int getParameterId(std::string_view name) const override;
    int setParameter(int id, float value) override;
    int setParameterString(int id, std::string_view text) override;
    // Ticks, commits and processes the sub-voice in place; its own children are not processed.
    void process(AudioBuffer& buffer) override;
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;

    // Null while no sub-voice is loaded.
    AudioGraph* getSubGraph() const { return subGraph_.get(); }

private:
    void applyDescriptionAttribute(const NodeConstructorContext& context, std::string_view attribute, int id);
    void setFileName(std::string_view fileName);
    parameters::FAudioParam& subVoiceParameter(int id) const;

    static const Setting settings[];
    VariablePath fileName_;
    VariableBoolean input_;
    // Shared with the sub-voice load thread while the node lives.
    std::shared_ptr<SubVoiceSource> source_;
    // Set by the first block: from then on file names load on the load thread.
    bool playing_ = false;
    // Declared last: destroyed before the Variables and, with the base, the children.
    std::unique_ptr<AudioGraph> subGraph_;
};

}  // namespace kestrane::core::nodes
