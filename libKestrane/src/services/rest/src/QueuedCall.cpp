#include "kestrane/services/rest/QueuedCall.hpp"

#include <QMetaObject>

#include <memory>
#include <mutex>

namespace kestrane::rest {

namespace {
// Held while a call is posted and taken before it runs: a happens-before edge ThreadSanitizer sees, between the
// poster's writes (the call and what it captured) and the target thread's reads.
std::mutex handOver;
}  // namespace

void queueOnThreadOf(QObject* target, std::function<void()> call) {
    const std::lock_guard posting(handOver);
    QMetaObject::invokeMethod(
        target,
        [call = std::move(call)] {
            { const std::lock_guard handedOver(handOver); }
            call();
        },
        Qt::QueuedConnection);
}

}  // namespace kestrane::rest
