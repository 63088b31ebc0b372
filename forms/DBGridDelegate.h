#pragma once

#include <QLineEdit>
#include <QStyledItemDelegate>

class DBGridParts;

// The in-place editor of a grid cell. It shows the field's text; a typed change is taken
// only when the grid lets the row change (CanEditModify), and a character the field never
// accepts beeps and is dropped. Navigation keys go to the grid.
class DBGridEditor : public QLineEdit {
    Q_OBJECT

public:
    DBGridEditor(DBGridParts* grid, const QModelIndex& index, QWidget* parent);

    QModelIndex Index() const { return m_index; }
    int Column() const { return m_index.column(); }
    // Shows text as the cell's unchanged text (keeping an all-selected look).
    void Reset(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Whether the characters may be typed into the field; beeps when one never can.
    bool AcceptsCharacters(const QString& text);
    // Whether text typed or pasted may go into the cell: characters the field refuses and a
    // grid that may not change now are dropped without a word (the event is taken); false as
    // well when asking the grid closed the editor.
    bool Takes(const QString& typed, QEvent* event);
    bool ChangesText(QKeyEvent* event) const;

    DBGridParts* m_grid;
    QPersistentModelIndex m_index;
};

// Opens DBGridEditor on a cell and writes its text back only through the grid; paints a
// single kind of grid line when only column or only row lines are wanted.
class DBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    DBGridDelegate(DBGridParts* grid, QObject* parent);

    void SetLines(bool columnLines, bool rowLines);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // The editor decides about its keys and focus itself (no commit or close by the delegate).
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    DBGridParts* m_grid;
    bool m_columnLines = true;
    bool m_rowLines = true;
};
