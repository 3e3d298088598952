#pragma once

#include "kestrane/services/rest/RestRequest.hpp"

#include <QObject>

#include <memory>
#include <mutex>

namespace kestrane::rest {

// Hands REST completions, which run on the REST worker, to the thread of a Qt object, and drops them once the
// object is closing: a completion never runs beside the object's own work nor after it is gone. Whatever the
// completion throws is reported under `context` and goes no further.
class CompletionGate {
public:
    CompletionGate(QObject* target, std::string context);
    // Call from the target's thread before it is destroyed; completions still in flight then do nothing.
    void close();

    RestCallback wrap(std::function<void(const RestResponse&)> completion) const;

private:
    struct State {
        std::mutex mutex;
        QObject* target;
    };
    std::shared_ptr<State> state_;
    std::string context_;
};

}  // namespace kestrane::rest
