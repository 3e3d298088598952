// KestraneCDSAgent: the content agent's process.
#include "kestrane/cdsagent/app/AgentEntry.hpp"

int main(int argc, char** argv) { return kestrane::cdsa::runContentAgent(argc, argv); }
