#pragma once

#include <cstddef>
#include <string>

namespace kestrane::ai {

// One step of a voice's per-frame chain; every node of a chain works on the family's shared context.
template <class TContext>
class KsAiNode {
public:
    explicit KsAiNode(std::string name) : name_(std::move(name)) {}
    virtual ~KsAiNode() = default;

    virtual void process(TContext& context) = 0;
    // Clears the node's signal state.
    virtual void reset(TContext&) {}
    // Input samples the node needs in the input window.
    virtual std::size_t getRequiredInputSize(const TContext&) const { return 0; }

    const std::string& name() const noexcept { return name_; }

private:
    std::string name_;
};

}  // namespace kestrane::ai
