#include "DBGridDelegate.h"

#include "DBGridModel.h"
#include "DBGridParts.h"
#include "DBGridView.h"
#include "TDBGrid.h"
#include "db/TField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

// ---------------------------------------------------------------- the editor

DBGridEditor::DBGridEditor(DBGridParts* grid, const QModelIndex& index, QWidget* parent)
    : QLineEdit(parent), m_grid(grid), m_index(index)
{
    setFrame(false);
    // Text changes only by keys that the grid checks.
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
    // No length limit here: a limit would cut a longer text silently (a paste, or a 21st
    // letter the user believes typed); the field refuses it whole with its message instead.
    if (TField* field = grid->Model()->FieldAt(index.column()))
        setAlignment(field->Alignment());
}

void DBGridEditor::Reset(const QString& value)
{
    const bool allSelected = !text().isEmpty() && selectedText() == text();
    if (value != text()) {
        setText(value);
        if (allSelected)
            selectAll();
    }
    setModified(false);
}

bool DBGridEditor::AcceptsCharacters(const QString& typed)
{
    TField* field = m_grid->Model()->FieldAt(Column());
    if (!field)
        return true;
    for (const QChar ch : typed) {
        if (ch.isPrint() && !field->IsValidChar(ch)) {
            TDBGrid::Beep();
            return false;
        }
    }
    return true;
}

bool DBGridEditor::ChangesText(QKeyEvent* event) const
{
    static const QKeySequence::StandardKey editing[] = {
        QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo,
        QKeySequence::Delete, QKeySequence::Backspace, QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
    };
    for (QKeySequence::StandardKey key : editing)
        if (event->matches(key))
            return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    const QString typed = event->text();
    if (typed.isEmpty())
        return false;
    for (const QChar ch : typed)
        if (!ch.isPrint())
            return false;   // a control character of a shortcut
    return true;
}

bool DBGridEditor::event(QEvent* event)
{
    // Tab is taken before keyPressEvent would see it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_grid->HandleKey(key, true)) {
            key->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void DBGridEditor::keyPressEvent(QKeyEvent* event)
{
    QPointer<DBGridEditor> self(this);
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (m_grid->HandleKey(event, true)) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    if (!self)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier
        && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_PageUp
            || event->key() == Qt::Key_PageDown)) {
        // Row moves belong to the grid.
        if (auto* view = qobject_cast<DBGridView*>(m_grid->View()))
            view->NavigateKey(event);
        event->accept();   // handled here; it must not reach the view a second time
        return;
    }
    if (ChangesText(event)) {
        const QString typed = event->matches(QKeySequence::Paste) ? QGuiApplication::clipboard()->text()
                                                                  : event->text();
        if (!Takes(typed, event))
            return;
    }
    QLineEdit::keyPressEvent(event);
}

bool DBGridEditor::Takes(const QString& typed, QEvent* event)
{
    // Asking the grid may settle or close things: the editor can be gone afterwards.
    QPointer<DBGridEditor> self(this);
    if (!AcceptsCharacters(typed)) {
        event->accept();
        return false;
    }
    const bool mayChange = m_grid->CanEditModify();
    if (!self)
        return false;
    if (!mayChange) {
        event->accept();   // dropped without a word
        return false;
    }
    return true;
}

void DBGridEditor::inputMethodEvent(QInputMethodEvent* event)
{
    if ((!event->commitString().isEmpty() || !event->preeditString().isEmpty()) && !Takes(event->commitString(), event))
        return;
    QLineEdit::inputMethodEvent(event);
}

// ---------------------------------------------------------------- the delegate

DBGridDelegate::DBGridDelegate(DBGridParts* grid, QObject* parent)
    : QStyledItemDelegate(parent), m_grid(grid)
{
}

void DBGridDelegate::SetLines(bool columnLines, bool rowLines)
{
    m_columnLines = columnLines;
    m_rowLines = rowLines;
}

QWidget* DBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    (void)option;
    auto* editor = new DBGridEditor(m_grid, index, parent);
    m_grid->EditorOpened(editor);
    return editor;
}

void DBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* e = qobject_cast<DBGridEditor*>(editor);
    if (!e || e->isModified())
        return;   // typed text stays until it is written or reverted
    e->Reset(index.data(Qt::EditRole).toString());
}

void DBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    (void)model;
    (void)index;
    m_grid->CommitEditor(editor);
}

void DBGridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    m_grid->EditorClosing(editor);
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool DBGridDelegate::eventFilter(QObject* object, QEvent* event)
{
    (void)object;
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();   // Esc belongs to the editor, not to a window shortcut
        return true;
    }
    return false;
}

void DBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const
{
    QStyleOptionViewItem option(given);
    if ((option.state & QStyle::State_Selected) && !m_grid->ShowsSelection()) {
        // The current cell looks selected only while the grid has the focus: the view has
        // already filled the selected cell's panel, so the cell's own background goes over it.
        option.state &= ~QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.brush(QPalette::Normal, QPalette::Base));
    }
    QStyledItemDelegate::paint(painter, option, index);
    if (!m_columnLines && !m_rowLines)
        return;
    const QColor color = QColor::fromRgba(
        static_cast<QRgb>(option.widget ? option.widget->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, option.widget)
                                        : 0xffa0a0a0));
    painter->save();
    painter->setPen(color);
    const QRect r = option.rect;
    if (m_columnLines)
        painter->drawLine(r.topRight(), r.bottomRight());
    if (m_rowLines)
        painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}
