#pragma once

#include <chrono>
#include <string>

class QTcpSocket;

namespace kestrane::ws {

// Answers the HTTP request on `socket` with "503 Service Unavailable", Retry-After and `reason` as its text,
// once the request's head has come (closing before it is read would reset the connection and lose the
// answer), then closes the connection. The socket deletes itself; a client that sends nothing is cut off
// after a few seconds.
void refuseAsBusy(QTcpSocket* socket, std::chrono::seconds retryAfter, const std::string& reason);

}  // namespace kestrane::ws
