// The row window's arithmetic without a server: which row a number stands for after inserts,
// deletes and edits around the window's edges, after a jump to the end and after a re-read,
// and how many rows it reads and holds to get there. The result is a numbered list of rows
// (row at position p has the value p + 1); the data set's own tests cover the real cursor.
#include "db/RowWindow.h"

#include <QtTest/QTest>

namespace {
// A result of `size` rows: the value of the row at position p is p + 1. Counts what it gives.
class NumberedRows : public RowWindow::Source {
public:
    explicit NumberedRows(qint64 size) : m_size(size) {}

    // Gives the rows from `first` up to, but not including, `first + count`, cut off at the end of
    // the result. With 7 rows, a fetch of 5 from position 5 gives positions 5 and 6, values 6 and
    // 7. Starting at or past the end gives an empty list, not an error.
    QVector<engine::Record> fetchAt(qint64 first, int count) const override
    {
        QVector<engine::Record> records;
        for (qint64 p = first; p < qMin(first + count, m_size); ++p) {
            engine::Record record;
            // The value is text, so an edited or inserted row can carry a label such as "a" and be
            // compared the same way. The ctid is the bare position, so value 3 goes with ctid "2";
            // findsAHeldRowByIdentity relies on that and on the table oid 1.
            record.values = {QString::number(p + 1)};
            record.ctid = QByteArray::number(p);
            record.tableOid = 1;
            records.append(record);
        }
        // Rows are counted, not calls, so a fetch cut short by the end adds only what it returned.
        given += records.size();
        return records;
    }
    // Leaves `given` alone: counting costs nothing here, which lets the tests tell a counted end
    // from one reached by reading.
    qint64 rowCount() const override { return m_size; }

    // Mutable because fetchAt is const and the window is handed a const source.
    mutable qint64 given = 0;                   // rows handed out so far

private:
    qint64 m_size;
};

// Small sizes so every edge is a few rows away: 5 rows a batch, 10 held at most.
constexpr int kBatch = 5;
// Two batches. Changed rows are kept beside these, so the cases with one change after a jump allow
// kHeld + 1.
constexpr int kHeld = 10;
} // namespace

