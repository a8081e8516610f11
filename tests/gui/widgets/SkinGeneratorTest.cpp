#include "SkinCatalog.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// The committed images are the generator's output: a change to the artwork's code
// that was not redrawn into launcher/resources/images shows up here.
TEST(SkinGenerator, CommittedImagesAreTheGeneratorsOutput) {
    const std::vector<SkinImage> catalog = skinCatalog();
    EXPECT_EQ(catalog.size(), 32u);
    for (const SkinImage& image : catalog) {
        SCOPED_TRACE(image.fileName.toStdString());
        const QImage committed(QStringLiteral(":/images/") + image.fileName);
        ASSERT_FALSE(committed.isNull());
        const QImage drawn = renderSkinImage(image);
        EXPECT_EQ(drawn.size(), committed.size());
        EXPECT_EQ(drawn.hasAlphaChannel(), committed.hasAlphaChannel());
        EXPECT_TRUE(drawn.convertToFormat(QImage::Format_ARGB32) ==
                    committed.convertToFormat(QImage::Format_ARGB32))
            << "redraw the skin: build the target kelo_skin_images";
    }
}

} // namespace
