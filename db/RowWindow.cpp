/*
 * Presents a query result, of which only part is in memory, as a numbered list of rows with local
 * changes laid over it. Result rows have fixed positions from 0 to m_known - 1; the row numbers
 * callers use differ from these by the deleted positions and the inserted rows, and locate
 * translates. Reading looks first at rows kept aside, then at the window or the provisional tail,
 * and last asks the source. The tail from placeLast has made-up positions until land gives it the
 * real ones.
 */
#include "RowWindow.h"

#include <algorithm>
#include <limits>

RowWindow::RowWindow(int batch, int heldRows)
    : m_batch(batch), m_heldRows(heldRows)
{
}

void RowWindow::reset(bool bounded)
{
    // An unbounded window is never trimmed.
    m_bounded = bounded;
    m_window.clear();
    m_windowStart = 0;
    m_known = 0;
    m_atEnd = false;
    m_changed.clear();
    m_deleted.clear();
    m_extras.clear();
    m_tailFrom = -1;
    m_tail.clear();
}

int RowWindow::count() const
{
    // m_known still includes deleted positions, so they are subtracted here.
    return int(m_known - m_deleted.size() + m_extras.size());
}

int RowWindow::heldCount() const
{
    // A row that is pinned while the window also holds it counts twice.
    return int(m_window.size() + m_tail.size() + m_changed.size() + m_extras.size());
}

// With position 2 deleted and a row inserted at anchor 4, rows 0 to 4 are positions 0, 1 and 3,
// the inserted row, and position 4. The walk relies on m_deleted and m_extras being sorted.
RowWindow::Slot RowWindow::locate(int row) const
{
    // Walks the few changes in order: position `position` is row `at`, unless a deletion or
    // an inserted row comes first.
    constexpr qint64 none = std::numeric_limits<qint64>::max();
    qint64 position = 0;
    qint64 at = 0;
    qsizetype d = 0;
    qsizetype e = 0;
    for (;;) {
        const qint64 nextDeleted = d < m_deleted.size() ? m_deleted[d] : none;
        const qint64 nextExtra = e < m_extras.size() ? m_extras[e].anchor : none;
        const qint64 next = qMin(nextDeleted, nextExtra);
        if (next == none || row < at + (next - position))
            return Slot{position + (row - at), -1};
        at += next - position;
        position = next;
        if (nextExtra == next) {      // inserted rows come before the result row they anchor to
            if (row == at)
                return Slot{-1, int(e)};
            ++at;
            ++e;
        } else {                      // a deleted result row takes no number
            ++position;
            ++d;
        }
    }
}

// The copy in m_changed takes precedence over the window's copy of the same position, which may be
// out of date.
const RowWindow::Row* RowWindow::keptAside(const Slot& slot) const
{
    if (slot.extra >= 0)
        return &m_extras[slot.extra].row;
    const auto changed = m_changed.constFind(slot.position);
    return changed != m_changed.cend() ? &changed.value() : nullptr;
}

// Positions from m_tailFrom on are looked up in the tail alone, earlier ones in the window alone.
// Null means not in memory, not that the row does not exist.
const RowWindow::Row* RowWindow::held(qint64 position) const
{
    if (m_tailFrom >= 0 && position >= m_tailFrom)
        return position - m_tailFrom < m_tail.size() ? &m_tail[position - m_tailFrom] : nullptr;
    if (position < m_windowStart || position >= m_windowStart + m_window.size())
        return nullptr;
    return &m_window[position - m_windowStart];
}

// The pointer leads into a container of this object, so use it before the next call that reads,
// trims or changes rows. Without a source, only rows already in memory are found.
const RowWindow::Row* RowWindow::read(int row, const Source* source)
{
    if (row < 0 || row >= count())
        return nullptr;
    const Slot slot = locate(row);
    if (const Row* aside = keptAside(slot))
        return aside;
    if (!held(slot.position) && source)
        readAround(*source, slot.position);
    // Looked up again, since the source may have returned fewer rows than asked for.
    return held(slot.position);
}

