#pragma once

// Content handlers on a real bus (broker, probe and client at free ports) over in-memory caches and
// repositories: the messages the agent sends about a request, in arrival order.
#include "ContentFakes.hpp"
#include "StandInPeers.hpp"
#include "kestrane/cdsagent/app/AgentRegistry.hpp"
#include "kestrane/cdsagent/bus/BusDatasource.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace kestrane::cdsa::testing {

using namespace std::chrono_literals;
using namespace domain;
namespace bus = agents::bus;

inline constexpr auto kPatience = 60s;

inline std::uint32_t wireCode(std::int32_t code) { return static_cast<std::uint32_t>(code); }

class HandlerBusRig : public ::testing::Test {
protected:
    using Registration = std::function<void(data::datasources::BusDatasource&)>;

    // The content handlers the registration names on a real bus, over in-memory caches and repositories
    // that hold the catalogue; asset downloads of the failing ids fail.
    void startWith(std::vector<ResourceManifest> catalogue, std::set<Guid> failing, Registration registration) {
        auto resourcesCache = std::make_unique<MemoryResourcesCache>();
        for (const auto& resource : catalogue)
            resourcesCache->put(resource.id, resource);
        resources = resourcesCache.get();
        auto assetsCache = std::make_unique<MemoryAssetsCache>();
        assets = assetsCache.get();
        auto assetRepository = std::make_unique<ServingAssetRepository>(std::move(failing));
        downloads = assetRepository.get();
        registry::installExecutor(std::make_unique<TaskExecutor>(3));
        registry::installResourcesCache(std::move(resourcesCache));
        registry::installAssetsCache(std::move(assetsCache));
        registry::installResourceRepository(std::make_unique<CatalogueRepository>(std::move(catalogue)));
        registry::installAssetRepository(std::move(assetRepository));

        peers.answeringVersion = true;
        AgentConfig config(buildDefaultConfig(), Environment::kProduction);
        config.loadFromText(nlohmann::json{{"brokerPubAddress", peers.addresses.publish},
                                           {"brokerSubAddress", peers.addresses.subscribe}}
                                .dump());
        auto endpoint = std::make_unique<data::datasources::BusDatasource>(
            config, [this, registration](data::datasources::BusDatasource& datasource) {
                registration(datasource);
                registered = true;
            });
        registry::installBusDatasource(std::move(endpoint));
        ASSERT_TRUE(bustest::eventually([this] { return registered.load(); }, kPatience));
    }

    ~HandlerBusRig() override {
        // The requests still running answer on the bus.
        if (auto* executor = getExecutor())
            executor->close();
        registry::installBusDatasource(nullptr);
        registry::installAssetRepository(nullptr);
        registry::installResourceRepository(nullptr);
        registry::installAssetsCache(nullptr);
        registry::installResourcesCache(nullptr);
        registry::installExecutor(nullptr);
    }

    // The agent's messages about the request once there are as many as expected: its events in the
    // order they were sent, then its replies and errors. Each channel has a socket of its own at the
    // receiver, so only the order within a channel is kept on the way.
    std::vector<bus::Message> answersTo(const std::string& requestId, std::size_t expected) {
        const auto about = [&] {
            return peers.probe.received.matching([&](const bus::Message& message) {
                return message.payload.value("id", "") == requestId &&
                       message.payload.value("sourceType", "") == "CDSAgent";
            });
        };
        bustest::eventually([&] { return about().size() >= expected; }, kPatience);
        // A little longer, so that a message beyond the expected ones is seen too.
        std::this_thread::sleep_for(50ms);
        auto messages = about();
        std::stable_partition(messages.begin(), messages.end(), [](const bus::Message& message) {
            return message.header.channel == bus::toNumber(bus::Channel::Events);
        });
        return messages;
    }

    static std::vector<std::string> typesOf(const std::vector<bus::Message>& messages) {
        std::vector<std::string> types;
        for (const auto& message : messages) {
            types.push_back(message.payload.value("type", "") +
                            (message.header.channel == bus::toNumber(bus::Channel::Errors) ? " error" : ""));
        }
        return types;
    }

    std::vector<AssetType> requestedTypes() {
        std::vector<AssetType> types;
        for (const auto& asset : downloads->requested())
            types.push_back(asset.type);
        std::sort(types.begin(), types.end());
        return types;
    }

    testrig::StandInPeers peers;
    std::atomic<bool> registered{false};
    MemoryResourcesCache* resources = nullptr;
    MemoryAssetsCache* assets = nullptr;
    ServingAssetRepository* downloads = nullptr;
};

}  // namespace kestrane::cdsa::testing
