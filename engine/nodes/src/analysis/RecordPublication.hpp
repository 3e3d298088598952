#pragma once

#include "kestrane/graph/AudioGraph.hpp"
#include "kestrane/graph/PublishedRecord.hpp"

#include <string>

namespace kestrane::core::nodes {

// A record a node offers other nodes of its graph under a name. Publishing under a new name withdraws
// the old one, and going away withdraws the current one, so the graph never keeps a name for a record
// that moved or died. A name another publisher holds is left to it.
class RecordPublication {
public:
    RecordPublication(AudioGraph* graph, std::int32_t kind, void* data) : graph_(graph), record_{kind, data} {}
    ~RecordPublication() { withdraw(); }

    RecordPublication(const RecordPublication&) = delete;
    RecordPublication& operator=(const RecordPublication&) = delete;

    void publishAs(std::string name) {
        withdraw();
        name_ = std::move(name);
        if (graph_ != nullptr) {
            graph_->publishSharedData(name_, &record_);
        }
    }

    const std::string& name() const noexcept { return name_; }

private:
    void withdraw() {
        if (graph_ != nullptr && !name_.empty() && graph_->findSharedData(name_) == &record_) {
            graph_->withdrawSharedData(name_);
        }
    }

    AudioGraph* graph_;
    PublishedRecord record_;
    std::string name_;
};

}  // namespace kestrane::core::nodes
