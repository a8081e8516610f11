#pragma once

#include <QPixmap>
#include <QProxyStyle>
#include <QString>

// A style over the built-in "Windows" style that draws scroll bars from skin
// images, gives top-level windows a light grey background and fixes a few sizes
// of push buttons, radio buttons and sliders.
class CustomStyle : public QProxyStyle {
public:
    //! The skin images are read from imageFolder (the launcher's resource
    //! collection unless a caller names another folder).
    explicit CustomStyle(const QString& imageFolder = QStringLiteral(":/images"));

    void polish(QWidget* widget) override;
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

private:
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                       const QWidget* widget) const;
    //! The skin image "tvTopChannel_SCB_<name>.png"; null when it cannot be read.
    QPixmap skinImage(const QString& name) const;
    //! The image at path from the application's pixmap cache. Only images that
    //! loaded are cached, so a missing one is looked for again next time.
    static QPixmap cachedPixmap(const QString& path);

    QString imageFolder;
};
