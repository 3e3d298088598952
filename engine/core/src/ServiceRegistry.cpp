/*
 * Maps a type to one service pointer for the whole process, with a mutex around each access. The
 * registry does not own the services, and the lock ends before a found pointer is used, so a
 * service must outlive its users.
 */
#include "kestrane/core/ServiceRegistry.hpp"

#include <mutex>
#include <unordered_map>

namespace kestrane::core {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::type_index, void*> entries;

    Registry() {
        entries.max_load_factor(1.0f);
        entries.reserve(8);
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

bool ServiceRegistry::registerEntry(std::type_index type, void* service) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The first registration wins; a second for the same type changes nothing and returns false.
    return r.entries.try_emplace(type, service).second;
}

void* ServiceRegistry::lookupEntry(std::type_index type) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.entries.find(type);
    return found == r.entries.end() ? nullptr : found->second;
}

bool ServiceRegistry::removeEntry(std::type_index type, void* service) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.entries.find(type);
    // Removes the entry just for the service that holds it.
    if (found == r.entries.end() || found->second != service) {
        return false;
    }
    r.entries.erase(found);
    return true;
}

}  // namespace kestrane::core
