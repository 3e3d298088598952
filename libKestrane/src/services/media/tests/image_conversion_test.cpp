/*
 * Checks both forms of ImageFileConverter, convertToIcon and convert with a size, by their
 * exceptions and by the pixels of the WebP files they write. The conversions run synchronously, so
 * a test reads the output or catches the exception straight after the call. Source pictures are
 * drawn red on the left and blue on the right, and a few sampled pixels then show where padding or
 * cropping took place. The fixture makes sure that the one QGuiApplication exists before a test
 * body runs.
 */
#include "MediaFixtures.hpp"
#include "kestrane/services/errors/BaseException.hpp"
#include "kestrane/services/media/ImageFileConverter.hpp"
#include "kestrane/testing/ScratchFolder.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace kestrane {
namespace image_conversion_test {

using except::ImageFileConversionException;

QGuiApplication& guiApplication() {
    // QGuiApplication keeps references to argc and argv, so both must live as long as the
    // application does; hence the statics.
    static int argc = 1;
    static char name[] = "image-test";
    static char* argv[] = {name, nullptr};
    // Must be set before the application is constructed, because the platform plugin is chosen
    // there. The offscreen plugin lets the tests run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(argc, argv);
    return application;
}

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A picture whose left half is red and right half blue, so that crops and offsets show.
std::filesystem::path halves(const std::filesystem::path& file, int width, int height,
                             QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, format);
    image.fill(Qt::red);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved. With an odd width the blue part takes the extra column: a width of 5 gives 2
    // red and 3 blue.
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    EXPECT_TRUE(image.save(qtPath(file)));
    return file;
}

QImage readWebp(const std::filesystem::path& file) {
    QImageReader reader(qtPath(file));
    EXPECT_EQ(reader.format(), "webp");
    // A failed read gives a null image of size 0 x 0, so callers assert the size before they look
    // at pixels.
    return reader.read();
}

// Compares colours with a tolerance of 24 per channel, since lossy coding shifts them: for an
// expected 255, 231 passes and 230 does not. For an expected alpha of 0 only the alpha is
// compared.
bool near(QRgb actual, QColor expected) {
    const auto close = [](int a, int b) { return std::abs(a - b) <= 24; };
    // The lossy encoder is free to change the colour of transparent pixels.
    if (expected.alpha() == 0)
        return close(qAlpha(actual), 0);
    return close(qRed(actual), expected.red()) && close(qGreen(actual), expected.green()) &&
           close(qBlue(actual), expected.blue()) && close(qAlpha(actual), expected.alpha());
}

class ImageConversion : public ::testing::Test {
protected:
    void SetUp() override { guiApplication(); }
    std::filesystem::path file(const std::string& name) const { return folder.path() / name; }

    ScratchFolder folder;
    ImageFileConverter converter;
};

// The order of the checks is part of the contract: the first row has both an empty output and a
// missing input, and the output must be the one named. Extensions are compared with case, so
// ".WEBP" is refused.
TEST_F(ImageConversion, RefusalsNameTheirCauseInTableOrder) {
    const auto picture = halves(file("picture.png"), 40, 30);
    mediatest::writeText(file("text.png"), "no picture in here\n");
    std::filesystem::create_directories(file("folder.png"));
    // Only the width passes the limit of 8192, so a check that looked at the height or the area
    // alone would let it through.
    QImage(9000, 4, QImage::Format_RGB32).save(qtPath(file("wide.png")));
    // Qt's own error text is fetched at run time, so the expected message follows the Qt in use.
    // The read has to come first, as errorString describes the last error.
    const auto readerError = [&] {
        QImageReader reader(qtPath(file("text.png")));
        reader.read();
        return reader.errorString().toStdString();
    }();
    const struct {
        const char* name;
        std::filesystem::path input;
        std::filesystem::path output;
        std::string message;
    } cases[] = {
        {"empty output, missing input", file("missing.png"), {}, "Output file not set."},
        {"capital extension", picture, file("out.WEBP"), "Output file extension has to be '.webp' while it is '.WEBP'"},
        {"no extension", picture, file("out"), "Output file extension has to be '.webp' while it is ''"},
        {"missing input", file("missing.png"), file("out.webp"),
         "Input file not found: '" + file("missing.png").generic_string() + "'"},
        {"text named png", file("text.png"), file("out.webp"), "Error while reading input file: '" + readerError + "'"},
        {"a folder", file("folder.png"), file("out.webp"), "Error while reading input file: 'not a regular file'"},
        {"beyond the side limit", file("wide.png"), file("out.webp"),
         "Error while reading input file: '9000x4 pixels, beyond the limit of 8192 on a side'"},
        {"save into a missing folder", picture, folder.path() / "absent" / "out.webp",
         "Unable to save the converted image: [" + (folder.path() / "absent" / "out.webp").generic_string() + "]"},
    };
    // Wraps both forms in one signature, so that each of the eight cases runs through both, 16
    // runs in all, and the forms must refuse alike.
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&, const std::filesystem::path&)>>>
        forms = {
            {"icon", [&](const auto& in, const auto& out) { converter.convertToIcon(in, out); }},
            {"sized", [&](const auto& in, const auto& out) { converter.convert(in, out, QSize(244, 153)); }},
        };
    for (const auto& [formName, form] : forms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(formName) + ": " + c.name);
            try {
                form(c.input, c.output);
                ADD_FAILURE() << "no exception";
            } catch (const ImageFileConversionException& error) {
                EXPECT_EQ(error.code(), except::ErrorCode::ImageFileConversion);
                EXPECT_EQ(std::string(error.what()), "ImageFileConversion:" + c.message);
            }
            EXPECT_FALSE(std::filesystem::exists(file("out.webp")));
        }
    }
}