// Gives a row that may be written to. A window row is first copied into m_changed, where place and
// trim cannot drop it; a row already aside is returned as it is, so earlier edits survive.
RowWindow::Row* RowWindow::pin(int row, const Source* source)
{
    if (row < 0 || row >= count())
        return nullptr;
    const Slot slot = locate(row);
    if (slot.extra >= 0)
        return &m_extras[slot.extra].row;
    if (const auto changed = m_changed.find(slot.position); changed != m_changed.end())
        return &changed.value();
    const Row* current = read(row, source);
    if (!current)
        return nullptr;
    return &m_changed.insert(slot.position, *current).value();
}

// Keeps m_window one unbroken run of positions. With 100 to 199 held, a block starting at 200 is
// appended, 50 rows starting at 50 go in front, and a block that touches neither end replaces the
// window.
void RowWindow::place(qint64 first, const QVector<engine::Record>& records)
{
    QVector<Row> rows;
    rows.reserve(records.size());
    for (const engine::Record& record : records) {
        Row row;
        row.record = record;
        row.values = record.values;   // shared until changed
        rows.append(std::move(row));
    }
    const qint64 end = m_windowStart + m_window.size();
    if (!m_window.isEmpty() && first == end) {
        m_window.append(rows);
    } else if (!m_window.isEmpty() && first + rows.size() == m_windowStart) {
        rows.append(m_window);
        m_window = std::move(rows);
        m_windowStart = first;
    } else {
        m_window = std::move(rows);
        m_windowStart = first;
    }
}

void RowWindow::trim(qint64 keep)
{
    if (!m_bounded || m_window.size() <= m_heldRows)
        return;
    // Keep the rows nearest to `keep`.
    const qint64 end = m_windowStart + m_window.size();
    // With 300 rows held from position 0, a limit of 200 and keep at 250, the wanted start of 150
    // is bounded to 100, so positions 100 to 299 stay.
    const qint64 start = qBound(m_windowStart, keep - m_heldRows / 2, end - m_heldRows);
    m_window = m_window.mid(start - m_windowStart, m_heldRows);
    m_windowStart = start;
}

void RowWindow::readAround(const Source& source, qint64 position)
{
    // Provisional positions are never asked for: the rows before them only.
    const qint64 known = m_tailFrom >= 0 ? m_tailFrom : m_known;
    const qint64 end = m_windowStart + m_window.size();
    qint64 first;
    int count = m_batch;
    if (!m_window.isEmpty() && position >= end && position < end + m_batch) {
        first = end;                                          // scrolling on
    } else if (!m_window.isEmpty() && position < m_windowStart && position >= m_windowStart - m_batch) {
        first = qMax<qint64>(0, m_windowStart - m_batch);     // scrolling back
        // Reads only up to the window's start, so that place can join the two: with a batch of 100
        // and a window starting at 30, it reads 30 rows from 0.
        count = int(m_windowStart - first);
    } else {
        first = qMax<qint64>(0, position - m_batch / 2);      // a jump: a screenful around it
        // Near the end the block is moved back to stay full: with 520 rows and a batch of 100, a
        // jump to 500 reads from 420 instead of 450.
        if (m_atEnd)
            first = qMax<qint64>(0, qMin(first, known - m_batch));
    }
    // Only rows known to exist: what lies beyond is for fetch to find.
    count = int(qMin<qint64>(count, known - first));
    if (count <= 0)
        return;
    const QVector<engine::Record> records = source.fetchAt(first, count);
    if (records.isEmpty())
        return;
    place(first, records);
    trim(position);
}

