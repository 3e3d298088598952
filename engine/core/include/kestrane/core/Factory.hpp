#pragma once

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kestrane::arch {

// Keyed registry that turns a type identifier read from a description into a new object. A concrete
// factory registers one creator per key in its constructor; afterwards the tables are only read, so any
// number of threads may create at once.
template <class Key, class Product, class... Args>
class Factory {
public:
    // A capture-free function that builds one concrete class from the arguments.
    using Creator = std::unique_ptr<Product> (*)(Args...);

    virtual ~Factory() = default;

    bool isRegistered(const Key& key) const { return creators_.find(key) != creators_.end(); }

    // Throws std::runtime_error for a key without a creator; a creator's own exception passes through.
    std::unique_ptr<Product> create(const Key& key, Args... args) const {
        const auto found = creators_.find(key);
        if (found == creators_.end()) {
            throw std::runtime_error("Unable to find a type registered for ID " + textOf(key));
        }
        return found->second(std::forward<Args>(args)...);
    }

    // Keys in the order in which they were registered.
    const std::vector<Key>& getRegisteredKeys() const { return registrationOrder_; }

protected:
    // Throws std::runtime_error for a key that is already registered; the first registration stays.
    void registerType(const Key& key, Creator creator) {
        if (isRegistered(key)) {
            throw std::runtime_error("Unable to register a type twice for the same ID " + textOf(key));
        }
        creators_.emplace(key, creator);
        registrationOrder_.push_back(key);
    }

private:
    // Text keys verbatim, enumeration keys as their number.
    static std::string textOf(const Key& key) {
        std::ostringstream text;
        if constexpr (std::is_enum_v<Key>) {
            text << static_cast<long long>(key);
        } else {
            text << key;
        }
        return text.str();
    }

    std::unordered_map<Key, Creator> creators_;
    std::vector<Key> registrationOrder_;
};

}  // namespace kestrane::arch
