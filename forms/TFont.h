#pragma once

#include "Graphics.h"
#include "Types.h"

#include <QFont>
#include <QObject>

// A control's font as stored: face name, height in pixels (negative: character height,
// positive: cell height), colour, character set and style. The stored name is kept as is;
// a face this machine does not have is drawn with a stand-in: for the windows' design face
// "MS Sans Serif" the installed face closest to its metrics (StandInFamily), else the
// system's sans font.
class TFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
    Q_PROPERTY(Forms::TFontStyles Style READ Style WRITE SetStyle)
    Q_PROPERTY(Forms::TFontPitch Pitch READ Pitch WRITE SetPitch)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)

public:
    static constexpr const char* DefaultName = "MS Sans Serif";
    static constexpr int DefaultHeight = -11;
    // Drawn for DefaultName where that face is missing: at 11 pixels its text is 13 high
    // (ascent 11, descent 2) and its captions are as wide as the design's within a few
    // pixels, so every stored caption fits its control (Debian: fonts-cantarell).
    static constexpr const char* StandInFamily = "Cantarell";

    explicit TFont(QObject* parent = nullptr);

    QString Name() const { return m_name; }
    void SetName(const QString& name);
    int Height() const { return m_height; }
    void SetHeight(int height);
    // Points at PixelsPerInch: -Height * 72 / PixelsPerInch, rounded.
    int Size() const;
    void SetSize(int points);
    int Color() const { return m_color; }
    void SetColor(int color);
    int Charset() const { return m_charset; }
    void SetCharset(int charset);
    Forms::TFontStyles Style() const { return m_style; }
    void SetStyle(Forms::TFontStyles style);
    Forms::TFontPitch Pitch() const { return m_pitch; }
    void SetPitch(Forms::TFontPitch pitch);
    int PixelsPerInch() const { return m_pixelsPerInch; }
    void SetPixelsPerInch(int ppi) { m_pixelsPerInch = ppi > 0 ? ppi : 96; }

    // Copies every setting of source (one Changed for the lot).
    void Assign(const TFont* source);
    bool SameAs(const TFont* other) const;

    // The font to draw with.
    QFont ToQFont() const;
    // The height of a line of text as the design face sets it, whatever face stands in for
    // it: a positive stored height is the cell height itself; a negative one is the
    // character height, to which the design face adds its internal leading (2 pixels to the
    // 11 of its default size: lines 13 apart), in proportion.
    int LineHeight() const;
    QColor ToQColor() const { return Graphics::ColorToQColor(m_color); }
    // The face drawn for a stored name: the name itself when installed, else the stand-in
    // for the design face when installed, else the system sans.
    static QString SubstituteFamily(const QString& name);

signals:
    void changed();

private:
    void NotifyChanged();
    // SubstituteFamily() as the font database answers it now.
    static QString FindFamily(const QString& name);

    QString m_name = QString::fromLatin1(DefaultName);
    int m_height = DefaultHeight;
    int m_color = Graphics::clWindowText;
    int m_charset = Graphics::DEFAULT_CHARSET;
    Forms::TFontStyles m_style;
    Forms::TFontPitch m_pitch = Forms::fpDefault;
    int m_pixelsPerInch = 96;
    int m_updating = 0;
};
