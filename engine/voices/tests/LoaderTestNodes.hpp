#pragma once

#include "kestrane/graph/FAudioNodeWithChildrenSetABC.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"

#include <string>
#include <vector>

// A leaf node for loader tests: "gain" (2) and "list" (3) settings, and a record of what was set on it.
class ProbeNode : public kestrane::core::nodes::FAudioNode {
public:
    static constexpr int gainId = 2;
    static constexpr int listId = 3;

    using FAudioNode::FAudioNode;

    std::string_view getTypeName() const override { return "ProbeNode"; }

    int getParameterId(std::string_view name) const override {
        if (name == "gain") {
            return gainId;
        }
        if (name == "list") {
            return listId;
        }
        return FAudioNode::getParameterId(name);
    }

    int setParameter(int id, float value) override {
        if (id == gainId) {
            gain = value;
            events.push_back("gain=" + std::to_string(value) + " name=" + getName());
            return id;
        }
        return FAudioNode::setParameter(id, value);
    }

    int setParameterElement(int id, int index, float value) override {
        if (id == listId) {
            events.push_back("element " + std::to_string(index) + "=" + std::to_string(value));
            return id;
        }
        return -1;
    }

    int setParameterList(int id, std::string_view text) override {
        if (id == listId) {
            list = std::string(text);
            return id;
        }
        return -1;
    }

    float gain = 1.0f;
    std::string list;
    std::vector<std::string> events;
};

// A node that draws random numbers; with a "seed" setting (id 7) when asked for one.
template <bool hasSeed>
class RandomProbe : public ProbeNode {
public:
    static constexpr int seedId = 7;

    using ProbeNode::ProbeNode;
    std::string_view getTypeName() const override { return hasSeed ? "RandomProbe" : "RandomProbeWithoutSeed"; }
    bool isRandom() const override { return true; }
    int getParameterId(std::string_view name) const override {
        return hasSeed && name == "seed" ? seedId : ProbeNode::getParameterId(name);
    }
    int setParameter(int id, float value) override {
        if (hasSeed && id == seedId) {
            seed = value;
            return id;
        }
        return ProbeNode::setParameter(id, value);
    }

    float seed = -1.0f;
};

// Designated-children container for loader tests.
class ProbeTriple : public kestrane::core::nodes::FAudioNodeWithChildrenSetABC {
public:
    using FAudioNodeWithChildrenSetABC::FAudioNodeWithChildrenSetABC;
};

// A container for loader tests that runs its children in order.
class ProbeChain : public kestrane::core::nodes::FAudioNodeWithChildrenNode {
public:
    using FAudioNodeWithChildrenNode::FAudioNodeWithChildrenNode;
    void processMono(float* samples, std::size_t frames) noexcept override {
        for (const auto& child : getChildren()) {
            if (child->isEnabled()) {
                child->processMono(samples, frames);
            }
        }
    }
};

// The engine's node registry plus the probe types. Container names the loader wires by name are taken
// by probe classes only while the engine has no class of that name yet.
class ProbeNodeFactory : public kestrane::core::nodes::NodeFactory {
public:
    ProbeNodeFactory() {
        registerType("ProbeNode", &make<ProbeNode>);
        registerType("RandomProbe", &make<RandomProbe<true>>);
        registerType("RandomProbeWithoutSeed", &make<RandomProbe<false>>);
        registerIfAbsent("FAudioNodeTube", &make<ProbeChain>);
        registerIfAbsent("VAudioNodeVocoderFFT", &make<ProbeTriple>);
        registerIfAbsent("FAudioNodeTalking", &make<ProbeNode>);
    }

private:
    using Creator =
        std::unique_ptr<kestrane::core::nodes::FAudioNode> (*)(kestrane::core::nodes::NodeConstructorContext);

    template <class Node>
    static std::unique_ptr<kestrane::core::nodes::FAudioNode> make(
        kestrane::core::nodes::NodeConstructorContext context) {
        return std::make_unique<Node>(context);
    }

    void registerIfAbsent(const std::string& name, Creator creator) {
        if (!isRegistered(name)) {
            registerType(name, creator);
        }
    }
};

inline std::unique_ptr<kestrane::core::AudioEffectLoader> makeProbeLoader() {
    return std::make_unique<kestrane::core::AudioEffectLoader>(
        std::make_unique<ProbeNodeFactory>(), std::make_unique<kestrane::core::parameters::ParameterFactory>());
}