// The table tests share one course: a script drives a fresh window through run(), then the
// window's count, changes and rows are compared with the expected columns. The two tests at the
// end call the window directly.
class RowWindowArithmeticTest : public QObject {
    Q_OBJECT

private:
    // Runs `script` (steps separated by ';'):
    //   fetch N | end | jump P | read R | reset
    //   last            (the last screen read before the count: numbered provisionally)
    //   land            (the count comes)
    //   insert R label  (a new row before R, posted with `label`)
    //   pending R       (a new row before R, not posted)
    //   append label    (a new row after the last, posted)
    //   edit R label    (row R kept aside with `label`)
    //   delete R | drop R (drops R only when it was inserted)
    static void run(RowWindow& window, const NumberedRows& rows, const QString& script)
    {
        // The text after a ';' starts with a blank, which simplified() removes; otherwise the
        // operation would be an empty word.
        for (const QString& step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList w = step.simplified().split(QLatin1Char(' '));
            const QString& op = w[0];
            // A missing or unreadable number becomes 0, so a step written without its row quietly
            // acts on row 0.
            auto number = [&](int i) { return w.value(i).toInt(); };
            if (op == QLatin1String("fetch")) {
                window.fetch(rows, number(1));
            } else if (op == QLatin1String("end")) {
                window.countAll(rows);
            } else if (op == QLatin1String("last")) {
                // Hands over the last batch without telling the window where it belongs. The start
                // is held at 0 for results shorter than a batch. With 7 rows it is 2, giving
                // values 3 to 7, of which 3 to 5 were already read by "fetch 5".
                window.placeLast(rows.fetchAt(qMax<qint64>(0, rows.rowCount() - kBatch), kBatch));
            } else if (op == QLatin1String("land")) {
                window.land(rows.rowCount());
            } else if (op == QLatin1String("jump")) {
                window.discoverAt(rows, number(1));
            } else if (op == QLatin1String("read")) {
                // A failing check returns from run() only, not from the test that called it, so
                // numbersAfterChanges asks currentTestFailed() afterwards.
                QVERIFY2(window.read(number(1), &rows), qPrintable(step));
            } else if (op == QLatin1String("reset")) {
                // Passes the window's own mode back in, so a re-read stays bounded or forward-only
                // as the test row began.
                window.reset(window.bounded());
            } else if (op == QLatin1String("insert") || op == QLatin1String("pending") || op == QLatin1String("append")) {
                // Both calls return the number of the new row, which is then pinned to fill it in.
                // An insert takes the number it names and pushes that row down: after "insert 2
                // a", "insert 2 b" puts b before a, while "insert 3 b" puts it after.
                const int row = op == QLatin1String("append") ? window.appendNew(1) : window.insertNew(number(1), 1);
                RowWindow::Row* added = window.pin(row, &rows);
                QVERIFY2(added && added->status == RowWindow::Row::Pending, qPrintable(step));
                // Posting is imitated by giving the row its value and moving its status from
                // Pending to Inserted. A "pending" step stops before that, so the row stays
                // unposted.
                if (op != QLatin1String("pending")) {
                    // The label is the last word in both forms, "insert R label" and "append
                    // label", though its index differs.
                    added->values = {w.last()};
                    added->status = RowWindow::Row::Inserted;
                }
            } else if (op == QLatin1String("edit")) {
                // Pinning with the source lets a row be edited that the window does not hold at
                // that moment, as after a jump or once the count has landed.
                RowWindow::Row* row = window.pin(number(1), &rows);
                QVERIFY2(row, qPrintable(step));
                row->values = {w[2]};
                row->status = RowWindow::Row::Modified;
            } else if (op == QLatin1String("delete")) {
                window.remove(number(1));
            } else if (op == QLatin1String("drop")) {
                window.dropInserted(number(1));
            } else {
                // A misspelt step fails the test instead of being skipped, which would leave the
                // expectations checking a different script.
                QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
            }
        }
    }

private slots:
    void numbersAfterChanges_data()
    {
        // The column type must match what is streamed into it, hence the LL on the sizes below; a
        // plain int would not fit a qint64 column.
        QTest::addColumn<qint64>("size");        // rows in the result
        QTest::addColumn<bool>("bounded");       // a scrollable result (rows may be dropped)
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("count");          // rows known afterwards
        // Read in the order written, and the order matters: reading one row can push others out of
        // the window, so far-apart rows force reads by position.
        QTest::addColumn<QString>("rows");       // "row=value ...": what the rows show
        QTest::addColumn<QString>("changes");    // the rows that are changes, in order
        QTest::addColumn<int>("heldAtMost");
        // Includes the rows read again while the "rows" column is checked, not just those the
        // script asked for.
        QTest::addColumn<int>("readAtMost");     // rows the source gave in all

        QTest::newRow("first batch") << 100LL << true << "fetch 5" << 5
                                     << "0=1 4=5" << "" << 5 << 5;
        QTest::newRow("a short result ends") << 3LL << true << "fetch 5" << 3
                                             << "0=1 2=3" << "" << 3 << 3;
        QTest::newRow("insert before the first row") << 100LL << true << "fetch 5; insert 0 a" << 6
                                                     << "0=a 1=1 5=5" << "0" << 6 << 5;
        QTest::newRow("insert before the last known row") << 100LL << true << "fetch 5; insert 4 a" << 6
                                                          << "3=4 4=a 5=5" << "4" << 6 << 5;
        QTest::newRow("insert before an inserted row") << 100LL << true << "fetch 5; insert 2 a; insert 2 b" << 7
                                                       << "1=2 2=b 3=a 4=3" << "2 3" << 7 << 5;
        QTest::newRow("insert after rows inserted there") << 100LL << true << "fetch 5; insert 2 a; insert 3 b" << 7
                                                          << "2=a 3=b 4=3" << "2 3" << 7 << 5;
        QTest::newRow("delete the first row") << 100LL << true << "fetch 5; delete 0" << 4
                                              << "0=2 3=5" << "" << 5 << 5;
        // Four rows remain after the deletion and five more arrive, making 9. The next fetch must
        // go on from value 6, not give the deleted 5 again, so row 4 shows 6 and row 8 shows 10.
        QTest::newRow("delete the last known row, then fetch on") << 100LL << true << "fetch 5; delete 4; fetch 5" << 9
                                                                  << "3=4 4=6 8=10" << "" << 10 << 10;
        QTest::newRow("delete an inserted row") << 100LL << true << "fetch 5; insert 1 a; delete 1" << 5
                                                << "0=1 1=2 4=5" << "" << 5 << 5;
        // Deleting row 2 takes value 3 away, a takes its number, and row 3 is then value 4, which
        // becomes x. One row fewer and one more leaves the count at 10, with row 4 showing 5
        // again.
        QTest::newRow("around a deletion and an insertion") << 100LL << true
                                                           << "fetch 10; delete 2; insert 2 a; edit 3 x" << 10
                                                           << "1=2 2=a 3=x 4=5 9=10" << "2 3" << 12 << 10;
        QTest::newRow("a pending new row is a change until dropped") << 100LL << true
                                                                     << "fetch 5; pending 1; drop 1" << 5
                                                                     << "0=1 1=2" << "" << 5 << 5;
        QTest::newRow("dropping a result row does nothing") << 100LL << true << "fetch 5; drop 1" << 5
                                                            << "1=2" << "" << 5 << 5;
        // The last fetch is cut to 45 rows, so the script reads 100. The limit of 115 leaves three
        // batches for rows that were dropped and must be read again.
        QTest::newRow("scrolling on holds a bounded window") << 100LL << true
                                                            << "fetch 5; fetch 50; fetch 50" << 100
                                                            << "99=100 0=1 50=51" << "" << kHeld << 115;
        QTest::newRow("a forward-only result holds every row") << 100LL << false
                                                              << "fetch 5; fetch 50; fetch 50" << 100
                                                              << "99=100 0=1 50=51" << "" << 100 << 100;
        // Five rows from the fetch, and one batch for each of the two far-apart rows checked, make
        // the 15.
        QTest::newRow("the end is counted, not read") << 1000000LL << true << "fetch 5; end" << 1000000
                                                      << "999999=1000000 500000=500001" << "" << kHeld << 15;
        QTest::newRow("an edit survives a jump to the end and back") << 1000LL << true
                                                                    << "fetch 5; edit 2 x; end; read 999" << 1000
                                                                    << "2=x 999=1000 1=2" << "2" << kHeld + 1 << 15;
        QTest::newRow("insert before the last row after a jump") << 1000LL << true << "end; insert 999 a" << 1001
                                                                 << "998=999 999=a 1000=1000" << "999" << kHeld + 1 << 10;
        QTest::newRow("append after a jump to the end") << 20LL << true << "end; append a" << 21
                                                        << "19=20 20=a 0=1" << "20" << kHeld + 1 << 25;
        QTest::newRow("delete the last row after a jump") << 1000LL << true << "end; read 999; delete 999" << 999
                                                          << "998=999 0=1" << "" << kHeld << 15;
        // Row 502 is the last one known after the jump, hence 503. Rows between, such as 250, have
        // a number without having been read and are fetched when asked for.
        QTest::newRow("a jump far ahead learns of the rows between") << 1000LL << true << "fetch 5; jump 500" << 503
                                                                     << "502=503 250=251" << "" << kHeld << 15;
        QTest::newRow("a jump past the end counts the rows") << 100LL << true << "fetch 5; jump 500" << 100
                                                             << "99=100 4=5" << "" << kHeld << 15;
        // Ctrl+End before the count is known: the last screen numbered right after the rows
        // known, then placed by the count; changes made meanwhile go along.
        QTest::newRow("the last rows before the count") << 1000LL << true << "fetch 5; last" << 10
                                                         << "5=996 9=1000 4=5 0=1" << "" << kHeld << 10;
        QTest::newRow("the count lands") << 1000LL << true << "fetch 5; last; land" << 1000
                                         << "999=1000 995=996 994=995 990=991 0=1" << "" << kHeld << 25;
        QTest::newRow("up across the provisional rows once counted") << 1000LL << true
                                                                    << "fetch 5; last; read 5; land; read 994" << 1000
                                                                    << "994=995 993=994 995=996" << "" << kHeld << 15;
        // Ten rows are known before the count, five of them provisional. The count adds 990 in
        // front of the provisional ones, so the edit on row 9 moves to row 999.
        QTest::newRow("edit at the end before the count") << 1000LL << true << "fetch 5; last; edit 9 x; land" << 1000
                                                           << "999=x 998=999 0=1" << "999" << kHeld + 1 << 15;
        QTest::newRow("edit at the end after the count") << 1000LL << true << "fetch 5; last; land; edit 999 x" << 1000
                                                          << "999=x 998=999 0=1" << "999" << kHeld + 1 << 15;
        QTest::newRow("delete the last row before the count") << 1000LL << true << "fetch 5; last; delete 9; land" << 999
                                                               << "998=999 997=998 0=1" << "" << kHeld << 15;
        QTest::newRow("delete the last row after the count") << 1000LL << true << "fetch 5; last; land; delete 999" << 999
                                                              << "998=999 997=998 0=1" << "" << kHeld << 15;
        QTest::newRow("insert before the last row before the count") << 1000LL << true
                                                                      << "fetch 5; last; insert 9 a; land" << 1001
                                                                      << "998=999 999=a 1000=1000" << "999" << kHeld + 1 << 15;
        QTest::newRow("append before the count") << 1000LL << true << "fetch 5; last; append a; land" << 1001
                                                 << "999=1000 1000=a 0=1" << "1000" << kHeld + 1 << 15;
        // The deletion leaves four rows at the top, so the result ends at 999 rows. From row 3 on
        // a row's value is its number plus 2: row 3 shows 5 and row 994 shows 996.
        QTest::newRow("a change before the provisional rows stays") << 1000LL << true
                                                                   << "fetch 5; edit 2 x; delete 3; last; land" << 999
                                                                   << "2=x 3=5 998=1000 994=996" << "2" << kHeld + 1 << 20;
        QTest::newRow("the count lands while the user is at the top") << 1000LL << true
                                                                     << "fetch 5; last; read 0; read 4; land" << 1000
                                                                     << "0=1 999=1000 500=501" << "" << kHeld << 25;
        // The fetch and the last screen already use up the 10 rows allowed, so neither the reads
        // in the script nor the checks may go back to the source.
        QTest::newRow("no count yet: the rows before are read, the provisional ones kept")
            << 1000LL << true << "fetch 5; last; edit 8 x; read 0; read 3" << 10 << "8=x 9=1000 5=996 3=4 0=1" << "8" << kHeld + 1 << 10;
        QTest::newRow("a failed count, then one that lands") << 1000LL << true << "fetch 5; last; edit 8 x; read 0; land" << 1000
                                                             << "998=x 999=1000 997=998 0=1" << "998" << kHeld + 1 << 20;
        // The last screen repeats values 3 to 5, so 10 rows are known for a moment. The count
        // brings them down to 7, and no value may show twice.
        QTest::newRow("a small result read twice") << 7LL << true << "fetch 5; last; land" << 7
                                                   << "0=1 4=5 5=6 6=7" << "" << kHeld << 15;
        // Five rows before and five after the reset make the 10 read. The deleted value 4 is back
        // in row 3, and neither x nor a remains.
        QTest::newRow("a re-read forgets what was kept aside") << 100LL << true
                                                               << "fetch 5; edit 1 x; insert 0 a; delete 3; reset; fetch 5" << 5
                                                               << "0=1 1=2 3=4" << "" << 5 << 10;
    }
    void numbersAfterChanges()
    {
        QFETCH(qint64, size);
        QFETCH(bool, bounded);
        QFETCH(QString, script);
        QFETCH(int, count);
        QFETCH(QString, rows);
        QFETCH(QString, changes);
        QFETCH(int, heldAtMost);
        QFETCH(int, readAtMost);

        RowWindow window(kBatch, kHeld);
        window.reset(bounded);
        NumberedRows result(size);
        run(window, result, script);
        // Without this stop, a step that failed in run() would be followed by misleading
        // mismatches below.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(window.count(), count);
        QStringList changed;
        // Capped so that the million-row case stays quick; the changes expected in the table lie
        // at row 1000 or lower. isChange() gets no source, so this loop adds nothing to the rows
        // given.
        for (int row = 0; row < qMin(count, 2000); ++row)
            if (window.isChange(row))
                changed << QString::number(row);
        QCOMPARE(changed.join(QLatin1Char(' ')), changes);
        // Asks about the window as a whole, so it also covers rows past the cap above.
        QCOMPARE(window.holdsChanges(), !changes.isEmpty());
        for (const QString& expected : rows.split(QLatin1Char(' '))) {
            const int row = expected.section(QLatin1Char('='), 0, 0).toInt();
            const RowWindow::Row* read = window.read(row, &result);
            QVERIFY2(read, qPrintable(expected));
            QCOMPARE(read->values.value(0).toString(), expected.section(QLatin1Char('='), 1));
            // Checked after each read, since a read may bring in a batch; a check after the loop
            // would miss a limit passed in between.
            QVERIFY2(window.heldCount() <= heldAtMost,
                     qPrintable(QStringLiteral("%1 held after reading row %2").arg(window.heldCount()).arg(row)));
        }
        // Has to come after the loop, whose reads count towards the limit.
        QVERIFY2(result.given <= readAtMost, qPrintable(QStringLiteral("%1 rows read").arg(result.given)));
    }

