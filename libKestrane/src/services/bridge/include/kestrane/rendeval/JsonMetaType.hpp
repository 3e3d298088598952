#pragma once

#include <QMetaType>

#include "kestrane/json/Json.hpp"

#include <cstdint>
#include <string>

// JSON values and texts travel in queued signals between the bus reactor's thread and the main thread.
Q_DECLARE_METATYPE(nlohmann::json)
Q_DECLARE_METATYPE(std::string)