int RowWindow::fetch(const Source& source, int count)
{
    if (m_atEnd || count <= 0)
        return 0;
    const QVector<engine::Record> records = source.fetchAt(m_known, count);
    // A short answer marks the end. When the last batch happens to be full, the next fetch comes
    // back empty and marks it.
    if (records.size() < count)
        m_atEnd = true;
    if (records.isEmpty())
        return 0;
    place(m_known, records);
    m_known += records.size();
    // Keeps the newest rows, so the next fetch can still append to the window.
    trim(m_known - 1);
    return int(records.size());
}

void RowWindow::discoverAt(const Source& source, qint64 position)
{
    // Rows before a row the result has exist too: read a screenful there and know them all,
    // without reading them.
    const qint64 first = qMax(m_known, position - m_batch / 2);
    const QVector<engine::Record> records = source.fetchAt(first, m_batch);
    if (records.isEmpty()) {
        // Nothing was found there, so the source's count settles where the result ends; it never
        // lowers what is already known.
        m_known = qMax(m_known, source.rowCount());
        m_atEnd = true;
    } else {
        place(first, records);
        // With 100 rows known, a batch of 50 and position 1000, rows 975 to 1024 are read and
        // m_known becomes 1025. The gap is left for readAround.
        m_known = first + records.size();
        m_atEnd = records.size() < m_batch;
    }
}

void RowWindow::countAll(const Source& source)
{
    if (m_atEnd)
        return;
    m_known = qMax(m_known, source.rowCount());
    // From here on fetch returns 0, and rows not in memory come through readAround.
    m_atEnd = true;
}

void RowWindow::placeLast(const QVector<engine::Record>& records)
{
    if (m_atEnd || records.isEmpty())
        return;
    // The last rows take the positions right after the known ones: with 100 known and 20 given,
    // they stand at 100 to 119 until land moves them.
    m_tailFrom = m_known;
    m_tail.clear();
    m_tail.reserve(records.size());
    for (const engine::Record& record : records) {
        Row row;
        row.record = record;
        row.values = record.values;
        m_tail.append(std::move(row));
    }
    m_known += records.size();
    m_atEnd = true;
}

int RowWindow::numberOf(qint64 position) const
{
    // Rows inserted at the position itself are not counted, so the result is the number of the
    // first of them when there are any.
    const qsizetype deleted = std::lower_bound(m_deleted.cbegin(), m_deleted.cend(), position) - m_deleted.cbegin();
    const qsizetype extras = std::count_if(m_extras.cbegin(), m_extras.cend(),
                                           [position](const Extra& x) { return x.anchor < position; });
    return int(position - deleted + extras);
}

int RowWindow::provisionalFrom() const
{
    return m_tailFrom >= 0 ? numberOf(m_tailFrom) : -1;
}

RowWindow::Landing RowWindow::land(qint64 total)
{
    if (m_tailFrom < 0)
        return {};
    const int before = count();
    // Taken before anything moves, while the old numbering still applies.
    const int row = numberOf(m_tailFrom);
    const qint64 from = m_tailFrom;
    // m_known already includes the tail. With 100 rows before a tail of 20 and a total of 1000,
    // the shift is 880 and position 100 becomes 980. A total of 110 gives -10, so the tail
    // overlaps rows already known.
    const qint64 shift = total - m_known;
    auto moved = [from, shift](qint64 position) { return position >= from ? position + shift : position; };
    // Earlier positions go in first because insert replaces: where both meet, the change made in
    // the tail stays.
    QMap<qint64, Row> changed;
    for (auto it = m_changed.cbegin(); it != m_changed.cend(); ++it)
        if (it.key() < from)
            changed.insert(it.key(), it.value());
    for (auto it = m_changed.cbegin(); it != m_changed.cend(); ++it)
        if (it.key() >= from)
            changed.insert(moved(it.key()), it.value());   // a row read twice: the later change
    m_changed = std::move(changed);
    for (qint64& position : m_deleted)
        position = moved(position);
    std::sort(m_deleted.begin(), m_deleted.end());
    // An overlap can list one position twice, and count would then subtract it twice.
    m_deleted.erase(std::unique(m_deleted.begin(), m_deleted.end()), m_deleted.end());
    for (Extra& extra : m_extras)
        extra.anchor = moved(extra.anchor);
    // A stable sort keeps the order of rows inserted at the same anchor.
    std::stable_sort(m_extras.begin(), m_extras.end(), [](const Extra& a, const Extra& b) { return a.anchor < b.anchor; });
    // The user is at the end: its rows stay held, the ones before are read again when shown.
    m_window = std::move(m_tail);
    m_windowStart = from + shift;
    m_tail.clear();
    m_tailFrom = -1;
    m_known = total;
    m_atEnd = true;
    return Landing{row, count() - before};
}

