#include "SkinCatalog.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The largest difference of one channel between two images of the same size.
int largestChannelDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// The committed images are the generator's output: a change to the artwork's code
// that was not redrawn into launcher/resources/images shows up here. Qt's raster engine
// rounds some antialiased pixels one step apart on processors with other vector units
// (seen between AVX2 and AVX-512 machines), so one step is allowed.
TEST(SkinGenerator, CommittedImagesAreTheGeneratorsOutput) {
    const std::vector<SkinImage> catalog = skinCatalog();
    EXPECT_EQ(catalog.size(), 32u);
    for (const SkinImage& image : catalog) {
        SCOPED_TRACE(image.fileName.toStdString());
        const QImage committed(QStringLiteral(":/images/") + image.fileName);
        ASSERT_FALSE(committed.isNull());
        const QImage drawn = renderSkinImage(image);
        ASSERT_EQ(drawn.size(), committed.size());
        EXPECT_EQ(drawn.hasAlphaChannel(), committed.hasAlphaChannel());
        EXPECT_LE(largestChannelDifference(drawn.convertToFormat(QImage::Format_ARGB32),
                                           committed.convertToFormat(QImage::Format_ARGB32)),
                  1)
            << "redraw the skin: build the target kelo_skin_images";
    }
}

} // namespace
