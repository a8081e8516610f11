#pragma once

#include <QFont>
#include <QRect>

namespace kelo::crash {

//! Converts dialog units to pixels with a font's metrics: a horizontal unit is a quarter
//! of the font's average character width, a vertical unit an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseWidth, int baseHeight) : m_baseWidth(baseWidth), m_baseHeight(baseHeight) {}

    int baseWidth() const { return m_baseWidth; }
    int baseHeight() const { return m_baseHeight; }

    int toPixelsX(int units) const;
    int toPixelsY(int units) const;
    QRect toPixels(int x, int y, int width, int height) const;

    //! \return the font dialogs use for the template font \p face at \p points: the face
    //! when installed, else a sans-serif face that has Simplified Chinese.
    static QFont dialogFont(const QString& face, int points);

private:
    int m_baseWidth;
    int m_baseHeight;
};

} // namespace kelo::crash
