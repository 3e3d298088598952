#include "kestrane/bus/BusContext.hpp"

namespace kestrane::agents::bus {

zmq::context_t& busContext() {
    // cppzmq's destructor repeats zmq_ctx_term while it reports EINTR.
    static zmq::context_t context;
    return context;
}

}  // namespace kestrane::agents::bus
