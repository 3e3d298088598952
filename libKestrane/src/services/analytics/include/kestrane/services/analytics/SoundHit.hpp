#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace kestrane {

struct SoundHit {
    std::string sound_name;
    std::string sound_id;
    std::string collection_name;
    std::string collection_id;
    std::set<std::string, std::less<>> external_apps;

    // Hits of one sound in one collection are counted together.
    std::pair<std::string, std::string> groupKey() const { return {sound_id, collection_id}; }
};

}  // namespace kestrane
