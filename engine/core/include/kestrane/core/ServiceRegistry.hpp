#pragma once

#include <typeindex>

namespace kestrane::core {

// Process-wide services found by their interface type: the engine registers its event system here and AI
// nodes, which are built far below the engine, find it. The first registration of a type wins until it
// is removed. Every operation takes the registry's mutex; none runs on the audio thread in steady state.
class ServiceRegistry {
public:
    template <class Interface>
    static bool registerService(Interface* service) {
        return registerEntry(typeid(Interface), static_cast<void*>(service));
    }

    template <class Interface>
    static Interface* lookup() {
        return static_cast<Interface*>(lookupEntry(typeid(Interface)));
    }

    // Removes the entry of that type when it holds this pointer.
    template <class Interface>
    static bool remove(Interface* service) {
        return removeEntry(typeid(Interface), static_cast<void*>(service));
    }

private:
    static bool registerEntry(std::type_index type, void* service);
    static void* lookupEntry(std::type_index type);
    static bool removeEntry(std::type_index type, void* service);
};

}  // namespace kestrane::core
