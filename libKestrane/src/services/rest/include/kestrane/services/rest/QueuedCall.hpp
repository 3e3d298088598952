#pragma once

#include <QObject>

#include <functional>

namespace kestrane::rest {

// Runs the call on the thread of the target's event loop, later; Qt drops it when the target is destroyed first.
// Qt hands such calls over behind locks ThreadSanitizer cannot see; this hand-over is made visible to it.
void queueOnThreadOf(QObject* target, std::function<void()> call);

}  // namespace kestrane::rest
