#pragma once

#include "RowWindow.h"
#include "engine/Cursor.h"

// An engine cursor's rows as the row window reads them: by absolute position, and counted on
// the server. Borrows the cursor; whoever owns it drops this first.
class CursorRows final : public RowWindow::Source {
public:
    explicit CursorRows(engine::Cursor& cursor) : m_cursor(cursor) {}

    QVector<engine::Record> fetchAt(qint64 first, int count) const override { return m_cursor.fetchAt(first, count); }
    qint64 rowCount() const override { return m_cursor.rowCount(); }

private:
    engine::Cursor& m_cursor;
};
