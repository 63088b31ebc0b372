#include "TMemo.h"

#include <QFrame>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

TMemo::TMemo(QWidget* parent) : TControl(parent), m_editor(new QTextEdit(this))
{
    m_editor->setAcceptRichText(false);
    m_editor->setTabChangesFocus(true);
    connect(m_editor, &QTextEdit::textChanged, this, [this] {
        if (!m_setting)
            m_edited = true;
    });
    SetColor(Graphics::clWindow);
    ApplyLineHeight();
    resize(185, 89);
    ApplyWrapping();
    SetTabStop(true);
}

QWidget* TMemo::FocusWidget()
{
    return m_editor;
}

QStringList TMemo::Lines() const
{
    if (!m_edited)
        return m_lines;
    const QString text = m_editor->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TMemo::SetLines(const QStringList& lines)
{
    m_lines = lines;
    m_setting = true;
    // One block per line: a last empty line stays an empty last line.
    m_editor->setPlainText(lines.join(QLatin1Char('\n')));
    ApplyLineHeight();
    m_setting = false;
    m_edited = false;
}

QString TMemo::Text() const
{
    return Lines().join(QLatin1Char('\n'));
}

void TMemo::SetText(const QString& text)
{
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    SetLines(normalized.isEmpty() ? QStringList() : normalized.split(QLatin1Char('\n')));
}

bool TMemo::ReadOnly() const
{
    return m_editor->isReadOnly();
}

void TMemo::SetReadOnly(bool readOnly)
{
    m_editor->setReadOnly(readOnly);
}

void TMemo::SetScrollBars(Forms::TScrollStyle scrollBars)
{
    m_scrollBars = scrollBars;
    ApplyWrapping();
}

void TMemo::SetWordWrap(bool wordWrap)
{
    m_wordWrap = wordWrap;
    ApplyWrapping();
}

void TMemo::SetWantTabs(bool wantTabs)
{
    m_wantTabs = wantTabs;
    m_editor->setTabChangesFocus(!wantTabs);
}

void TMemo::SetBorderStyle(Forms::TBorderStyle style)
{
    m_borderStyle = style;
    m_editor->setFrameShape(style == Forms::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

void TMemo::ApplyWrapping()
{
    const bool vertical = m_scrollBars == Forms::ssVertical || m_scrollBars == Forms::ssBoth;
    const bool horizontal = m_scrollBars == Forms::ssHorizontal || m_scrollBars == Forms::ssBoth;
    m_editor->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // A horizontal scroll bar means long lines run on instead of wrapping.
    m_editor->setLineWrapMode(m_wordWrap && !horizontal ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TMemo::ColorChanged()
{
    const QColor c = Graphics::ColorToQColor(Color());
    if (!c.isValid())
        return;
    QPalette p = m_editor->palette();
    p.setColor(QPalette::Base, c);
    m_editor->setPalette(p);
}

void TMemo::FontChanged()
{
    TControl::FontChanged();
    ApplyLineHeight();
}

// Every line, typed ones too (a new line takes the format of the one it breaks), the design
// line height apart; the stand-in's own would be a pixel more for the default font.
void TMemo::ApplyLineHeight()
{
    QTextDocument* document = m_editor->document();
    QTextBlockFormat format;
    format.setLineHeight(Font()->LineHeight(), QTextBlockFormat::FixedHeight);
    // A change of layout, not an edit the user could undo.
    const bool undo = document->isUndoRedoEnabled();
    const bool setting = m_setting;
    m_setting = true;
    document->setUndoRedoEnabled(false);
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(format);
    document->setUndoRedoEnabled(undo);
    m_setting = setting;
}

void TMemo::resizeEvent(QResizeEvent* e)
{
    m_editor->setGeometry(rect());
    TControl::resizeEvent(e);
}
