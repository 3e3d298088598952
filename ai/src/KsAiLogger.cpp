#include "kestrane/ai/KsAiLogger.hpp"

#include <iostream>

namespace kestrane::ai {

KsAiLogger& KsAiLogger::instance() {
    static KsAiLogger logger;
    return logger;
}

void KsAiLogger::log(int level, std::string_view text) const {
    if (level > threshold_.load(std::memory_order_relaxed)) {
        return;
    }
    std::ostream& out = level == 1 || level == 2 ? std::cerr : std::cout;
    out << text << std::endl;
}

}  // namespace kestrane::ai
