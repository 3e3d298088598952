#pragma once

namespace kestrane::cdsa::data::datasources {

class BusDatasource;

// The agent's table of bus messages: one handler per content message, then the token authorizer is
// bound to the bus (which asks for a token at once), then the Shutdown handler.
void registerMessageHandlers(BusDatasource& datasource);

}  // namespace kestrane::cdsa::data::datasources
