#include "kestrane/services/rest/CompletionGate.hpp"

#include "kestrane/services/errors/ReportUnhandledException.hpp"

#include "kestrane/services/rest/QueuedCall.hpp"

namespace kestrane::rest {

CompletionGate::CompletionGate(QObject* target, std::string context)
    : state_(std::make_shared<State>()), context_(std::move(context)) {
    state_->target = target;
}

void CompletionGate::close() {
    const std::lock_guard lock(state_->mutex);
    state_->target = nullptr;
}

RestCallback CompletionGate::wrap(std::function<void(const RestResponse&)> completion) const {
    return [state = state_, context = context_, completion = std::move(completion)](const RestResponse& response) {
        // Held while posting, so that the target cannot close and go between the test and the post; Qt drops
        // what was posted to an object that is destroyed before it runs.
        const std::lock_guard lock(state->mutex);
        if (state->target == nullptr) {
            return;
        }
        queueOnThreadOf(state->target, [context, completion, response] {
            except::reportUnhandledException(context, [&] { completion(response); });
        });
    };
}

}  // namespace kestrane::rest
