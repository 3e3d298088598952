#pragma once

#include "kestrane/ai/AiNodeHealthMonitor.hpp"
#include "kestrane/ai/AiNodeSettings.hpp"
#include "kestrane/ai/IgnoredInputCheck.hpp"
#include "kestrane/ai/ModelDescriptorBox.hpp"
#include "kestrane/core/EngineLog.hpp"
#include "kestrane/dsp/SampleSanitizer.hpp"
#include "kestrane/graph/FAudioNode.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace kestrane::core::nodes {

// The graph node that owns an AI processor: it feeds the processor the node's mono blocks, puts its output
// back (silence while there is none), watches the node's health and maps graph parameters onto the
// processor's (id 200 + p). A new model descriptor is built on the node's own loading thread, never on
// the thread that set it (the audio thread, in a running graph); the audio thread switches to the new
// processor at its next block and hands the old one back to that thread to be stopped and destroyed.
template <class TProcessor, class TSettings = ai::AiNodeSettings>
class VAudioNodeAiBase : public FAudioNode {
public:
    static constexpr int healthCheckerIntervalId = 2;
    static constexpr int modelDescriptorId = 3;
    static constexpr int unloadedPlaceholderId = 4;
    static constexpr int processorIdBase = 200;

    // The settings of every AI node; both are held outside Variables (by the health monitor and the
    // loader's descriptor box) and applied by the node.
    static constexpr Setting aiSettings[] = {
        freeNumberSetting(ai::healthCheckerIntervalAttribute, healthCheckerIntervalId, 2000.0f, "Report interval (ms)")
            .appliedByNode(),
        textSetting(ai::modelDescriptorAttribute, modelDescriptorId),
    };

    // Loads the settings' model here, on the creating thread; a failure propagates to the creator.
    VAudioNodeAiBase(std::int32_t sampleRate, TSettings settings)
        : FAudioNode(contextAt(sampleRate)),
          settings_(std::move(settings)),
          health_(sampleRate, static_cast<std::uint64_t>(aiSettings[0].defaultValue)),
          ignoredInput_(sampleRate),
          nanosecondsPerSample_(sampleRate > 0 ? 1.0e9 / sampleRate : 0.0) {
        registerSettings(aiSettings, {nullptr, nullptr});
        descriptor_.store(settings_.modelDescriptor);
        current_ = load(settings_).release();
        loader_ = std::thread([this] { loaderLoop(); });
    }

    ~VAudioNodeAiBase() override {
        stopping_.store(true, std::memory_order_release);
        wakeLoader();
        loader_.join();
        delete pending_.exchange(nullptr);
        delete retired_.exchange(nullptr);
        delete current_;
    }

    std::string_view getTypeName() const override { return "VAudioNodeAiBase"; }
    std::string_view getVersion() const override { return "1.0.1"; }
    bool hasChildren() const override { return false; }
    void setBlockSize(std::size_t) override {}

    void processMono(float* samples, std::size_t count) noexcept override {
        adoptPendingModel();
        TProcessor* processor = current_ != nullptr ? current_->processor.get() : nullptr;
        if (processor == nullptr || failed_) {
            return;
        }
        // Whatever arrives, nothing that is not a sane sample reaches the model's state.
        dsp::sanitizeSamples(samples, count, dsp::loudestSaneSample);
        for (std::size_t done = 0; done < count && !failed_;) {
            const std::size_t piece = std::min(count - done, input_.size());
            processPiece(*processor, samples + done, piece);
            done += piece;
        }
    }

    // The declared names, then the loaded model's parameters: those come with the model, so no table can
    // hold them.
    int getParameterId(std::string_view name) const override {
        if (const int id = FAudioNode::getParameterId(name); id != -1) {
            return id;
        }
        const TProcessor* processor = current_ != nullptr ? current_->processor.get() : nullptr;
        if (processor == nullptr) {
            core::EngineLog::queueWarning(
                "VAudioNodeAiBase<TProcessor>::getVariable => unloaded model, returning placeholder");
            return unloadedPlaceholderId;
        }
        const int id = processor->getParameterId(std::string(name).c_str());
        return id == -1 ? -1 : id + processorIdBase;
    }

