#pragma once

#include "kestrane/nodes/sources/VAudioNodeSamplerBase.hpp"

#include <cstddef>
#include <cstdint>

namespace kestrane::core::nodes {

// Plays its items one after the other for a number of rounds, each after an optional delay, and carries
// out three requests (restart, next, stop) at once or under a condition: at the end of the current item,
// once a flag is set, or at a time marker of the current item. Items are FilePlayer nodes and nested
// playlists, which play their own items while the parent waits for them to finish. Each item's end sets
// the graph parameter named by id 8 to 1, the end of the last round the one named by id 2.
class VAudioNodePlaylist final : public VAudioNodeSamplerBase {
public:
    static constexpr int itemEndParameterId = 8;
    static constexpr int roundsId = 9;
    static constexpr int playingId = 10;
    static constexpr int pausedId = 11;
    static constexpr int restartId = 12;
    static constexpr int restartConditionId = 13;
    static constexpr int restartFlagId = 14;
    static constexpr int nextId = 15;
    static constexpr int nextConditionId = 16;
    static constexpr int nextFlagId = 17;
    static constexpr int stopId = 18;
    static constexpr int stopConditionId = 19;
    static constexpr int stopFlagId = 20;
    static constexpr int delayId = 21;
    static constexpr int textId = 22;

    // When a request runs.
    enum Condition : std::int32_t { now = 0, never = 1, atItemEnd = 2, onFlag = 3, atMarker = 4 };
    // One item sounds at a time; the rest is room for a sound still ending when the next starts.
    static constexpr std::size_t soundLimit = 4;

    explicit VAudioNodePlaylist(const NodeConstructorContext& context);

    std::string_view getTypeName() const override;
    std::string_view getVersion() const override;
    // While paused the block passes through and time stands still.
    void processMono(float* samples, std::size_t frames) noexcept override;
    void processStereo(float* left, float* right, std::size_t frames) noexcept override;
    // 0 set to exactly 0 also stops every sound; 9 rounds; 10/11 play/pause (non-zero); 12/15/18 request
    // restart/next/stop (non-zero), 0 clears the flag; 13/16/19 their conditions 0..4; 14/17/20 their
    // flags; 21 delay before each item [-2000, 2000] ms.
    int setParameter(int id, float value) override;
    // 8: the graph parameter set at each item's end; answers -1.
    int setParameterString(int id, std::string_view text) override;
    // 2 and 8: the names of the graph parameters notified at the end of the last round and of each item;
    // 22: a text kept with the node.
    int setParameterEx(int id, std::string_view value, std::string_view extra) override;
    // Takes FilePlayer items and nested playlists; AudioGraphException for anything else.
    void addChild(FAudioNode* child, int position) override;

    bool isFinished() const { return finished_; }

private:
    static const Setting settings[];
    enum class Action { none, restart, next, stop };

    void drainReports() override;
    void playSelected() override;
    template <class Block, class Nested>
    void processBlock(std::size_t frames, Block&& block, Nested&& nested);
    void advance();
    void applyPendingAction(bool itemEnded);
    bool conditionHolds(Action action, bool itemEnded) const;
    void runAction(Action action);
    VAudioNodePlaylist* nestedAtSelection() const;

    VariableString itemEndParameter_;
    VariableFloat roundCount_;
    VariableBoolean playing_;
    VariableBoolean paused_;
    VariableBoolean restart_;
    VariableInteger restartCondition_;
    VariableBoolean restartFlag_;
    VariableBoolean next_;
    VariableInteger nextCondition_;
    VariableBoolean nextFlag_;
    VariableBoolean stop_;
    VariableInteger stopCondition_;
    VariableBoolean stopFlag_;
    VariableFloat delay_;
    VariableString text_;

    float elapsedMs_ = 0.0f;
    std::uint64_t rounds_ = 0;
    bool restartPending_ = false;
    bool nextPending_ = false;
    bool stopPending_ = false;
    bool restartDone_ = false;
    bool nextDone_ = false;
    bool stopDone_ = false;
    bool finished_ = false;
    bool nestedActive_ = false;
};

}  // namespace kestrane::core::nodes
