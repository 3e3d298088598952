// Importing media: a 60-second 48 kHz stereo WAV to Ogg Vorbis at quality 0.5 beside oggenc -q 5 on the same
// file, and a 1920x1280 picture to the 144x144 WebP icon beside cwebp resizing it to 144 wide, alternating in
// the same run; each tool's time includes its process start. Reported as medians and their ratio.
#include "QtTestLoop.hpp"
#include "SampleMedian.hpp"
#include "kestrane/services/media/AudioFileConverter.hpp"
#include "kestrane/services/media/ImageFileConverter.hpp"
#include "kestrane/testing/ChildProcess.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>

namespace kestrane {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double timeTool(const std::vector<std::string>& arguments) {
    const auto start = Clock::now();
    return testing::ChildProcess::run(arguments) == 0 ? secondsSince(start) : -1.0;
}

void WavToOggVorbis(benchmark::State& state) {
    kittest::qtApplication();
    ScratchFolder folder;
    const auto input = folder.path() / "minute.wav";
    if (testing::ChildProcess::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", input.string(), "synth", "60",
                                    "pinknoise", "sine", "220-3520", "remix", "1v0.4,2v0.4", "1v0.4,2v0.6"}) != 0) {
        state.SkipWithError("sox could not make the source");
        return;
    }
    std::vector<double> ours;
    std::vector<double> peer;
    for (auto _ : state) {
        const auto start = Clock::now();
        AudioFileConverter converter;
        bool finished = false;
        QObject::connect(&converter, &IAudioFileConverter::conversionFinished, &converter,
                         [&](const IAudioFileConverter::ConversionInfo& info) {
                             finished = info.result == IAudioFileConverter::ConversionResult::noError;
                         });
        converter.convert(input, folder.path() / "ours.ogg");
        if (!kittest::processEventsUntil([&] { return finished; }, std::chrono::minutes(5))) {
            state.SkipWithError("the conversion failed");
            return;
        }
        ours.push_back(secondsSince(start));
        const double tool = timeTool({"oggenc", "-Q", "-q", "5", "-o", (folder.path() / "peer.ogg").string(), input.string()});
        if (tool < 0) {
            state.SkipWithError("oggenc failed");
            return;
        }
        peer.push_back(tool);
    }
    benchmarks::reportAgainstPeer(state, "ours", ours, "oggenc", peer);
}

void PictureToWebpIcon(benchmark::State& state) {
    kittest::qtApplication();
    ScratchFolder folder;
    const auto input = folder.path() / "picture.png";
    QImage picture(1920, 1280, QImage::Format_ARGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 1920, 1280);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(picture.rect(), gradient);
    painter.end();
    picture.save(QString::fromStdString(input.string()));
    ImageFileConverter converter;
    std::vector<double> ours;
    std::vector<double> peer;
    for (auto _ : state) {
        const auto start = Clock::now();
        converter.convertToIcon(input, folder.path() / "ours.webp");
        ours.push_back(secondsSince(start));
        const double tool = timeTool({"cwebp", "-quiet", "-resize", "144", "0", input.string(), "-o",
                                      (folder.path() / "peer.webp").string()});
        if (tool < 0) {
            state.SkipWithError("cwebp failed");
            return;
        }
        peer.push_back(tool);
    }
    benchmarks::reportAgainstPeer(state, "ours", ours, "cwebp", peer);
}

BENCHMARK(WavToOggVorbis)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(PictureToWebpIcon)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane
