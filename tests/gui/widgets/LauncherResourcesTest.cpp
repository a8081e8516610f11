/*
 * Checks the launcher's compiled-in resources. Each skin image in the table must exist with its
 * listed pixel size and with or without an alpha channel, read both from its PNG header bytes and
 * by loading it as a pixmap. The images folder must hold exactly the listed files, no more and no
 * fewer. The translation folder must hold only the English file, which has to load and carry no
 * messages.
 */
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTranslator>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// One skin image: its resource path, its pixel size, and whether its PNG stores RGBA rather than
// RGB.
struct Image {
    const char* path;
    int width;
    int height;
    bool alpha;
};

// The table drives both the per-image test and the exact-listing test, so a new image needs a row
// here or the listing test fails.
const Image images[] = {
    {":/images/btn.png", 69, 21, true},
    {":/images/btn_hover.png", 69, 21, true},
    {":/images/btn_pressed.png", 69, 21, true},
    {":/images/btnClose.png", 43, 18, true},
    {":/images/btnClose_hover.png", 43, 18, true},
    {":/images/btnClose_pressed.png", 43, 18, true},
    {":/images/btnMax.png", 25, 18, false},
    {":/images/btnMax_hover.png", 25, 18, false},
    {":/images/btnMax_pressed.png", 25, 18, false},
    {":/images/btnMin.png", 25, 18, true},
    {":/images/btnMin_hover.png", 25, 18, true},
    {":/images/btnMin_pressed.png", 25, 18, true},
    {":/images/btnOnlyClose.png", 43, 18, true},
    {":/images/btnOnlyClose_hover.png", 43, 18, true},
    {":/images/btnOnlyClose_pressed.png", 43, 18, true},
    {":/images/btnRestore.png", 25, 18, false},
    {":/images/btnRestore_hover.png", 25, 18, false},
    {":/images/btnRestore_pressed.png", 25, 18, false},
    {":/images/content_border.png", 346, 112, false},
    {":/images/critical.png", 65, 65, true},
    {":/images/DlgBG.png", 457, 301, true},
    {":/images/LeftLogo.png", 187, 193, false},
    {":/images/msgBoxIcon.png", 16, 16, true},
    {":/images/QMsgBox_bg.png", 317, 126, false},
    {":/images/top.png", 1, 28, false},
    {":/images/top_pressed.png", 1, 28, false},
    {":/images/topLeft.png", 158, 28, false},
    {":/images/topLeft_pressed.png", 158, 28, false},
    {":/images/topRight.png", 158, 28, false},
    {":/images/topRight_pressed.png", 158, 28, false},
    {":/images/Kelo18x18.png", 18, 18, true},
    {":/images/widgetBottomBG.png", 24, 32, false},
};

class SkinImage : public ::testing::TestWithParam<Image> {};

// Reads the PNG header itself: the pixel size, 8 bits per channel, and RGBA (colour
// type 6) or RGB (colour type 2) as the image's kind requires.
TEST_P(SkinImage, HasItsSizeAndAlphaKind) {
    const Image& image = GetParam();
    QFile file(QString::fromLatin1(image.path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Per the PNG format: an 8-byte signature, a 4-byte chunk length, the 4-byte chunk type, then
    // width at 16, height at 20, bit depth at 24 and colour type at 25.
    const QByteArray header = file.read(26);
    ASSERT_EQ(header.size(), 26);
    EXPECT_EQ(header.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(header.mid(12, 4), QByteArray("IHDR"));
    // PNG stores width and height big-endian, so they are converted before comparison.
    EXPECT_EQ(qFromBigEndian<quint32>(header.constData() + 16), quint32(image.width));
    EXPECT_EQ(qFromBigEndian<quint32>(header.constData() + 20), quint32(image.height));
    EXPECT_EQ(int(header.at(24)), 8) << "bits per channel";
    EXPECT_EQ(int(header.at(25)), image.alpha ? 6 : 2) << "colour type";

    const QPixmap pixmap(QString::fromLatin1(image.path));
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(image.width, image.height));
}

INSTANTIATE_TEST_SUITE_P(LauncherResources, SkinImage, ::testing::ValuesIn(images));

TEST(LauncherResources, HoldExactlyTheSkinImages) {
    QStringList expected;
    for (const Image& image : images) {
        // Strips the folder prefix so names compare directly with what entryList returns.
        expected << QString::fromLatin1(image.path).mid(int(qstrlen(":/images/")));
    }
    expected.sort();
    // Both lists are sorted, so directory order cannot cause a mismatch.
    QStringList actual = QDir(QStringLiteral(":/images")).entryList(QDir::Files);
    actual.sort();
    EXPECT_EQ(actual, expected);
}

// The English file must be a loadable translation yet contain no messages, and it must be the only
// file in its folder.
TEST(LauncherResources, EnglishTranslationIsValidAndEmpty) {
    const QString path = QStringLiteral(":/translation/StartKelo_en.qm");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 16);

    QTranslator translator;
    ASSERT_TRUE(translator.load(path));
    EXPECT_TRUE(translator.isEmpty());
    EXPECT_EQ(QDir(QStringLiteral(":/translation")).entryList(QDir::Files),
              QStringList{QStringLiteral("StartKelo_en.qm")});
}

} // namespace
