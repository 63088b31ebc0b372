#pragma once

#include "engine/Record.h"

#include <QList>
#include <QMap>
#include <QVariant>
#include <QVector>

// The rows of an open data set as the user counts them. Row number n is a row of the result
// (by its position in the cursor) or a row inserted through the data set; result rows deleted
// through the data set take no number. Of the result's rows only a window of consecutive
// positions is held, read on demand and, on a scrollable result, trimmed to a bounded size
// around where the user is; the rest are read again by position when asked for. Rows
// changed, inserted or deleted through the data set are kept aside until the result is read
// again (the cursor still has them as they were read), wherever the window goes.
//
// Knows nothing of states, fields or signals: the data set says what happened, the window
// keeps count. Engine errors from the source pass through untouched.
class RowWindow {
public:
    // The rows of a result by absolute position (a cursor).
    class Source {
    public:
        virtual ~Source() = default;
        // Rows [first, first+count): fewer only at the end.
        virtual QVector<engine::Record> fetchAt(qint64 first, int count) const = 0;
        // Every row of the result, counted without reading them.
        virtual qint64 rowCount() const = 0;
    };

    struct Row {
        enum Status { Stored, Modified, Inserted, Pending };
        engine::Record record;                  // as read (identity and old values)
        QVector<QVariant> values;               // as shown now
        Status status = Stored;
    };

    // Rows read at a time: enough for a screenful, small enough to open any table at once.
    static constexpr int kBatch = 50;
    // Rows of a scrollable result held at most: a few screens either side of the user.
    static constexpr int kHeldRows = 1000;

    explicit RowWindow(int batch = kBatch, int heldRows = kHeldRows);

    // Forgets every row (the result is new); `bounded`: rows may be dropped and read again.
    void reset(bool bounded);
    int batch() const { return m_batch; }
    int heldLimit() const { return m_heldRows; }
    bool bounded() const { return m_bounded; }
    int count() const;                          // rows known, by the user's numbering
    int heldCount() const;                      // rows in memory now
    qint64 known() const { return m_known; }    // result rows known to exist
    bool atEnd() const { return m_atEnd; }      // known() is all of them

    // Row `row`, read around its position when not held (nothing is read without a source).
    // nullptr when it does not exist or could not be read.
    const Row* read(int row, const Source* source);
    // The row, kept aside until the next reset, so changes to it can be made there; nullptr
    // when it cannot be read.
    Row* pin(int row, const Source* source);
    // Reads up to `count` rows after the known ones; returns how many came.
    int fetch(const Source& source, int count);
    // Learns of the rows up to `position` by reading a screenful there, not the rows between.
    void discoverAt(const Source& source, qint64 position);
    // Learns of every row by counting them.
    void countAll(const Source& source);
    // The result's last rows, read before its count is known: numbered provisionally right
    // after the rows known from the start, the end reached, until land() places them. Rows
    // before them are read by position as before; the provisional ones are never read
    // from the source (their positions are not known yet).
    void placeLast(const QVector<engine::Record>& records);
    // The number of the first provisional row; -1 when the numbering is exact.
    int provisionalFrom() const;
    // The count came: the provisional rows, and the changes kept aside among them, take
    // their positions. `change` rows appeared (or, negative, went: rows read twice in a
    // small result) before the row numbered `row` until now.
    struct Landing {
        int row = 0;
        int change = 0;
    };
    Landing land(qint64 total);

    // A new row before `row` (after rows inserted there earlier), or the first one when
    // nothing is known; returns its number.
    int insertNew(int row, int columns);
    // A new row after the last known one (the end must be known); returns its number.
    int appendNew(int columns);
    // Row `row` leaves the numbering: an inserted row is forgotten, a result row is skipped.
    void remove(int row);
    // Drops `row` only when it was inserted through the data set.
    void dropInserted(int row);

    // A row changed or inserted and not yet written (kept aside with that status).
    bool isChange(int row) const;
    bool holdsChanges() const;                  // any such row
    // The number of the held row with that identity, or -1; meant right after a reset
    // (when numbers are positions).
    int heldRowOf(const engine::Record& identity) const;

private:
    // A row not in the result, shown before the result's row `anchor`, after the inserted
    // rows anchored there earlier in the list.
    struct Extra {
        qint64 anchor = 0;
        Row row;
    };
    // Where row number n comes from: a result position, or m_extras[extra].
    struct Slot {
        qint64 position = -1;
        int extra = -1;
    };

    Slot locate(int row) const;
    int numberOf(qint64 position) const;        // the row number of a result position
    const Row* keptAside(const Slot& slot) const;
    const Row* held(qint64 position) const;
    void readAround(const Source& source, qint64 position);
    void place(qint64 first, const QVector<engine::Record>& records);
    void trim(qint64 keep);
    int addExtra(qsizetype index, qint64 anchor, int row, int columns);

    int m_batch;
    int m_heldRows;
    bool m_bounded = false;
    // The result's rows held now: consecutive positions from m_windowStart.
    QVector<Row> m_window;
    qint64 m_windowStart = 0;
    qint64 m_known = 0;
    bool m_atEnd = false;
    QMap<qint64, Row> m_changed;                // by position: the row as it is now
    QList<qint64> m_deleted;                    // positions no longer shown, ascending
    QList<Extra> m_extras;                      // rows not in the result, by anchor
    // placeLast's rows, at provisional positions m_tailFrom...; -1: none.
    qint64 m_tailFrom = -1;
    QVector<Row> m_tail;
};