// The index must keep m_extras sorted by anchor, as locate needs. The row number is only passed
// through as the result.
int RowWindow::addExtra(qsizetype index, qint64 anchor, int row, int columns)
{
    Extra extra;
    extra.anchor = anchor;
    extra.row.status = Row::Pending;
    extra.row.values = QVector<QVariant>(columns);
    m_extras.insert(index, extra);
    return row;
}

int RowWindow::insertNew(int row, int columns)
{
    // There is no row to locate, either because the result is empty or because all its rows are
    // deleted.
    if (count() == 0)
        return addExtra(m_extras.size(), m_known, 0, columns);
    // With the same anchor just before an inserted row, else before the result row's
    // position, after rows inserted there earlier.
    const Slot slot = locate(row);
    if (slot.extra >= 0)
        return addExtra(slot.extra, m_extras[slot.extra].anchor, row, columns);
    // With inserted rows at anchors 4, 4 and 7, position 4 gives index 2, behind both rows already
    // there.
    const qsizetype index = std::upper_bound(m_extras.cbegin(), m_extras.cend(), slot.position,
                                             [](qint64 p, const Extra& x) { return p < x.anchor; })
                            - m_extras.cbegin();
    return addExtra(index, slot.position, row, columns);
}

int RowWindow::appendNew(int columns)
{
    return addExtra(m_extras.size(), m_known, count(), columns);
}

// An inserted row simply disappears. A result row keeps its position, loses any edited copy and is
// listed as deleted, so no other position moves. The row number must be valid, as it is not
// checked here.
void RowWindow::remove(int row)
{
    const Slot slot = locate(row);
    if (slot.extra >= 0) {
        m_extras.removeAt(slot.extra);
        return;
    }
    m_changed.remove(slot.position);
    // Inserted in sorted order, which locate and numberOf depend on.
    m_deleted.insert(std::lower_bound(m_deleted.begin(), m_deleted.end(), slot.position), slot.position);
}

// Leaves a result row untouched, unlike remove.
void RowWindow::dropInserted(int row)
{
    const Slot slot = locate(row);
    if (slot.extra >= 0)
        m_extras.removeAt(slot.extra);
}

bool RowWindow::isChange(int row) const
{
    if (row < 0 || row >= count())
        return false;
    // Rows changed or inserted are always kept aside; a row only read is no change.
    const Row* aside = keptAside(locate(row));
    // A row still Pending is not a change yet.
    return aside && (aside->status == Row::Modified || aside->status == Row::Inserted);
}

// Stricter than isChange: a Pending row counts here too, while a row pinned but still Stored does
// not.
bool RowWindow::holdsChanges() const
{
    for (const Row& row : m_changed)
        if (row.status != Row::Stored)
            return true;
    for (const Extra& extra : m_extras)
        if (extra.row.status != Row::Stored)
            return true;
    return false;
}

int RowWindow::heldRowOf(const engine::Record& identity) const
{
    int found = -1;
    // Both parts are compared because a ctid is unique only within its own table.
    for (qsizetype i = 0; i < m_window.size(); ++i)
        if (m_window[i].record.tableOid == identity.tableOid && m_window[i].record.ctid == identity.ctid)
            found = int(m_windowStart + i);
    return found;
}
