#pragma once

#include "kestrane/core/Setting.hpp"
#include "kestrane/core/TypedVariables.hpp"
#include "kestrane/graph/AudioBuffer.hpp"
#include "kestrane/graph/NodeConstructorContext.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::core::nodes {

// Base of every node of the effect graph and of every parameter. Parameters and the nodes they drive
// know each other (see linkParameter), so either side may be destroyed first without leaving a dangling
// pointer. Built-in settings: 0 enabled, 1 a stored switch, 100 mono, 101 name. Ids and names a class does
// not define answer -1.
//
// Settings. Each class declares its own settings once, in a constexpr table of Setting (name, id, kind,
// range, default, rule), builds their Variables from it and hands both to registerSettings. From then on
// the base answers their names (getParameterId) and applies each rule (setParameter); a class overrides
// setParameter only for what a setting changes besides its Variable, or for the numbers it converts itself.
//
// Threads. "The holding thread" is whichever thread holds the node's graph: the loading thread while a
// voice is built, then the audio thread while the graph is installed (AudioEffectLoader hands it over).
// Everything marked "holding thread" runs there only, one call at a time, and on the audio thread must not
// allocate, lock, log or wait; it may throw only where it says so (the graph logs and drops what escapes).
class FAudioNode {
public:
    using VariableIndex = std::map<std::string, Variable*, std::less<>>;

    // The ids of the settings every node has.
    static constexpr int enabledId = 0;
    static constexpr int toggleId = 1;
    static constexpr int monoId = 100;
    static constexpr int nameId = 101;

    FAudioNode();  // 44100 Hz
    explicit FAudioNode(const NodeConstructorContext& context);
    // For a parameter, or a node that only holds values for another (the sub-voice loader's attribute): a
    // node that declares none of the settings every node has (its own ids overlap them).
    struct WithoutNodeSettings {};
    FAudioNode(const NodeConstructorContext& context, WithoutNodeSettings);
    virtual ~FAudioNode();

    FAudioNode(const FAudioNode&) = delete;
    FAudioNode& operator=(const FAudioNode&) = delete;

    // Any thread.
    virtual std::string_view getTypeName() const;
    virtual std::string_view getVersion() const;

    // Holding thread, once per block. One channel goes to processMono, two to processStereo; other counts
    // throw std::runtime_error. The two sample paths never throw: a node that calls something that may
    // (a model, a sub-graph) catches it there and passes the audio on.
    virtual void process(AudioBuffer& buffer);
    virtual void processMono(float* samples, std::size_t frames) noexcept;
    virtual void processStereo(float* left, float* right, std::size_t frames) noexcept;

    // Holding thread: while the voice is built, and on the audio thread when a parameter commits its value
    // or a live edit applies. Each answers the id it handled, or -1.
    virtual int setParameter(int id, float value);
    virtual int setParameterElement(int id, int index, float value);
    virtual int setParameterList(int id, std::string_view commaSeparated);
    virtual int setParameterString(int id, std::string_view text);
    virtual int getParameterId(std::string_view name) const;

    // Any thread.
    virtual bool hasChildren() const;
    virtual bool isRandom() const;
    // Holding thread (a parameter reads a node's output while it ticks). 0, with 0 stored in the status
    // when one is given.
    virtual float getOutputValue(int id, int* status);

    // The thread that destroys the parameter: the holding thread, or the control thread that frees what a
    // live edit removed. Forget a parameter that drives this node (null or absent: nothing happens).
    virtual void unlinkParameter(FAudioNode* parameter);
    // Tells every parameter that drives this node to drop it (the destructor does it too), so that a node
    // taken out of its graph can be destroyed by another thread than the one running the graph.
    void unlinkFromParameters();
    virtual void unlinkElementParameter(FAudioNode* parameter);

    // Holding thread, while the voice is built or a live edit applies (may read files and allocate). A
    // setting given as text that may name a file in the content folder, or an operand or expression.
    virtual int setParameterEx(int id, std::string_view text, std::string_view contentFolder);
    // Holding thread, between blocks: the largest block process will be given from now on.
    virtual void setBlockSize(std::size_t maxFrames);

    // One declared setting and the Variable that holds it (null when the class holds it otherwise).
    struct BoundSetting {
        const Setting* setting;
        Variable* variable;
    };
    // Any thread. Every declared setting: the base node's, then each class's in construction order.
    std::span<const BoundSetting> getDeclaredSettings() const { return settings_; }

    // Any thread.
    bool isEnabled() const noexcept { return enabledFlag_.load(std::memory_order_acquire); }
    bool isMono() const noexcept { return monoFlag_.load(std::memory_order_acquire); }
    float getSampleRate() const noexcept { return sampleRate_; }

    void setName(std::string_view name);
    const std::string& getName() const { return nodeName_; }

    // Record a parameter (an FAudioParam) that drives this node through a plain id or through one element
    // of an indexed setting; at most once each. On destruction the node asks each of them to drop it.
    void linkParameter(FAudioNode* parameter);
    void linkElementParameter(FAudioNode* parameter);
    const std::vector<FAudioNode*>& getLinkedParameters() const { return linkedParameters_; }
    const std::vector<FAudioNode*>& getLinkedElementParameters() const { return linkedElementParameters_; }

    const VariableIndex& getVariables() const { return variables_; }

protected:
    // Enters each Variable under its name, in order; a name already present keeps its first Variable.
    void registerVariables(std::initializer_list<Variable*> variables);

    // Declares a class's settings: one Variable per entry, in table order, built from that entry (null for
    // a setting the class holds otherwise and sets itself). A mismatch (count, name, kind) or a name or id
    // declared twice throws std::logic_error: the table and the class disagree. An id may be declared twice
    // only by a setting that takes numbers and one that takes text only (notNumeric), which the voice
    // format keeps apart (setParameter against setParameterString and setParameterEx).
    void registerSettings(std::span<const Setting> table, std::initializer_list<Variable*> variables);
    // The same for Variables given as a span; without enterInIndex the Variables are bound to their settings
    // but not entered in the Variable index (the class enters the ones it shows).
    void registerSettings(std::span<const Setting> table, std::span<Variable* const> variables, bool enterInIndex);
    // The declared setting of that id, the one that takes numbers first; null without one.
    const BoundSetting* findSetting(int id) const noexcept;
    // The id of the declared setting of that name, -1 without one (settings taken by id only have no name).
    int findDeclaredId(std::string_view name) const noexcept;

    // For a node that has to switch itself off while processing: a control thread may set "enabled" at the
    // same moment, so the audio thread writes only the flag that processing reads.
    void switchOffWhileProcessing() noexcept { enabledFlag_.store(false, std::memory_order_release); }

    // The stereo rule of nodes without a stereo path of their own (and of stereo nodes while mono is set):
    // left = (left + right) / 2 limited to [-1, 1], processMono(left), then right = left.
    void processStereoAsMono(float* left, float* right, std::size_t frames) noexcept;

    float sampleRate_;
    VariableBoolean enabled_;
    VariableBoolean toggle_;
    VariableBoolean mono_;
    VariableString name_;

private:
    std::atomic<bool> enabledFlag_;
    std::atomic<bool> monoFlag_;
    std::string nodeName_;
    std::vector<FAudioNode*> linkedParameters_;
    std::vector<FAudioNode*> linkedElementParameters_;
    std::vector<BoundSetting> settings_;
    VariableIndex variables_;
};

}  // namespace kestrane::core::nodes
