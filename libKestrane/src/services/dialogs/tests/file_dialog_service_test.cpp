#include "kestrane/services/dialogs/FileDialogService.hpp"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <vector>

namespace kestrane {
namespace {

// The dialog as a user answers it: each call takes the next answer and keeps what it was shown.
class AnsweringDialog : public IFileDialog {
public:
    struct Shown {
        QString caption, directory, filter;
    };
    explicit AnsweringDialog(std::vector<QString> answers, std::vector<Shown>& shown)
        : answers_(std::move(answers)), shown_(shown) {}
    QString showOpenDialog(const QString& caption, const QString& directory, const QString& filter) override {
        shown_.push_back({caption, directory, filter});
        return answers_.at(shown_.size() - 1);
    }

private:
    std::vector<QString> answers_;
    std::vector<Shown>& shown_;
};

// One test: the first-dialog flag belongs to the process.
TEST(FileDialogService, FirstDialogOpensInDownloadsAndAnswersComeBackAsPaths) {
    int argc = 1;
    char name[] = "dialog-test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::vector<AnsweringDialog::Shown> shown;
    const QString unicode = QString::fromUtf8("/home/ü/Klänge/ほし.wav");
    FileDialogService service(std::make_unique<AnsweringDialog>(
        std::vector<QString>{QStringLiteral("/home/user/a.wav"), QString(), unicode}, shown));

    EXPECT_EQ(service.selectFile("Add Sound", "Supported audio files (*.wav *.flac *.mp3 *.ogg)"),
              std::filesystem::path("/home/user/a.wav"));
    EXPECT_EQ(service.selectFile("", ""), std::filesystem::path());
    EXPECT_EQ(service.selectFile("Select an image file", "Supported image files (*.jpg *.png *.webp *.gif)"),
              std::filesystem::path(u8"/home/ü/Klänge/ほし.wav"));

    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].directory, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    EXPECT_FALSE(shown[0].directory.isEmpty());
    EXPECT_EQ(shown[0].caption, "Add Sound");
    EXPECT_EQ(shown[0].filter, "Supported audio files (*.wav *.flac *.mp3 *.ogg)");
    EXPECT_TRUE(shown[1].directory.isEmpty());
    EXPECT_TRUE(shown[1].caption.isEmpty());
    EXPECT_EQ(shown[1].filter, "All Files (*.*)");
    EXPECT_TRUE(shown[2].directory.isEmpty());
}

}  // namespace
}  // namespace kestrane
