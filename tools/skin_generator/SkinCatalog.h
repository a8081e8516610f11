#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

//! One image of the launcher's skin.
struct SkinImage {
    QString fileName;                            //!< name inside the images folder
    QSize size;                                  //!< exact pixel size
    bool alpha;                                  //!< stored with an alpha channel
    std::function<void(QPainter&, QSize)> paint; //!< draws the artwork
};

//! Every image the launcher's resources hold, in a fixed order.
std::vector<SkinImage> skinCatalog();

//! Draws `image`: RGBA on transparency when it has alpha, opaque RGB otherwise.
QImage renderSkinImage(const SkinImage& image);
