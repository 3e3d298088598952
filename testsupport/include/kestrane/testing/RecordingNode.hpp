/*
 * Overrides the setters of the audio node base so that each call is appended to a list for its
 * kind of value; repeated ids stay as separate entries, in call order.
 */
#pragma once

#include "kestrane/graph/FAudioNode.hpp"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

// A node that records every setting a parameter pushes into it.
class RecordingNode : public kestrane::core::nodes::FAudioNode {
public:
    int setParameter(int id, float value) override {
        numbers.emplace_back(id, value);
        return id;
    }
    int setParameterString(int id, std::string_view text) override {
        // The view may not outlive the call, so the text is copied.
        texts.emplace_back(id, std::string(text));
        return id;
    }
    int setParameterElement(int id, int index, float value) override {
        elements.emplace_back(id, index, value);
        return id;
    }

    std::vector<std::pair<int, float>> numbers;
    std::vector<std::pair<int, std::string>> texts;
    std::vector<std::tuple<int, int, float>> elements;
};