    // Where the rows the count adds (or takes, in a result shorter than two screens) appear,
    // for the grid to place them without moving what it shows.
    void landingTellsWhereRowsAppear_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("script");     // before the last screen is read
        QTest::addColumn<int>("from");           // the first provisional row
        QTest::addColumn<int>("change");
        // 5 rows known and 5 provisional make 10; the count of 1000 adds 990. A deletion or
        // insertion at the top shifts the first provisional row but not the change: 9 becomes 999,
        // and 11 becomes 1001.
        QTest::newRow("a big result") << 1000LL << "fetch 5" << 5 << 990;
        QTest::newRow("after a deletion") << 1000LL << "fetch 5; delete 1" << 4 << 990;
        QTest::newRow("after an insertion") << 1000LL << "fetch 5; insert 1 a" << 6 << 990;
        // The change is negative: 10 rows are known before the count and 7 after it, as three were
        // read twice.
        QTest::newRow("rows read twice") << 7LL << "fetch 5" << 5 << -3;
    }
    void landingTellsWhereRowsAppear()
    {
        QFETCH(qint64, size);
        QFETCH(QString, script);
        QFETCH(int, from);
        QFETCH(int, change);
        RowWindow window(kBatch, kHeld);
        window.reset(true);
        NumberedRows result(size);
        run(window, result, script + QStringLiteral("; last"));
        QCOMPARE(window.provisionalFrom(), from);
        // Taken before landing and with the provisional rows in it, so that it can be compared
        // with the change reported.
        const int before = window.count();
        const RowWindow::Landing landing = window.land(result.rowCount());
        QCOMPARE(landing.row, from);
        QCOMPARE(landing.change, change);
        QCOMPARE(window.count(), before + change);
        // -1 means that no rows are provisional any more.
        QCOMPARE(window.provisionalFrom(), -1);
        QCOMPARE(window.land(result.rowCount()).change, 0);   // once only
    }

    // Without a source nothing is read: a row not held is not there (a lost link).
    void withoutASourceNothingIsRead()
    {
        RowWindow window(kBatch, kHeld);
        window.reset(true);
        NumberedRows result(100);
        // Makes all 100 rows known by number without bringing row 50 into the window, which the
        // next two checks depend on.
        window.countAll(result);
        QCOMPARE(window.count(), 100);
        QVERIFY(!window.read(50, nullptr));
        QVERIFY(!window.pin(50, nullptr));
        // This read brings row 50 in, so the same read without a source succeeds on the next line.
        QVERIFY(window.read(50, &result));
        QVERIFY(window.read(50, nullptr));
        // With 100 rows the last number is 99. A number outside the result gives null even with a
        // source at hand.
        QVERIFY(!window.read(100, &result));
        QVERIFY(!window.read(-1, &result));
    }

    // After a re-read the row written is found among the rows read, by its identity.
    void findsAHeldRowByIdentity()
    {
        RowWindow window(kBatch, kHeld);
        window.reset(true);
        NumberedRows result(100);
        window.fetch(result, 5);
        engine::Record third;
        third.tableOid = 1;
        third.ctid = "2";
        // ctid "2" is position 2 in NumberedRows, among the five rows fetched.
        QCOMPARE(window.heldRowOf(third), 2);
        third.ctid = "7";
        // Position 7 exists in the result but was not fetched. The search covers held rows only
        // and reports -1 instead of reading on.
        QCOMPARE(window.heldRowOf(third), -1);
        third.ctid = "2";
        third.tableOid = 2;
        // A ctid is unique only within its table, so the same ctid under another table oid must
        // not match.
        QCOMPARE(window.heldRowOf(third), -1);
    }
};

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// defined in this source file, not in a header.
QTEST_GUILESS_MAIN(RowWindowArithmeticTest)
#include "RowWindowArithmeticTest.moc"
