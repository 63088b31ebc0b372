/*
 * Turns stored colour numbers into Qt colours and looks up integer constants by name.
 * ColorToQColor sends values with the high bit set through roleOf to the application palette, and
 * unpacks the others as three colour bytes. IdentToInt reads a table that constants() fills on
 * first use and that stays unchanged afterwards. SetEnabledTextColor stands apart and writes only
 * to the palette it is handed.
 */
#include "Graphics.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>

namespace Graphics {

namespace {

// Writes `group` on every path, so the caller may pass it uninitialised. An index above 24 falls
// back to the window colour.
QPalette::ColorRole roleOf(int index, QPalette::ColorGroup& group)
{
    // Set before the switch, so that only cases 3, 17 and 19 need to name another group.
    group = QPalette::Active;
    switch (index) {
    case 0: return QPalette::Button;            // scroll bar
    case 1: return QPalette::Window;            // desktop
    case 2: return QPalette::Highlight;         // active caption
    case 3: group = QPalette::Inactive; return QPalette::Highlight;
    case 4: return QPalette::Window;            // menu
    case 5: return QPalette::Base;              // window background
    case 6: return QPalette::Shadow;            // window frame
    case 7: return QPalette::WindowText;        // menu text
    case 8: return QPalette::WindowText;
    case 9: return QPalette::HighlightedText;   // caption text
    case 10: return QPalette::Button;           // active border
    case 11: return QPalette::Button;           // inactive border
    case 12: return QPalette::Dark;             // application work space
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;           // button face
    case 16: return QPalette::Mid;              // button shadow
    case 17: group = QPalette::Disabled; return QPalette::Text;
    case 18: return QPalette::ButtonText;
    case 19: group = QPalette::Inactive; return QPalette::HighlightedText;
    case 20: return QPalette::Light;            // button highlight
    case 21: return QPalette::Shadow;
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::Window;
    }
}

// The table is built once, inside the initialiser of a local static, so later calls only return
// the same reference.
const QHash<QString, int>& constants()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        const std::pair<const char*, int> entries[] = {
            {"clScrollBar", clScrollBar}, {"clBackground", clBackground},
            {"clActiveCaption", clActiveCaption}, {"clInactiveCaption", clInactiveCaption},
            {"clMenu", clMenu}, {"clWindow", clWindow}, {"clWindowFrame", clWindowFrame},
            {"clMenuText", clMenuText}, {"clWindowText", clWindowText},
            {"clCaptionText", clCaptionText}, {"clActiveBorder", clActiveBorder},
            {"clInactiveBorder", clInactiveBorder}, {"clAppWorkSpace", clAppWorkSpace},
            {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText},
            {"clBtnFace", clBtnFace}, {"clBtnShadow", clBtnShadow}, {"clGrayText", clGrayText},
            {"clBtnText", clBtnText}, {"clInactiveCaptionText", clInactiveCaptionText},
            {"clBtnHighlight", clBtnHighlight}, {"cl3DDkShadow", cl3DDkShadow},
            {"cl3DLight", cl3DLight}, {"clInfoText", clInfoText}, {"clInfoBk", clInfoBk},
            {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen},
            {"clOlive", clOlive}, {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal},
            {"clGray", clGray}, {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime},
            {"clYellow", clYellow}, {"clBlue", clBlue}, {"clFuchsia", clFuchsia},
            {"clAqua", clAqua}, {"clWhite", clWhite}, {"clNone", clNone},
            {"clDefault", clDefault},
            {"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET},
            {"SYMBOL_CHARSET", SYMBOL_CHARSET}, {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
            {"OEM_CHARSET", OEM_CHARSET},
        };
        // Keys are stored in lower case because IdentToInt lowers the name it looks up; changing
        // one side alone would make lookups miss.
        for (const auto& [name, value] : entries)
            t.insert(QString::fromLatin1(name).toLower(), value);
        return t;
    }();
    return table;
}

} // namespace

QColor ColorToQColor(TColor color)
{
    const unsigned value = static_cast<unsigned>(color);
    if (value & 0x80000000u) {
        QPalette::ColorGroup group;
        // Only the low byte picks the role: clBtnFace is 0x8000000F, which gives index 15 and the
        // Button role.
        const QPalette::ColorRole role = roleOf(int(value & 0xFFu), group);
        return QGuiApplication::palette().color(group, role);
    }
    // Tested before the bytes are unpacked: clNone (0x1FFFFFFF) would otherwise come out white and
    // clDefault (0x20000000) black. The caller gets an invalid QColor and can check isValid().
    if (color == clNone || color == clDefault)
        return QColor();
    // Red sits in the lowest byte: clNavy, 0x800000, unpacks to red 0, green 0, blue 128. Bits 24
    // to 30 are ignored.
    return QColor(int(value & 0xFFu), int((value >> 8) & 0xFFu), int((value >> 16) & 0xFFu));
}

void SetEnabledTextColor(QPalette& palette, QPalette::ColorRole role, const QColor& color)
{
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
}

bool IdentToInt(const QString& ident, int& value)
{
    // Both calls to constants() return the same table, so the iterators can be compared.
    const auto it = constants().constFind(ident.toLower());
    if (it == constants().constEnd())
        return false;
    // Written only on a match; after a miss the caller's value is unchanged.
    value = *it;
    return true;
}

} // namespace Graphics
