#pragma once

#include <QColor>

// The launcher's colours, taken from its forms' style sheets, and the shades
// the artwork builds around them.
namespace skin {

inline const QColor border{0x1D, 0x96, 0xDF};    // window and frame borders
inline const QColor text{0x28, 0x99, 0xC5};      // body texts
inline const QColor titleText{0x16, 0x71, 0x9C}; // title text, caption glyphs
inline const QColor buttonText{0x23, 0x55, 0x75};
inline const QColor white{0xFF, 0xFF, 0xFF};

// Title bar gradient, top to bottom, normal and while the mouse button is held.
inline const QColor titleTop{0xF2, 0xF9, 0xFE};
inline const QColor titleBottom{0xCF, 0xE8, 0xF8};
inline const QColor titlePressedTop{0xE0, 0xF0, 0xFB};
inline const QColor titlePressedBottom{0xBB, 0xDD, 0xF3};

// Light frames and strips inside the white body.
inline const QColor softLine{0xBF, 0xE0, 0xF4};
inline const QColor stripTop{0xEA, 0xF4, 0xFB};
inline const QColor stripBottom{0xF7, 0xFB, 0xFE};

// Logo and icon blues.
inline const QColor logoLight{0x4C, 0xB8, 0xF2};
inline const QColor logoDark{0x17, 0x7F, 0xC7};

// Close button warnings.
inline const QColor closeHover{0xE0, 0x4F, 0x45};
inline const QColor closePressed{0xB8, 0x38, 0x2F};

//! Linear blend of two colours, t in [0, 1].
inline QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(
        a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

} // namespace skin
