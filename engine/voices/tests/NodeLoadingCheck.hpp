#pragma once

// Loads one JSON node description through the effect loader and checks that it builds the named type,
// logs nothing, and that every attribute reached the setting of that name.
#include "kestrane/testing/EngineLogCapture.hpp"
#include "kestrane/voices/AudioEffectLoader.hpp"

#include <gtest/gtest.h>

#include <string>

// The value a Variable holds, as a number, whatever its type.
inline double numberIn(const kestrane::core::Variable& variable) {
    using kestrane::core::VariableType;
    switch (variable.getType()) {
        case VariableType::Float: return static_cast<const kestrane::core::VariableFloat&>(variable).value;
        case VariableType::Integer: return static_cast<const kestrane::core::VariableInteger&>(variable).value;
        case VariableType::Boolean: return static_cast<const kestrane::core::VariableBoolean&>(variable).value;
        default: ADD_FAILURE() << variable.getName() << " is not a number"; return 0.0;
    }
}

inline void expectLoadsWithEveryAttribute(const char* text) {
    const nlohmann::json description = nlohmann::json::parse(text);
    EngineLogCapture log;
    kestrane::core::AudioEffectLoader loader;
    kestrane::core::AudioGraph graph;
    const kestrane::core::EngineEnvironment environment{48000.0f, 256, nullptr, "/content"};
    const auto node =
        loader.createAudioNode(&graph, description, kestrane::core::makeNodeConstructorContext(environment, &graph),
                               environment.contentFolder);
    ASSERT_NE(node, nullptr) << text;
    EXPECT_EQ(node->getTypeName(), description["type"].get<std::string>());
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    for (const auto& [name, value] : description["attributes"].items()) {
        const auto found = node->getVariables().find(name);
        ASSERT_NE(found, node->getVariables().end()) << name;
        EXPECT_NEAR(numberIn(*found->second), value.get<double>(), 1e-6) << name;
    }
}