// The icon keeps the whole picture and pads with transparent rows; the sized form fills and crops.
TEST_F(ImageConversion, IconPadsWhileTheSizedFormCrops) {
    // 300 x 200 scaled by 0.48 is 144 x 96, which leaves 48 rows: 24 above (0 to 23) and 24 below
    // (120 to 143). The samples at rows 10 and 133 fall inside them.
    const auto landscape = halves(file("landscape.png"), 300, 200);
    converter.convertToIcon(landscape, file("icon.webp"));
    const QImage icon = readWebp(file("icon.webp"));
    ASSERT_EQ(icon.size(), QSize(144, 144));
    EXPECT_TRUE(near(icon.pixel(72, 10), QColor(0, 0, 0, 0)));   // 24 padding rows above
    EXPECT_TRUE(near(icon.pixel(72, 133), QColor(0, 0, 0, 0)));  // and below
    EXPECT_TRUE(near(icon.pixel(10, 72), Qt::red));
    EXPECT_TRUE(near(icon.pixel(133, 72), Qt::blue));

    // To fill the square the same picture is scaled by 0.72 to 216 x 144, so 72 columns have to be
    // cut. Red and blue must both still show at the edges.
    converter.convert(landscape, file("square.webp"), QSize(144, 144));
    const QImage square = readWebp(file("square.webp"));
    ASSERT_EQ(square.size(), QSize(144, 144));
    EXPECT_TRUE(near(square.pixel(2, 2), Qt::red));  // no padding: the crop fills the square
    EXPECT_TRUE(near(square.pixel(2, 141), Qt::red));
    EXPECT_TRUE(near(square.pixel(141, 141), Qt::blue));
}

TEST_F(ImageConversion, CoverSizeFillsOrLeavesSideStripsByAspect) {
    // 200 x 200 grows to 244 x 244 to cover the width, and 91 rows are cropped to reach 153.
    // Opposite corners must therefore hold picture colours, not padding.
    converter.convert(halves(file("square.png"), 200, 200), file("cover-square.webp"), QSize(244, 153));
    const QImage filled = readWebp(file("cover-square.webp"));
    ASSERT_EQ(filled.size(), QSize(244, 153));
    EXPECT_TRUE(near(filled.pixel(1, 1), Qt::red));
    EXPECT_TRUE(near(filled.pixel(242, 151), Qt::blue));

    // 300 x 200 scaled to 230 x 153 and drawn at x = 7: zero strips on both sides.
    converter.convert(halves(file("landscape.png"), 300, 200), file("cover-wide.webp"), QSize(244, 153));
    // The picture covers columns 7 to 236. Columns 2 and 241 lie in the strips, while 12 and 231
    // lie just inside the picture.
    const QImage strips = readWebp(file("cover-wide.webp"));
    ASSERT_EQ(strips.size(), QSize(244, 153));
    EXPECT_TRUE(near(strips.pixel(2, 76), QColor(0, 0, 0, 0)));
    EXPECT_TRUE(near(strips.pixel(241, 76), QColor(0, 0, 0, 0)));
    EXPECT_TRUE(near(strips.pixel(12, 76), Qt::red));
    EXPECT_TRUE(near(strips.pixel(231, 76), Qt::blue));
}

// Palette pictures and opaque ones convert like any other; a new picture replaces an earlier file.
TEST_F(ImageConversion, PaletteAndOpaquePicturesConvertAndReplaceTheEarlierFile) {
    QImage palette = QImage(64, 32, QImage::Format_ARGB32);
    palette.fill(Qt::green);
    ASSERT_TRUE(palette.convertToFormat(QImage::Format_Indexed8).save(qtPath(file("palette.png"))));
    const auto opaque = halves(file("opaque.jpg"), 50, 80, QImage::Format_RGB32);
    for (const auto& input : {file("palette.png"), opaque}) {
        SCOPED_TRACE(input.filename().string());
        // Written anew for each input. If the converter left this text in place, the format check
        // in readWebp would fail.
        mediatest::writeText(file("out.webp"), "an earlier file");
        converter.convertToIcon(input, file("out.webp"));
        EXPECT_EQ(readWebp(file("out.webp")).size(), QSize(144, 144));
        // Writes over the icon made just before; the change from 144 x 144 to 244 x 153 shows that
        // the file was replaced.
        converter.convert(input, file("out.webp"), QSize(244, 153));
        EXPECT_EQ(readWebp(file("out.webp")).size(), QSize(244, 153));
    }
}

TEST(ImageConverterDefaults, DefaultSizeIsTheIconSize) { EXPECT_EQ(ImageFileConverter().defaultSize(), QSize(144, 144)); }

}  // namespace image_conversion_test
}  // namespace kestrane
