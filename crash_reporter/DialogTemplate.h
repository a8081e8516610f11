#pragma once

#include <string>
#include <vector>

namespace kelo::crash {

//! What kind of control a template line makes.
enum class ControlKind {
    PushButton,
    DefaultPushButton,
    Edit,
    CheckBox, //!< an automatic check box: a click toggles it
    StaticText,
    ProgressBar, //!< range 0-100
    GroupBox,
    EtchedLine, //!< a horizontal line
    Icon,       //!< shows the icon resource named by the control's text
};

//! Control style flags.
enum ControlStyle : unsigned {
    TabStop = 1u << 0,
    MultiLine = 1u << 1,
    WantReturn = 1u << 2,
    AutoVScroll = 1u << 3,
    AutoHScroll = 1u << 4,
    VScrollBar = 1u << 5,
    Border = 1u << 6,
    Hidden = 1u << 7,
    Centred = 1u << 8,
    Sunken = 1u << 9,
    NoPrefix = 1u << 10,
};

//! One control of a dialog template; position and size in dialog units.
struct DialogControl {
    int id = -1; //!< -1 for controls nobody addresses
    ControlKind kind = ControlKind::StaticText;
    std::string text; //!< UTF-8
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    unsigned styles = 0;
};

//! A dialog's layout in dialog units: x units are a quarter of the dialog font's average
//! character width, y units an eighth of its height. Controls in tab order.
struct DialogTemplate {
    int id = 0;
    int width = 0;
    int height = 0;
    std::string caption; //!< UTF-8
    std::string fontFace;
    int fontPoints = 9;
    bool minimizeBox = false;
    bool applicationWindow = false; //!< its own taskbar entry
    std::vector<DialogControl> controls;

    //! \return the control with \p id, or null.
    const DialogControl* control(int id) const {
        for (const auto& c : controls) {
            if (c.id == id) {
                return &c;
            }
        }
        return nullptr;
    }
};

} // namespace kelo::crash
