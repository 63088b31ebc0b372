#pragma once

#include "TControl.h"

#include <QStringList>

class QTextEdit;

// A multi-line text box. Lines are kept exactly as set (leading and trailing blanks, an
// empty last line) until the user edits the text. Its lines lie the font's design line
// height apart (TFont::LineHeight), so that the lines a stored size was made for show whole
// in any face that stands in for the design's.
class TMemo : public TControl {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(Forms::TScrollStyle ScrollBars READ ScrollBars WRITE SetScrollBars)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(bool WantTabs READ WantTabs WRITE SetWantTabs)
    Q_PROPERTY(Forms::TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)

public:
    explicit TMemo(QWidget* parent = nullptr);

    QStringList Lines() const;
    void SetLines(const QStringList& lines);
    QString Text() const;
    void SetText(const QString& text);
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    Forms::TScrollStyle ScrollBars() const { return m_scrollBars; }
    void SetScrollBars(Forms::TScrollStyle scrollBars);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool wordWrap);
    bool WantTabs() const { return m_wantTabs; }
    void SetWantTabs(bool wantTabs);
    Forms::TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(Forms::TBorderStyle style);

    QWidget* FocusWidget() override;
    QTextEdit* Editor() const { return m_editor; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void ColorChanged() override;
    void FontChanged() override;

private:
    void ApplyWrapping();
    void ApplyLineHeight();

    QTextEdit* m_editor;
    QStringList m_lines;
    bool m_edited = false;
    bool m_setting = false;
    Forms::TScrollStyle m_scrollBars = Forms::ssNone;
    bool m_wordWrap = true;
    bool m_wantTabs = false;
    Forms::TBorderStyle m_borderStyle = Forms::bsSingle;
};
