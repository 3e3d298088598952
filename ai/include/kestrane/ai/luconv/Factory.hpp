#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrane::arch {

// A registry of product types by id; each id has at most one creator.
template <class Id, class Product, class... Args>
class Factory {
public:
    virtual ~Factory() = default;

    template <class T>
    void registerType(Id id) {
        if (creators_.contains(id)) {
            throw std::runtime_error("Unable to register a type twice for the same ID " +
                                     std::to_string(static_cast<long long>(id)));
        }
        creators_.emplace(id, [](Args... args) -> std::unique_ptr<Product> {
            return std::make_unique<T>(std::forward<Args>(args)...);
        });
        registeredIds_.push_back(id);
    }

    std::unique_ptr<Product> create(Id id, Args... args) const {
        const auto found = creators_.find(id);
        if (found == creators_.end()) {
            throw std::runtime_error("Unable to find a type registered for ID " +
                                     std::to_string(static_cast<long long>(id)));
        }
        return found->second(std::forward<Args>(args)...);
    }

    const std::vector<Id>& registeredIds() const { return registeredIds_; }

private:
    std::unordered_map<Id, std::function<std::unique_ptr<Product>(Args...)>> creators_;
    std::vector<Id> registeredIds_;
};

}  // namespace kestrane::arch
