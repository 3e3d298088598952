#pragma once

#include "MediaFixtures.hpp"
#include "QtTestLoop.hpp"
#include "kestrane/json/Json.hpp"
#include "kestrane/services/actions/IAppActionHandler.hpp"
#include "kestrane/services/busclient/IBusService.hpp"
#include "kestrane/services/dialogs/FileDialogService.hpp"
#include "kestrane/services/media/ImageFileConverter.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <QImage>
#include <QImageReader>

#include <deque>
#include <regex>
#include <utility>
#include <vector>

namespace kestrane::customtest {

// The bus service as the import services meet it: what goes to the agents and to the front end is kept.
class RecordingBusService : public IBusService {
    Q_OBJECT
public:
    bool isKeyBindsEnabled() const override { return false; }
    bool sendMessage(nlohmann::json payload, std::uint32_t channel) override {
        toAgents.emplace_back(std::move(payload), channel);
        return true;
    }
    std::vector<std::pair<nlohmann::json, std::uint32_t>> toAgents;
    std::vector<rendeval::Message> toFrontEnd;

public slots:
    void onSendToRendeval(kestrane::rendeval::Message msg) override { toFrontEnd.push_back(std::move(msg)); }
};

// The action handler as the services meet it: the test raises its signals.
class RaisingActions : public IAppActionHandler {
    Q_OBJECT
public:
    void processMessage(const std::string&, const nlohmann::json&) override {}
};

// The user at the open-file dialog: each dialog takes the next answer (the empty text cancels) and keeps
// what it was shown.
class ScriptedDialog : public IFileDialog {
public:
    struct Shown {
        QString caption, filter;
    };
    ScriptedDialog(std::deque<QString>& answers, std::vector<Shown>& shown) : answers_(answers), shown_(shown) {}
    QString showOpenDialog(const QString& caption, const QString&, const QString& filter) override {
        shown_.push_back({caption, filter});
        if (answers_.empty())
            return {};
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

private:
    std::deque<QString>& answers_;
    std::vector<Shown>& shown_;
};

// Everything an import service is built with, real but for the bus, the action handler and the user.
struct ImportRig {
    ImportRig() { kittest::qtApplication(); }

    void choose(const std::filesystem::path& file) { answers.push_back(QString::fromStdString(file.string())); }
    void cancel() { answers.push_back(QString()); }
    std::filesystem::path file(const std::string& name) const { return scratch.path() / name; }

    // A picture of `width` x `height` saved as PNG.
    std::filesystem::path picture(const std::string& name, int width, int height) const {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        image.save(QString::fromStdString(file(name).string()));
        return file(name);
    }

    // Chooses two pictures and asks for an image twice; the front end's two replies.
    std::vector<nlohmann::json> convertTwoPictures(void (IAppActionHandler::*request)()) {
        choose(picture("wide.png", 300, 200));
        choose(picture("tall.png", 100, 400));
        (actions.*request)();
        (actions.*request)();
        return frontEndPayloads();
    }

    std::vector<nlohmann::json> frontEndPayloads() const {
        std::vector<nlohmann::json> payloads;
        for (const auto& message : bus.toFrontEnd) {
            EXPECT_EQ(message.kind, rendeval::MessageKind::AppMessage);
            payloads.push_back(message.payload);
        }
        return payloads;
    }

    ScratchFolder scratch;
    std::filesystem::path userCache = scratch.path() / "data" / "userCache";
    std::filesystem::path cache = scratch.path() / "data" / "cache";
    RecordingBusService bus;
    RaisingActions actions;
    std::deque<QString> answers;
    std::vector<ScriptedDialog::Shown> shown;
    FileDialogService dialogs{std::make_unique<ScriptedDialog>(answers, shown)};
    ImageFileConverter images;
};

// A new temporary name: `prefix`, a lower-case UUID, then `suffix`.
inline bool isTemporaryName(const std::string& name, const std::string& prefix, const std::string& suffix = "") {
    static const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
    return std::regex_match(name, std::regex(prefix + uuid + std::regex_replace(suffix, std::regex("\\."), "\\.")));
}

// The file is a WebP picture of `size`.
inline void expectWebp(const std::filesystem::path& file, QSize size) {
    QImageReader reader(QString::fromStdString(file.string()));
    EXPECT_EQ(reader.format(), "webp") << file;
    EXPECT_EQ(reader.size(), size) << file;
}

}  // namespace kestrane::customtest
