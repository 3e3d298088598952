#pragma once

#include "kestrane/ai/ParameterDescriptor.hpp"

#include <vector>

namespace kestrane::ai {

// A processor form for a voice that offers no parameters: every name is unknown, every id ignored.
template <class Form>
class ProcessorWithoutParameters : public Form {
public:
    using Form::Form;

    int getParameterId(const char*) const override { return -1; }
    void setParameter(int, float) override {}
    const std::vector<ParameterDescriptor>& getParameterDescriptors() const override { return descriptors_; }

private:
    std::vector<ParameterDescriptor> descriptors_;
};

}  // namespace kestrane::ai
