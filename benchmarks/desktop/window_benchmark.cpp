// The main window on a private display, with the web engine already started (warm, as after the splash):
// from creating the window to its start page loaded and the window shown, and the resident memory of the
// program and of its web renderer once the page is up and idle.
#include "SampleMedian.hpp"
#include "WebEngineProcess.hpp"

#include "kestrane/webview/MainWindow.hpp"

#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace kestrane {
namespace {

using Clock = std::chrono::steady_clock;

webtest::WebEngineProcess& process() {
    static webtest::WebEngineProcess instance;
    return instance;
}

MainWindowSettings windowSettings() {
    const auto& home = process().home();
    MainWindowSettings settings;
    settings.port = 1;  // no bridge: the page only tries to connect
    settings.browserCache = QString::fromStdString(home.file("browserCache"));
    settings.browserPersistentStorage = QString::fromStdString(home.file("browserCache/persistent"));
    settings.imageFolders = {QString::fromStdString(home.file("userCache")), QString::fromStdString(home.file("cache"))};
    return settings;
}

// Creates, loads and shows one window; the seconds it took, or a negative value when it did not come up.
double showOneWindow(std::unique_ptr<MainWindow>& window) {
    const auto start = Clock::now();
    window = std::make_unique<MainWindow>(windowSettings());
    bool loaded = false;
    QObject::connect(window.get(), &MainWindow::frontendLoaded, [&] {
        loaded = true;
        window->show();
    });
    window->loadFrontend();
    if (!webtest::processEventsUntil([&] { return loaded && window->windowHandle()->isExposed(); }))
        return -1.0;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident set sizes in bytes, of a process and of its children (the web engine's renderer and helpers).
std::size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

std::size_t childrenResidentBytes(pid_t parent) {
    std::size_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            total += residentBytes(static_cast<pid_t>(std::stoi(name))) + childrenResidentBytes(std::stoi(name));
    }
    return total;
}

void BM_MainWindowShown(benchmark::State& state) {
    std::unique_ptr<MainWindow> warmUp;
    if (showOneWindow(warmUp) < 0) {
        state.SkipWithError("the window did not come up");
        return;
    }
    warmUp.reset();
    std::vector<double> samples;
    for (auto _ : state) {
        std::unique_ptr<MainWindow> window;
        const double seconds = showOneWindow(window);
        if (seconds < 0) {
            state.SkipWithError("the window did not come up");
            return;
        }
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
        state.PauseTiming();
        window.reset();
        webtest::processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
        state.ResumeTiming();
    }
    state.counters["shown_median_ms"] = benchmarks::median(samples) * 1e3;
}
BENCHMARK(BM_MainWindowShown)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_ResidentMemoryIdle(benchmark::State& state) {
    std::unique_ptr<MainWindow> window;
    if (showOneWindow(window) < 0) {
        state.SkipWithError("the window did not come up");
        return;
    }
    // Idle: the page has loaded and drawn; let the renderer settle.
    webtest::processEventsUntil([] { return false; }, std::chrono::seconds(2));
    for (auto _ : state)
        benchmark::DoNotOptimize(window.get());
    state.counters["program_MiB"] = static_cast<double>(residentBytes(::getpid())) / (1024.0 * 1024.0);
    state.counters["web_engine_children_MiB"] = static_cast<double>(childrenResidentBytes(::getpid())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ResidentMemoryIdle)->Iterations(1);

}  // namespace
}  // namespace kestrane
