/*
 * Compiles the listed templates here, as the empty argument drops `extern`.
 */
#include "kestrane/json/Json.hpp"

KESTRANE_JSON_INSTANCES()