    int setParameter(int id, float value) override {
        if (FAudioNode::setParameter(id, value) != -1) {
            return id;
        }
        if (id == healthCheckerIntervalId) {
            health_.setReportInterval(
                value > 0.0f && std::isfinite(value) ? static_cast<std::uint32_t>(std::min(value, 4.0e9f)) : 0);
        } else if (id == unloadedPlaceholderId) {
            core::EngineLog::queueWarning(
                "VAudioNodeAiBase<TProcessor>::setValue => unloaded model placeholder received, skipping value");
        } else if (id >= processorIdBase && current_ != nullptr && current_->processor) {
            // The processor ignores ids it did not hand out.
            current_->processor->setParameter(id - processorIdBase, value);
        }
        return id;
    }

    int setParameterString(int id, std::string_view text) override {
        if (id != modelDescriptorId) {
            return -1;
        }
        if (!descriptor_.holds(text)) {
            if (descriptor_.store(text)) {
                wakeLoader();
            } else {
                core::EngineLog::queueError(
                    "VAudioNodeAiBase::setParameterString => a model descriptor longer than 1024 bytes is refused");
            }
        }
        return modelDescriptorId;
    }

    // True while a model asked for has not been switched to yet (it is switched to at the next block).
    bool isModelLoadPending() const noexcept {
        return loadedRequests_.load(std::memory_order_acquire) != descriptor_.writes() ||
               pending_.load(std::memory_order_acquire) != nullptr;
    }
    const ai::AiNodeHealthMonitor& health() const noexcept { return health_; }
    // Blocks whose output the model got wrong (not finite, or beyond a sane level) and that passed through.
    std::uint64_t rejectedOutputs() const noexcept { return rejectedOutputs_.load(std::memory_order_relaxed); }
    TProcessor* processor() noexcept { return current_ != nullptr ? current_->processor.get() : nullptr; }

private:
    struct LoadedModel {
        std::unique_ptr<TProcessor> processor;  // none: no model
        float frameDuration = 0.0f;

        // The worker runs queued commands that call into the whole processor, so it ends before any part
        // of it is destroyed: the form's own destructor stops it only after the family's parts are gone.
        ~LoadedModel() {
            if (processor != nullptr) {
                processor->stop();
            }
        }
    };

    static NodeConstructorContext contextAt(std::int32_t sampleRate) {
        NodeConstructorContext context;
        context.sampleRate = static_cast<float>(sampleRate);
        return context;
    }

    // A block of at most input_.size() samples through the processor. Output that is not finite or louder
    // than a sane sample is a fault of the model, not a voice: the block passes through, the model's state
    // is cleared so that it can recover, and the fault is counted (and logged once per model).
    void processPiece(TProcessor& processor, float* samples, std::size_t count) noexcept {
        std::copy_n(samples, count, input_.begin());
        std::size_t delivered = 0;
        const std::int64_t started = TProcessor::runsInline ? ai::AiNodeHealthMonitor::steadyNanoseconds() : 0;
        bool failed = false;
        try {
            delivered = processor.process(samples, count);
            failed = processor.hasFailed();
        } catch (const std::exception&) {
            failed = true;
        }
        if (failed) {
            failModel(samples, count, "VAudioNodeAiBase::process => the model failed; passing audio through");
            return;
        }
        if (ignoredInput_.ignoresItsInput(input_.data(), delivered != 0 ? samples : nullptr, count)) {
            failModel(samples, count,
                      "VAudioNodeAiBase::process => the model's output goes beyond full scale while its input is "
                      "silent: the model has failed; passing audio through");
            return;
        }
        if (processor.hasInputOverrun()) {
            health_.recordOverrun();
        }
        if (delivered != 0) {
            if (!isSaneOutput(samples, count)) {
                rejectOutput(processor, samples, count);
            }
            if (!outputStarted_) {
                outputStarted_ = true;
                health_.start();
            }
            health_.recordOutput(delivered, processor.getProcessingTimeMicros() * 0.000001f, current_->frameDuration);
            if (TProcessor::runsInline && tookLongerThanItLasts(started, count)) {
                health_.recordLateBlock();
            }
        } else {
            std::fill_n(samples, count, 0.0f);
            if (outputStarted_) {
                TProcessor* target = &processor;
                processor.enqueueCommand([target, count] { target->onDropout(count); });
                health_.recordDropout();
            }
        }
        health_.tick();
    }

    // The processor stays out of the chain until a new model is loaded.
    void failModel(float* samples, std::size_t count, std::string_view line) noexcept {
        failed_ = true;
        core::EngineLog::queueError(line);
        std::copy_n(input_.begin(), count, samples);
    }

