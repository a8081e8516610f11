/*
 * Reads the dialog templates and strings out of the built FaultSender.exe and compares them field
 * by field with the descriptions the crash dialog code returns. ResourceReader loads the program
 * as a data file and walks a DIALOGEX resource with a cursor, reading words, double words and
 * strings in template order. It turns each control's class and style bits into the ControlKind and
 * flag set the descriptions use. dialogStyle() holds the style of the dialog last parsed, so it
 * must be read before the next dialog() call.
 */
#include "WinTestSupport.h"

#include "FaultSenderResources.h"

#include "kelo/platform/ProductVersion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelo::wintest {
namespace {

using crash::ControlKind;
using crash::DialogControl;
using crash::DialogTemplate;

// The dialog templates FaultSender.exe carries, read back from its resources: the layout
// the Windows dialog manager shows must be the one the dialog logic (and the Qt host on
// Linux) describes.
class ResourceReader {
public:
    // Loading as a data file and image resource finds resources without running any of the
    // program's code; a failed load leaves module_ null, which each test asserts against.
    explicit ResourceReader(const std::filesystem::path& program)
        : module_(::LoadLibraryExW(program.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceReader() {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    ResourceReader(const ResourceReader&) = delete;
    ResourceReader& operator=(const ResourceReader&) = delete;

    HMODULE module() const { return module_; }

    //! \return the DIALOGEX resource \p id as the logic's description, with its style bits.
    DialogTemplate dialog(int id) {
        // Type 5 is RT_DIALOG; a missing dialog yields an empty template, whose mismatch
        // expectSameLayout then reports.
        HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
        if (found == nullptr)
            return {};
        // start_ keeps the template's beginning because align() measures offsets from it.
        at_ = static_cast<const unsigned char*>(::LockResource(::LoadResource(module_, found)));
        start_ = at_;
        DialogTemplate result;
        result.id = id;
        EXPECT_EQ(word(), 1);      // dlgVer
        EXPECT_EQ(word(), 0xFFFF); // an extended template
        dword();                   // helpID
        const DWORD exStyle = dword();
        style_ = dword();
        const int count = word();
        word(); // x
        word(); // y
        result.width = word();
        result.height = word();
        EXPECT_EQ(nameOrOrdinal(), ""); // no menu
        EXPECT_EQ(nameOrOrdinal(), ""); // the dialog class
        result.caption = text();
        // The font fields exist only under DS_SETFONT, so the reads below depend on it.
        EXPECT_TRUE(style_ & DS_SETFONT);
        result.fontPoints = word();
        word(); // weight
        // Skips the italic and character-set bytes that sit between the weight and the face name.
        at_ += 2;
        result.fontFace = text();
        result.minimizeBox = (style_ & WS_MINIMIZEBOX) != 0;
        result.applicationWindow = (exStyle & WS_EX_APPWINDOW) != 0;
        for (int i = 0; i < count; ++i)
            result.controls.push_back(control());
        return result;
    }
    DWORD dialogStyle() const { return style_; }

private:
    // Each control record starts on a 4-byte boundary. Its fixed fields come first, then the class
    // and the title, each a string or an ordinal, then length-prefixed creation data, which is
    // skipped.
    DialogControl control() {
        align();
        dword(); // helpID
        dword(); // exStyle
        const DWORD style = dword();
        DialogControl c;
        c.x = static_cast<short>(word());
        c.y = static_cast<short>(word());
        c.width = static_cast<short>(word());
        c.height = static_cast<short>(word());
        c.id = static_cast<int>(dword());
        // The id is read as 32 bits, so an id of -1 can arrive as 0xFFFF or, cast from 0xFFFFFFFF,
        // as -1; both become -1.
        if (c.id == 0xFFFF || c.id == -1)
            c.id = -1;
        const std::string windowClass = nameOrOrdinal();
        c.text = nameOrOrdinal();
        at_ += word(); // creation data
        c.kind = kind(windowClass, style);
        c.styles = styles(windowClass, style);
        return c;
    }

    // The predefined classes by ordinal or by name.
    static bool isClass(const std::string& windowClass, int ordinal, const char* name) {
        // nameOrOrdinal gives ordinal classes as "#128" and so on, while named classes compare
        // without regard to case.
        return windowClass == "#" + std::to_string(ordinal) ||
               ::lstrcmpiA(windowClass.c_str(), name) == 0;
    }

    static ControlKind kind(const std::string& windowClass, DWORD style) {
        // The low five bits hold the button or static subtype; any class other than button, edit
        // or progress bar is judged by the static subtypes.
        const DWORD type = style & 0x1F;
        if (isClass(windowClass, 0x80, "Button")) {
            if (type == BS_DEFPUSHBUTTON)
                return ControlKind::DefaultPushButton;
            if (type == BS_AUTOCHECKBOX)
                return ControlKind::CheckBox;
            if (type == BS_GROUPBOX)
                return ControlKind::GroupBox;
            // Any other button subtype, including BS_PUSHBUTTON, counts as a plain push button.
            return ControlKind::PushButton;
        }
        if (isClass(windowClass, 0x81, "Edit"))
            return ControlKind::Edit;
        if (::lstrcmpiA(windowClass.c_str(), "msctls_progress32") == 0)
            return ControlKind::ProgressBar;
        if (type == SS_ICON)
            return ControlKind::Icon;
        if (type == SS_ETCHEDHORZ)
            return ControlKind::EtchedLine;
        return ControlKind::StaticText;
    }

    static unsigned styles(const std::string& windowClass, DWORD style) {
        unsigned result = 0;
        const auto flag = [&](bool set, unsigned bit) { result |= set ? bit : 0u; };
        flag(style & WS_TABSTOP, crash::TabStop);
        flag(style & WS_VSCROLL, crash::VScrollBar);
        flag(style & WS_BORDER, crash::Border);
        // Hidden is the absence of WS_VISIBLE, so a control lacking that bit gets the flag.
        flag(!(style & WS_VISIBLE), crash::Hidden);
        if (isClass(windowClass, 0x81, "Edit")) {
            flag(style & ES_MULTILINE, crash::MultiLine);
            flag(style & ES_WANTRETURN, crash::WantReturn);
            flag(style & ES_AUTOVSCROLL, crash::AutoVScroll);
            flag(style & ES_AUTOHSCROLL, crash::AutoHScroll);
        }
        if (isClass(windowClass, 0x82, "Static")) {
            // SS_CENTER is a subtype value, not a bit, so it is compared under the mask.
            flag((style & 0x1F) == SS_CENTER, crash::Centred);
            flag(style & SS_SUNKEN, crash::Sunken);
            flag(style & SS_NOPREFIX, crash::NoPrefix);
        }
        return result;
    }

    WORD word() {
        WORD value;
        // memcpy reads the packed template data without assuming aligned addresses.
        std::memcpy(&value, at_, 2);
        at_ += 2;
        return value;
    }
    DWORD dword() {
        DWORD value;
        std::memcpy(&value, at_, 4);
        at_ += 4;
        return value;
    }
    void align() {
        while ((at_ - start_) % 4 != 0)
            ++at_;
    }
    // Reads UTF-16 units up to the terminating 0 and consumes the terminator too.
    std::string text() {
        std::wstring wide;
        for (WORD c = word(); c != 0; c = word())
            wide.push_back(static_cast<wchar_t>(c));
        return utf8(wide);
    }
    // An ordinal comes back as "#<number>".
    std::string nameOrOrdinal() {
        WORD first;
        std::memcpy(&first, at_, 2);
        // 0xFFFF marks an ordinal, and the marker and the next word are consumed; otherwise the
        // word is the first unit of a string, and a lone 0 gives "", as the menu and class checks
        // expect.
        if (first == 0xFFFF) {
            at_ += 2;
            return "#" + std::to_string(word());
        }
        return text();
    }
    static std::string utf8(const std::wstring& wide) {
        // Three bytes per UTF-16 unit bound the UTF-8 length. The string is cut to what the
        // conversion wrote, and a failed conversion returns 0, giving an empty string.
        std::string out(wide.size() * 3, '\0');
        out.resize(static_cast<std::size_t>(
            ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                  out.data(), static_cast<int>(out.size()), nullptr, nullptr)));
        return out;
    }

    HMODULE module_;
    const unsigned char* at_ = nullptr;
    const unsigned char* start_ = nullptr;
    DWORD style_ = 0;
};

void expectSameLayout(const DialogTemplate& shipped, const DialogTemplate& described) {
    EXPECT_EQ(shipped.width, described.width);
    EXPECT_EQ(shipped.height, described.height);
    EXPECT_EQ(shipped.caption, described.caption);
    EXPECT_EQ(shipped.fontFace, described.fontFace);
    EXPECT_EQ(shipped.fontPoints, described.fontPoints);
    EXPECT_EQ(shipped.minimizeBox, described.minimizeBox);
    EXPECT_EQ(shipped.applicationWindow, described.applicationWindow);
    ASSERT_EQ(shipped.controls.size(), described.controls.size());
    for (std::size_t i = 0; i < described.controls.size(); ++i) {
        const DialogControl& s = shipped.controls[i];
        const DialogControl& d = described.controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (" + d.text + ")");
        EXPECT_EQ(s.id, d.id);
        EXPECT_EQ(s.kind, d.kind);
        // An icon control names its icon resource by number.
        EXPECT_EQ(s.text, d.kind == ControlKind::Icon ? "#" + d.text : d.text);
        EXPECT_EQ(s.x, d.x);
        EXPECT_EQ(s.y, d.y);
        EXPECT_EQ(s.width, d.width);
        EXPECT_EQ(s.height, d.height);
        EXPECT_EQ(s.styles, d.styles) << std::hex << s.styles;
    }
}

TEST(FaultSenderResourcesTest, TheShippedDialogsAreTheOnesTheLogicDescribes) {
    ResourceReader reader(binFolder() / "FaultSender.exe");
    ASSERT_NE(reader.module(), nullptr);

    // dialogStyle() is read right after each dialog() call, since the next call overwrites it.
    expectSameLayout(reader.dialog(crash::IDD_FAULTSENDER_DIALOG),
                     crash::faultSenderDialogTemplate());
    const DWORD main = reader.dialogStyle();
    EXPECT_EQ(main & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));

    expectSameLayout(reader.dialog(crash::IDD_ABOUTBOX), crash::aboutBoxTemplate());
    const DWORD about = reader.dialogStyle();
    // WS_MINIMIZEBOX is in the mask but not in the expected value, so the about box must lack it
    // while keeping the other four.
    EXPECT_EQ(about & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_MINIMIZEBOX),
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
}

TEST(FaultSenderResourcesTest, TheMenuTextAndTheIconAreThere) {
    ResourceReader reader(binFolder() / "FaultSender.exe");
    ASSERT_NE(reader.module(), nullptr);
    wchar_t text[128] = {};
    // The string must be in the program's own resources, and loadResourceString must give the same
    // text as UTF-8.
    ASSERT_GT(::LoadStringW(reader.module(), crash::IDS_ABOUTBOX, text, 128), 0);
    EXPECT_EQ(std::wstring(text), L"关于 FaultSender(&A)...");
    EXPECT_EQ(crash::loadResourceString(crash::IDS_ABOUTBOX), "关于 FaultSender(&A)...");
    EXPECT_NE(::FindResourceW(reader.module(), MAKEINTRESOURCEW(crash::IDR_MAINFRAME),
                              MAKEINTRESOURCEW(14)), // RT_GROUP_ICON
              nullptr);
    // The program's own icon and version resource, as every Kelo program carries them.
    EXPECT_NE(::FindResourceW(reader.module(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);
    // The program's version resource must hold exactly this product version.
    EXPECT_EQ(platform::fileProductVersion((binFolder() / "FaultSender.exe").string()),
              "0,9,0,0182");
}

} // namespace
} // namespace kelo::wintest
