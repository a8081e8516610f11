/*
 * Turns dialog-template units into pixels from a font's measured metrics, and picks the font a
 * template names, falling back to a Simplified Chinese sans-serif face. The constructor measures
 * the font once; the conversion methods then only scale by the stored base width and height.
 */
#include "DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace kelo::crash {
namespace {

// Rounds a * b / c to the nearest integer, halves away from zero.
int scaleRounded(int a, int b, int c) {
    // The product is taken in 64 bits, so a large unit count times a base size cannot overflow int
    // before the division.
    const long long product = static_cast<long long>(a) * b;
    // Example: scaleRounded(7, 6, 4) is (42 + 2) / 4 = 11; for a product of -42 the half is
    // subtracted, (-42 - 2) / 4 = -11, so rounding is symmetric about zero.
    return static_cast<int>((product + (product >= 0 ? c / 2 : -c / 2)) / c);
}

} // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width over the Latin letters, rounded as dialog managers do.
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The run covers 52 letters, so letters / 26 is twice the average width; adding 1 and halving
    // rounds it: a 338-pixel run gives 13, then (13 + 1) / 2 = 7.
    m_baseWidth = (letters / 26 + 1) / 2;
    m_baseHeight = metrics.height();
}

int DialogUnits::toPixelsX(int units) const {
    // Four horizontal units per base width: with base width 7, 10 units give 70 / 4 = 17.5,
    // rounded to 18.
    return scaleRounded(units, m_baseWidth, 4);
}

int DialogUnits::toPixelsY(int units) const {
    // Eight vertical units per base height: with height 16, 12 units give 192 / 8 = 24.
    return scaleRounded(units, m_baseHeight, 8);
}

QRect DialogUnits::toPixels(int x, int y, int width, int height) const {
    return QRect(toPixelsX(x), toPixelsY(y), toPixelsX(width), toPixelsY(height));
}

QFont DialogUnits::dialogFont(const QString& face, int points) {
    QFont font;
    const QStringList installed = QFontDatabase::families();
    // Candidates are tried in order; when none is installed the font keeps its default family and
    // only its point size is set.
    for (const QString& candidate :
         {face, QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
          QStringLiteral("WenQuanYi Micro Hei")}) {
        if (installed.contains(candidate)) {
            font.setFamily(candidate);
            break;
        }
    }
    font.setPointSize(points);
    return font;
}

} // namespace kelo::crash