    bool tookLongerThanItLasts(std::int64_t started, std::size_t count) const noexcept {
        const auto took = static_cast<double>(ai::AiNodeHealthMonitor::steadyNanoseconds() - started);
        return took > nanosecondsPerSample_ * static_cast<double>(count);
    }

    static bool isSaneOutput(const float* samples, std::size_t count) noexcept {
        return std::all_of(samples, samples + count,
                           [](float sample) { return std::abs(sample) <= dsp::loudestSaneSample; });
    }

    void rejectOutput(TProcessor& processor, float* samples, std::size_t count) noexcept {
        std::copy_n(input_.begin(), count, samples);
        TProcessor* target = &processor;
        processor.enqueueCommand([target] { target->resetModel(); });
        rejectedOutputs_.fetch_add(1, std::memory_order_relaxed);
        if (!rejectionLogged_) {
            rejectionLogged_ = true;
            core::EngineLog::queueError(
                "VAudioNodeAiBase::process => the model's output is not finite or beyond 12 dB above full scale; "
                "passing audio through and resetting the model");
        }
    }

    // The processor of the settings' descriptor, started (none for an empty descriptor).
    static std::unique_ptr<LoadedModel> load(const TSettings& settings) {
        auto model = std::make_unique<LoadedModel>();
        if (settings.modelDescriptor.empty()) {
            return model;
        }
        model->processor = std::make_unique<TProcessor>(settings);
        const auto& context = model->processor->getMutableContext();
        model->frameDuration = static_cast<float>(context.hopSize()) / static_cast<float>(context.modelSampleRate());
        model->processor->start();
        return model;
    }

    // Audio thread: switches to a model the loader has built, once the loader has taken the previous one.
    void adoptPendingModel() noexcept {
        if (pending_.load(std::memory_order_acquire) == nullptr ||
            retired_.load(std::memory_order_acquire) != nullptr) {
            return;
        }
        LoadedModel* next = pending_.exchange(nullptr, std::memory_order_acq_rel);
        retired_.store(current_, std::memory_order_release);
        current_ = next;
        failed_ = false;
        rejectionLogged_ = false;
        ignoredInput_.restart();
        wakeLoader();
    }

    void wakeLoader() noexcept {
        wakeUps_.fetch_add(1, std::memory_order_release);
        wakeUps_.notify_one();
    }

    void loaderLoop() {
        std::string descriptor;
        while (!stopping_.load(std::memory_order_acquire)) {
            const std::uint32_t seen = wakeUps_.load(std::memory_order_acquire);
            delete retired_.exchange(nullptr, std::memory_order_acq_rel);
            const std::uint64_t request = descriptor_.read(descriptor);
            if (request != loadedRequests_.load(std::memory_order_relaxed)) {
                buildRequested(descriptor);
                loadedRequests_.store(request, std::memory_order_release);
                continue;
            }
            wakeUps_.wait(seen, std::memory_order_acquire);
        }
    }

    // Loader thread: every failure is reported here; the node keeps the processor it has.
    void buildRequested(const std::string& descriptor) noexcept {
        try {
            settings_.modelDescriptor = descriptor;
            std::unique_ptr<LoadedModel> model = load(settings_);
            delete pending_.exchange(model.release(), std::memory_order_acq_rel);  // a newer request wins
        } catch (const std::exception& failure) {
            core::EngineLog::error("VAudioNodeAiBase => could not load the model \"" + descriptor +
                                   "\": " + failure.what());
        }
    }

    TSettings settings_;  // the loader's once the node is built
    ai::AiNodeHealthMonitor health_;
    ai::IgnoredInputCheck ignoredInput_;  // the audio thread's
    double nanosecondsPerSample_;  // of the graph's rate: how long a block lasts
    bool outputStarted_ = false;
    bool failed_ = false;
    bool rejectionLogged_ = false;
    // The engine's blocks are at most this long; longer ones go through in pieces.
    std::array<float, 4096> input_{};  // the block as it came, for passing it through
    std::atomic<std::uint64_t> rejectedOutputs_{0};
    LoadedModel* current_ = nullptr;  // the audio thread's
    std::atomic<LoadedModel*> pending_{nullptr};
    std::atomic<LoadedModel*> retired_{nullptr};
    ai::ModelDescriptorBox descriptor_;
    std::atomic<std::uint64_t> loadedRequests_{1};
    std::atomic<std::uint32_t> wakeUps_{0};
    std::atomic<bool> stopping_{false};
    std::thread loader_;
};

}  // namespace kestrane::core::nodes
