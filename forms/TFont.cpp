/*
 * Keeps a font's stored settings and turns them into a QFont for drawing. The setters ignore an
 * equal value, else store it and report through NotifyChanged(). ToQFont() gets its face from
 * SubstituteFamily(), which remembers the answers of FindFamily(), so the stored name stays
 * unchanged when another face is drawn.
 */
#include "TFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QFontMetrics>
#include <cmath>

TFont::TFont(QObject* parent) : QObject(parent) {}

void TFont::NotifyChanged()
{
    if (m_updating == 0)
        emit changed();
}

void TFont::SetName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    NotifyChanged();
}

void TFont::SetHeight(int height)
{
    if (height == m_height)
        return;
    m_height = height;
    NotifyChanged();
}

int TFont::Size() const
{
    // The sign flips because a character height is stored negative: -11 at 96 pixels per inch is
    // 8.25, so 8 points. A positive cell height gives a negative size.
    return int(std::lround(-double(m_height) * 72.0 / m_pixelsPerInch));
}

void TFont::SetSize(int points)
{
    // 8 points at 96 pixels per inch are 10.67 pixels, stored as -11. SetHeight() does the
    // comparing and reporting.
    SetHeight(-int(std::lround(double(points) * m_pixelsPerInch / 72.0)));
}

void TFont::SetColor(int color)
{
    if (color == m_color)
        return;
    m_color = color;
    NotifyChanged();
}

void TFont::SetCharset(int charset)
{
    if (charset == m_charset)
        return;
    m_charset = charset;
    NotifyChanged();
}

void TFont::SetStyle(Forms::TFontStyles style)
{
    if (style == m_style)
        return;
    m_style = style;
    NotifyChanged();
}

void TFont::SetPitch(Forms::TFontPitch pitch)
{
    if (pitch == m_pitch)
        return;
    m_pitch = pitch;
    NotifyChanged();
}

void TFont::Assign(const TFont* source)
{
    // Assigning a font to itself also ends here, without a signal.
    if (!source || SameAs(source))
        return;
    ++m_updating;
    m_name = source->m_name;
    m_height = source->m_height;
    m_color = source->m_color;
    m_charset = source->m_charset;
    m_style = source->m_style;
    m_pitch = source->m_pitch;
    m_pixelsPerInch = source->m_pixelsPerInch;
    --m_updating;
    // Comes after the count is back down, or the signal would be held back; listeners then see all
    // fields already copied.
    NotifyChanged();
}

bool TFont::SameAs(const TFont* other) const
{
    return other && m_name == other->m_name && m_height == other->m_height
        && m_color == other->m_color && m_charset == other->m_charset
        && m_style == other->m_style && m_pitch == other->m_pitch;
}

QString TFont::SubstituteFamily(const QString& name)
{
    // The font database searches fontconfig afresh for a family it lacks, and every control
    // of every window asks: the answers are kept until the installed fonts change.
    static QHash<QString, QString> answered;
    static QPointer<QGuiApplication> watched;
    if (!qGuiApp)
        return FindFamily(name);
    // The pointer turns null when the application object goes, so a later one is noticed even at
    // the same address. It starts with no answers and needs its own connection.
    if (watched != qGuiApp) {
        answered.clear();
        watched = qGuiApp;
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { answered.clear(); });
    }
    auto known = answered.constFind(name);
    if (known == answered.cend())
        known = answered.insert(name, FindFamily(name));
    return *known;
}

QString TFont::FindFamily(const QString& name)
{
    if (!name.isEmpty() && QFontDatabase::hasFamily(name))
        return name;
    const QString standIn = QString::fromLatin1(StandInFamily);
    if (name.compare(QLatin1String(DefaultName), Qt::CaseInsensitive) == 0 && QFontDatabase::hasFamily(standIn))
        return standIn;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QFont TFont::ToQFont() const
{
    QFont font(SubstituteFamily(m_name));
    if (m_pitch == Forms::fpFixed)
        font.setStyleHint(QFont::Monospace);
    if (m_height < 0) {
        // A negative height is the character height: Qt's pixel size.
        font.setPixelSize(-m_height);
    } else if (m_height > 0) {
        // A positive height is the cell height (character height plus internal leading).
        font.setPixelSize(m_height);
        const int cell = QFontMetrics(font).height();
        // Scales by the measured cell: a height of 16 that measures 20 becomes 16 * 16 / 20 =
        // 12.8, so 13 pixels. The minimum of 1 is there because setPixelSize() needs a size above
        // zero.
        if (cell > 0 && cell != m_height)
            font.setPixelSize(std::max(1, int(std::lround(double(m_height) * m_height / cell))));
    }
    font.setBold(m_style.testFlag(Forms::fsBold));
    font.setItalic(m_style.testFlag(Forms::fsItalic));
    font.setUnderline(m_style.testFlag(Forms::fsUnderline));
    font.setStrikeOut(m_style.testFlag(Forms::fsStrikeOut));
    return font;
}

int TFont::LineHeight() const
{
    if (m_height > 0)
        return m_height;
    // A zero height stores no size to reckon from, so the drawn font is measured.
    if (m_height == 0)
        return QFontMetrics(ToQFont()).height();
    const int character = -m_height;
    // Adding 5 before dividing by 11 rounds to the nearest pixel: 11 gives 11 + 27 / 11 = 13, and
    // 16 gives 16 + 37 / 11 = 19.
    return character + (2 * character + 5) / 11;
}
