#pragma once

#include "kestrane/graph/FAudioNode.hpp"
#include "kestrane/graph/FAudioNodeFFT.hpp"

#include <cstddef>
#include <string>
#include <vector>

// A leaf that notes in a shared log when it is destroyed and which block size it was given.
class ProbeNode : public kestrane::core::nodes::FAudioNode {
public:
    explicit ProbeNode(std::string name, std::vector<std::string>* destroyed = nullptr) : destroyed_(destroyed) {
        setName(name);
    }
    ~ProbeNode() override {
        if (destroyed_ != nullptr) {
            destroyed_->push_back(getName());
        }
    }
    void setBlockSize(std::size_t maxFrames) override { blockSize = maxFrames; }

    std::size_t blockSize = 0;

private:
    std::vector<std::string>* destroyed_;
};

class SpectralProbe : public kestrane::core::nodes::FAudioNodeFFT {
public:
    explicit SpectralProbe(std::string name) { setName(name); }
};
