// Live writes against what a server's table may do: each change either does exactly what
// was asked or reports a clear error with the table unchanged; and every value the
// server can store identifies its row, whatever the client makes of it.
#include "EngineFixture.h"
#include "tests/support/OtherSession.h"
#include "tests/support/TestCluster.h"
#include "tests/support/TestTime.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/ParamScanner.h"
#include "engine/Status.h"

#include <QtTest/QTest>

#include <ctime>

#include <tuple>

using namespace engine;

namespace {

CursorOptions live()
{
    CursorOptions options;
    options.live = true;
    return options;
}

constexpr int notFound = -1;   // a deletion that found no row (it counts as done)

} // namespace

class LiveWriteTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    std::unique_ptr<Connection> connection;

    // The target table and the one a trigger or rule may send rows to.
    QStringList tables()
    {
        return pg.rows(QStringLiteral("SELECT 'w', id, v FROM engine_w UNION ALL SELECT 'side', id, v FROM engine_side"
                                      " ORDER BY 1 DESC, 2"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
    }
    void init()
    {
        QVERIFY(pg.exec(QStringLiteral(
            "DROP TABLE IF EXISTS engine_w, engine_side, engine_kinds, engine_refuse CASCADE;"
            "DROP FUNCTION IF EXISTS engine_w_trigger() CASCADE;"
            "CREATE TABLE engine_w (id int PRIMARY KEY, v text);"
            "CREATE TABLE engine_side (id int, v text);"
            "INSERT INTO engine_w VALUES (1, 'a'), (2, 'b')")));
        connection = EngineFixture::open(pg);
    }
    void cleanup() { connection.reset(); }
    void cleanupTestCase()
    {
        Engine::shutdown();
        QVERIFY(pg.exec(QStringLiteral("DROP TABLE IF EXISTS engine_w, engine_side, engine_kinds CASCADE;"
                                       "DROP FUNCTION IF EXISTS engine_w_trigger() CASCADE")));
        QVERIFY(pg.execAdmin(QStringLiteral("DROP ROLE IF EXISTS engine_legacy")));
    }

    void serverBehaviours_data()
    {
        QTest::addColumn<QString>("setup");     // the table's own behaviour, before the row is read
        QTest::addColumn<QString>("other");     // another session, after the row is read
        // edit (v of row 1 to 'x'), delete (row 1), insert (3, 'c'); ", looking around": with
        // row 2 to look at again in the commit's round trip
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("code");          // 0: done; notFound; else the error's status
        QTest::addColumn<QString>("message");   // the error's text
        QTest::addColumn<QStringList>("after"); // both tables afterwards

        const QStringList unchanged{"w|1|a", "w|2|b"};
        const QString function = QStringLiteral("CREATE FUNCTION engine_w_trigger() RETURNS trigger LANGUAGE plpgsql AS $f$ %1 $f$;");
        const QString policies = QStringLiteral(
            "ALTER TABLE engine_w ENABLE ROW LEVEL SECURITY; ALTER TABLE engine_w FORCE ROW LEVEL SECURITY;"
            "CREATE POLICY s ON engine_w FOR SELECT USING (true);");
        const QString notDeleted = QStringLiteral("The record was not deleted: the table's row-level security policy "
                                                  "or one of its triggers kept it in the table");
        const QString notChanged = QStringLiteral("The record was not changed: the table's row-level security "
                                                  "policy or one of its triggers kept it as it was");
        const QString notStored = QStringLiteral("The new record was not stored: a trigger or rule of the table did "
                                                 "not keep it in the table, so nothing was written");
        const QString changedMeanwhile = QStringLiteral("The record was changed or deleted by another user since it was read");

        QTest::newRow("edit") << "" << "" << "edit" << 0 << "" << QStringList{"w|1|x", "w|2|b"};
        QTest::newRow("delete") << "" << "" << "delete" << 0 << "" << QStringList{"w|2|b"};
        QTest::newRow("insert") << "" << "" << "insert" << 0 << "" << QStringList{"w|1|a", "w|2|b", "w|3|c"};
        QTest::newRow("edit, looking around") << "" << "" << "edit, looking around" << 0 << ""
                                              << QStringList{"w|1|x", "w|2|b"};
        QTest::newRow("delete, looking around") << "" << "" << "delete, looking around" << 0 << "" << QStringList{"w|2|b"};

        QTest::newRow("delete, another session deleted it") << "" << "DELETE FROM engine_w WHERE id = 1" << "delete"
                                                            << notFound << "" << QStringList{"w|2|b"};
        QTest::newRow("delete, another session changed it") << "" << "UPDATE engine_w SET v = 'o' WHERE id = 1"
                                                            << "delete" << notFound << ""
                                                            << QStringList{"w|1|o", "w|2|b"};
        QTest::newRow("edit, another session changed it")
            << "" << "UPDATE engine_w SET v = 'o' WHERE id = 1" << "edit" << status::RecordChanged << changedMeanwhile
            << QStringList{"w|1|o", "w|2|b"};
        QTest::newRow("edit, another session wrote the same values again")
            << "" << "UPDATE engine_w SET v = v WHERE id = 1" << "edit" << status::RecordChanged << changedMeanwhile
            << unchanged;

        // Row-level security that shows the row but lets no one change or delete it.
        QTest::newRow("delete under a policy without DELETE")
            << policies + "CREATE POLICY u ON engine_w FOR UPDATE USING (true);" << "" << "delete"
            << status::WriteRefused << notDeleted << unchanged;
        QTest::newRow("edit under a policy without UPDATE")
            << policies + "CREATE POLICY d ON engine_w FOR DELETE USING (true);" << "" << "edit" << status::WriteRefused
            << notChanged << unchanged;
        QTest::newRow("insert under a policy that refuses it")
            << policies + "CREATE POLICY i ON engine_w FOR INSERT WITH CHECK (id < 3);" << "" << "insert"
            << status::StatementFailed << "new row violates row-level security policy for table \"engine_w\""
            << unchanged;

        // Triggers that keep, move or divert the row.
        QTest::newRow("delete, BEFORE DELETE trigger returns NULL")
            << function.arg("BEGIN RETURN NULL; END")
                   + "CREATE TRIGGER t BEFORE DELETE ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()"
            << "" << "delete" << status::WriteRefused << notDeleted << unchanged;
        QTest::newRow("edit, BEFORE UPDATE trigger returns NULL")
            << function.arg("BEGIN RETURN NULL; END")
                   + "CREATE TRIGGER t BEFORE UPDATE ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()"
            << "" << "edit" << status::WriteRefused << notChanged << unchanged;
        // The trigger gives the row a new version and keeps it: what it did is undone with
        // the deletion, so the row is still there as read.
        QTest::newRow("delete, BEFORE DELETE trigger updates the row and returns NULL")
            << function.arg("BEGIN UPDATE engine_w SET v = v || '!' WHERE id = OLD.id; RETURN NULL; END")
                   + "CREATE TRIGGER t BEFORE DELETE ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()"
            << "" << "delete" << status::WriteRefused << notDeleted << unchanged;
        QTest::newRow("insert, BEFORE INSERT trigger stores it elsewhere and returns NULL")
            << function.arg("BEGIN INSERT INTO engine_side VALUES (NEW.id, NEW.v); RETURN NULL; END")
                   + "CREATE TRIGGER t BEFORE INSERT ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()"
            << "" << "insert" << status::WriteRefused << notStored << unchanged;
        // A statement trigger runs when no row is changed too: what it did goes with the
        // refused change.
        QTest::newRow("edit, BEFORE UPDATE trigger returns NULL, a statement trigger writes elsewhere")
            << function.arg("BEGIN IF TG_LEVEL = 'STATEMENT' THEN INSERT INTO engine_side VALUES (0, 'stmt'); END IF;"
                            " RETURN NULL; END")
                   + "CREATE TRIGGER t BEFORE UPDATE ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger();"
                     "CREATE TRIGGER s AFTER UPDATE ON engine_w FOR EACH STATEMENT EXECUTE FUNCTION engine_w_trigger()"
            << "" << "edit" << status::WriteRefused << notChanged << unchanged;
        // A trigger failing with the very error that stands for "not one row" is the trigger's
        // failure, and its text reaches the user.
        QTest::newRow("edit, a trigger fails as a change of no row would")
            << function.arg("BEGIN PERFORM pg_catalog.concat('pgteszt: rows changed ', 0)::pg_catalog.bool; RETURN NEW; END")
                   + "CREATE TRIGGER t BEFORE UPDATE ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()"
            << "" << "edit" << status::StatementFailed
            << "invalid input syntax for type boolean: \"pgteszt: rows changed 0\"" << unchanged;
        // The server ends the session during the change itself, and says so: nothing was stored.
        QTest::newRow("link lost during the change")
            << function.arg("BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END")
                   + "CREATE TRIGGER t BEFORE UPDATE ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()"
            << "" << "edit" << status::ConnectionLost
            << "The connection to the database server was lost: terminating connection due to administrator command"
            << unchanged;
        QTest::newRow("insert, DO INSTEAD rule")
            << "CREATE RULE r AS ON INSERT TO engine_w DO INSTEAD INSERT INTO engine_side VALUES (NEW.id, NEW.v)"
            << "" << "insert" << status::StatementFailed
            << "cannot perform INSERT RETURNING on relation \"engine_w\"" << unchanged;
        // Once as it is, once with a look around that goes with the commit: a failed commit
        // must not pass for a failed look.
        const QString deferred = QStringLiteral(
            "CREATE CONSTRAINT TRIGGER t AFTER INSERT ON engine_w DEFERRABLE INITIALLY DEFERRED"
            " FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()");
        for (const QString& look : {QString(), QStringLiteral(", looking around")}) {
            QTest::addRow("insert refused when it is committed%s", qPrintable(look))
                << function.arg("BEGIN RAISE EXCEPTION 'refused at commit'; END") + deferred << ""
                << "insert" + look << status::StatementFailed << "refused at commit" << unchanged;
            // The link dies while the change is committed: whether it was stored is not known
            // (here it was not), and the caller must not send it again blindly.
            QTest::addRow("link lost while the insert is committed%s", qPrintable(look))
                << function.arg("BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END") + deferred
                << "" << "insert" + look << status::OutcomeUnknown
                << "The connection to the database server was lost while the change was being committed: whether "
                   "it was stored is unknown"
                << unchanged;
        }
    }
    void serverBehaviours()
    {
        QFETCH(QString, setup);
        QFETCH(QString, other);
        QFETCH(QString, action);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QStringList, after);
        if (!setup.isEmpty())
            QVERIFY(pg.exec(setup));
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id, v FROM engine_w ORDER BY id"), {}, live());
        QVERIFY(cursor->writable());
        const QVector<Record> rows = cursor->fetch(10);
        const Record row = rows.value(0);
        QCOMPARE(row.values, QVector<QVariant>({1, QStringLiteral("a")}));
        if (!other.isEmpty())
            QVERIFY(pg.exec(other));
        const QString looking = QStringLiteral(", looking around");
        Cursor::Around around;
        around.rows = {rows.value(1)};
        Cursor::Around* look = action.endsWith(looking) ? &around : nullptr;
        if (look)
            action.chop(looking.size());

        int outcome = 0;
        QString text;
        try {
            if (action == u"edit") {
                const Record stored = cursor->modify(row, {1, QStringLiteral("x")}, look);
                QCOMPARE(stored.values, QVector<QVariant>({1, QStringLiteral("x")}));
                QVERIFY(stored.xmin != row.xmin);
            } else if (action == u"delete") {
                outcome = cursor->remove(row, look) ? 0 : notFound;
            } else {
                const Record stored = cursor->insert({3, QStringLiteral("c")}, look);
                QCOMPARE(stored.values, QVector<QVariant>({3, QStringLiteral("c")}));
            }
        } catch (const EngineError& error) {
            outcome = error.code();
            text = error.message();
            QCOMPARE(error.connectionLost(), code == status::OutcomeUnknown || code == status::ConnectionLost);
        }
        QCOMPARE(text, message);
        QCOMPARE(outcome, code);
        QCOMPARE(tables(), after);
        // The look tells of row 2 only when the change was kept.
        if (look)
            QCOMPARE(around.stillStored, code == 0 ? QVector<bool>{true} : QVector<bool>{});
        // Nothing is left open on the link: a failed change took its transaction with it.
        // (The close's commit goes unawaited: it ends the transaction once the server has it.)
        cursor->close();
        if (!connection->isBroken())
            QTRY_COMPARE_WITH_TIMEOUT(pg.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity"
                                                          " WHERE usename = current_user"
                                                          " AND state LIKE 'idle in transaction%'")),
                                      QStringLiteral("0"), TestTime::limit(5000));
    }

    void insideTheCallersTransaction()
    {
        // A refused change undoes only itself: what the transaction did before stays.
        QVERIFY(pg.exec(QStringLiteral(
            "CREATE FUNCTION engine_w_trigger() RETURNS trigger LANGUAGE plpgsql AS $f$"
            " BEGIN INSERT INTO engine_side VALUES (NEW.id, NEW.v); RETURN NULL; END $f$;"
            "CREATE TRIGGER t BEFORE INSERT ON engine_w FOR EACH ROW WHEN (NEW.id > 5) EXECUTE FUNCTION engine_w_trigger()")));
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id, v FROM engine_w ORDER BY id"), {}, live());
        connection->beginTransaction();
        std::ignore = cursor->insert({3, QStringLiteral("c")});
        try {
            std::ignore = cursor->insert({6, QStringLiteral("f")});
            QFAIL("a diverted row was reported stored");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::WriteRefused);
        }
        QVERIFY(connection->inTransaction());
        connection->commit();
        QCOMPARE(tables(), QStringList({"w|1|a", "w|2|b", "w|3|c"}));
    }

    // A table split the old way: two child tables inherit from it, and a trigger stores each
    // new row in one of them and gives back NULL. The row is the table's all the same.
    void oldStylePartitions_data()
    {
        QTest::addColumn<QString>("route");     // the trigger's body: where the row goes
        QTest::addColumn<QString>("how");       // "", "looking around", "with a rule", "in the caller's transaction",
                                                // "split after the result opened"
        QTest::addColumn<QString>("storedIn");  // the table that holds the row; empty: refused
        QTest::addColumn<QStringList>("after"); // tableoid|id|v of the table and its children

        const QStringList before{"engine_w|1|a", "engine_w|2|b"};
        const QStringList stored{"engine_w|1|a", "engine_w|2|b", "engine_w_low|3|c"};
        const QString toLow = QStringLiteral("INSERT INTO engine_w_low VALUES (NEW.*);");
        // Split after the result opened: what the login knew of the table is out of date.
        for (const char* how : {"", "looking around", "with a rule", "split after the result opened"}) {
            QTest::addRow("stored in a child table%s%s", *how ? ", " : "", how)
                << toLow << how << "engine_w_low" << stored;
        }
        // There, rows the transaction wrote before could pass for the new one: refused.
        QTest::newRow("stored in a child table, in the caller's transaction")
            << toLow << "in the caller's transaction" << "" << before;
        QTest::newRow("stored in a child table's child")
            << "INSERT INTO engine_w_low_a VALUES (NEW.*);" << "" << "engine_w_low_a"
            << QStringList{"engine_w|1|a", "engine_w|2|b", "engine_w_low_a|3|c"};
        // An exception block runs the insert in a subtransaction of its own.
        for (const char* how : {"", "with a rule"}) {
            QTest::addRow("stored in a child table in an exception block%s%s", *how ? ", " : "", how)
                << "BEGIN " + toLow + " EXCEPTION WHEN unique_violation THEN NULL; END;" << how << "engine_w_low"
                << stored;
        }
        // Which of the two is the user's row cannot be told: nothing is stored.
        QTest::newRow("stored in two child tables")
            << toLow + "INSERT INTO engine_w_high VALUES (NEW.id + 10, NEW.v);" << "" << "" << before;
        QTest::newRow("stored in two child tables, with a rule")
            << toLow + "INSERT INTO engine_w_high VALUES (NEW.id + 10, NEW.v);" << "with a rule" << "" << before;
        QTest::newRow("stored outside the table") << "INSERT INTO engine_side VALUES (NEW.*);" << "" << "" << before;
        QTest::newRow("stored outside the table, with a rule")
            << "INSERT INTO engine_side VALUES (NEW.*);" << "with a rule" << "" << before;
        QTest::newRow("not stored at all") << "" << "" << "" << before;
        QTest::newRow("not stored at all, split after the result opened")
            << "" << "split after the result opened" << "" << before;
        // The trigger keeps the row in the table itself and writes to a child table too:
        // the table's own row is the one given back.
        QTest::newRow("kept in the table, a copy in a child table")
            << "INSERT INTO engine_w_high VALUES (NEW.id + 10, NEW.v); RETURN NEW;" << "" << "engine_w"
            << QStringList{"engine_w|1|a", "engine_w|2|b", "engine_w|3|c", "engine_w_high|13|c"};
    }
    void oldStylePartitions()
    {
        QFETCH(QString, route);
        QFETCH(QString, how);
        QFETCH(QString, storedIn);
        QFETCH(QStringList, after);
        const QString split = QStringLiteral(
            "CREATE TABLE engine_w_low (CHECK (id < 10)) INHERITS (engine_w);"
            "CREATE TABLE engine_w_low_a () INHERITS (engine_w_low);"
            "CREATE TABLE engine_w_high (CHECK (id >= 10)) INHERITS (engine_w);"
            "CREATE FUNCTION engine_w_trigger() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN %1 RETURN NULL; END $f$;"
            "CREATE TRIGGER t BEFORE INSERT ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()").arg(route);
        const bool splitLater = how == u"split after the result opened";
        if (!splitLater)
            QVERIFY(pg.exec(split));
        if (how == u"with a rule")
            QVERIFY(pg.exec(QStringLiteral("CREATE RULE r AS ON UPDATE TO engine_w DO ALSO NOTIFY engine_w")));
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id, v FROM engine_w ORDER BY id"), {}, live());
        QVERIFY(cursor->writable());
        const QVector<Record> rows = cursor->fetch(10);
        QCOMPARE(rows.size(), 2);
        if (splitLater)
            QVERIFY(pg.exec(split));
        Cursor::Around around;
        around.rows = {rows.value(1)};
        const bool inTransaction = how == u"in the caller's transaction";
        if (inTransaction)
            connection->beginTransaction();
        const QString allRows = QStringLiteral("SELECT tableoid::regclass, id, v FROM engine_w ORDER BY id");
        try {
            const Record row = cursor->insert({3, QStringLiteral("c")}, how == u"looking around" ? &around : nullptr);
            QVERIFY2(!storedIn.isEmpty(), "a row the table does not hold was reported stored");
            QCOMPARE(row.values, QVector<QVariant>({3, QStringLiteral("c")}));
            QCOMPARE(QString::number(row.tableOid), pg.value(QStringLiteral("SELECT '%1'::regclass::oid").arg(storedIn)));
            if (how == u"looking around")
                QCOMPARE(around.stillStored, QVector<bool>{true});
            if (inTransaction)
                connection->commit();
            QCOMPARE(pg.rows(allRows), after);
            // The row is the table's: changed and deleted through it like any other.
            const Record changed = cursor->modify(row, {3, QStringLiteral("d")});
            QCOMPARE(changed.tableOid, row.tableOid);
            QCOMPARE(pg.value(QStringLiteral("SELECT tableoid::regclass || '|' || v FROM engine_w WHERE id = 3")),
                     storedIn + "|d");
            QVERIFY(cursor->remove(changed));
            QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM engine_w WHERE id = 3")), QStringLiteral("0"));
        } catch (const EngineError& error) {
            QVERIFY2(storedIn.isEmpty(), qPrintable(error.message()));
            QCOMPARE(error.code(), status::WriteRefused);
            if (inTransaction)
                connection->commit();
            QCOMPARE(pg.rows(allRows), after);
            QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM engine_side")), QStringLiteral("0"));
        }
    }

    // Updates of a row in a child table: kept there, or moved to another child table by its
    // BEFORE UPDATE trigger (it deletes the row, stores it through the table and gives back
    // NULL); the row as the table keeps it comes back, or the change is refused unchanged.
    void oldStylePartitionsUpdates_data()
    {
        QTest::addColumn<int>("id");            // the new values: id, 'x'
        QTest::addColumn<QString>("onUpdate");  // the child table's trigger, before its RETURN NEW
        QTest::addColumn<QString>("how");       // "", "with a rule", "changed meanwhile"
        QTest::addColumn<int>("code");          // 0: done; else the error's status
        QTest::addColumn<QStringList>("after"); // tableoid|id|v of the table and its children

        const QString move = QStringLiteral(
            "IF NEW.id >= 10 THEN DELETE FROM engine_w_low WHERE id = OLD.id; INSERT INTO engine_w VALUES (NEW.*);"
            " RETURN NULL; END IF;");
        const QStringList unchanged{"engine_w|1|a", "engine_w|2|b", "engine_w_low|3|c"};
        for (const char* how : {"", "with a rule"}) {
            QTest::addRow("kept in its child table%s%s", *how ? ", " : "", how)
                << 3 << move << how << 0 << QStringList{"engine_w|1|a", "engine_w|2|b", "engine_w_low|3|x"};
            QTest::addRow("moved to another child table%s%s", *how ? ", " : "", how)
                << 13 << move << how << 0 << QStringList{"engine_w|1|a", "engine_w|2|b", "engine_w_high|13|x"};
            QTest::addRow("moved out of the table%s%s", *how ? ", " : "", how)
                << 13
                << "DELETE FROM engine_w_low WHERE id = OLD.id; INSERT INTO engine_side VALUES (NEW.*); RETURN NULL;"
                << how << int(status::WriteRefused) << unchanged;
        }
        QTest::newRow("kept as it was") << 13 << "RETURN NULL;" << "" << int(status::WriteRefused) << unchanged;
        // The trigger writes a version of its own where the row is: not the change asked for.
        QTest::newRow("rewritten where it is by its trigger")
            << 3 << "IF NEW.v = 'x' THEN UPDATE engine_w_low SET v = 'y' WHERE id = OLD.id; RETURN NULL; END IF;" << ""
            << int(status::WriteRefused) << unchanged;
        QTest::newRow("moved, changed meanwhile") << 13 << move << "changed meanwhile" << int(status::RecordChanged)
                                                  << QStringList{"engine_w|1|a", "engine_w|2|b", "engine_w_low|3|o"};
    }
    void oldStylePartitionsUpdates()
    {
        QFETCH(int, id);
        QFETCH(QString, onUpdate);
        QFETCH(QString, how);
        QFETCH(int, code);
        QFETCH(QStringList, after);
        QVERIFY(pg.exec(QStringLiteral(
            "CREATE TABLE engine_w_low (CHECK (id < 10)) INHERITS (engine_w);"
            "CREATE TABLE engine_w_high (CHECK (id >= 10)) INHERITS (engine_w);"
            "CREATE FUNCTION engine_w_trigger() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
            " IF TG_OP = 'INSERT' AND NEW.id < 10 THEN INSERT INTO engine_w_low VALUES (NEW.*);"
            " ELSIF TG_OP = 'INSERT' THEN INSERT INTO engine_w_high VALUES (NEW.*);"
            " ELSE %1 RETURN NEW; END IF; RETURN NULL; END $f$;"
            "CREATE TRIGGER t BEFORE INSERT ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger();"
            "CREATE TRIGGER u BEFORE UPDATE ON engine_w_low FOR EACH ROW EXECUTE FUNCTION engine_w_trigger();"
            "INSERT INTO engine_w VALUES (3, 'c')").arg(onUpdate)));
        if (how == u"with a rule")
            QVERIFY(pg.exec(QStringLiteral("CREATE RULE r AS ON DELETE TO engine_w DO ALSO NOTIFY engine_w")));
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id, v FROM engine_w ORDER BY id"), {}, live());
        const Record row = cursor->fetch(10).value(2);
        QCOMPARE(row.values, QVector<QVariant>({3, QStringLiteral("c")}));
        if (how == u"changed meanwhile")
            QVERIFY(pg.exec(QStringLiteral("UPDATE engine_w SET v = 'o' WHERE id = 3")));
        int outcome = 0;
        try {
            const Record stored = cursor->modify(row, {id, QStringLiteral("x")});
            QCOMPARE(stored.values, QVector<QVariant>({id, QStringLiteral("x")}));
            QCOMPARE(QString::number(stored.tableOid),
                     pg.value(QStringLiteral("SELECT tableoid::oid FROM engine_w WHERE id = %1").arg(id)));
            QVERIFY(cursor->reread(stored));
        } catch (const EngineError& error) {
            outcome = error.code();
        }
        QCOMPARE(outcome, code);
        QCOMPARE(pg.rows(QStringLiteral("SELECT tableoid::regclass, id, v FROM engine_w ORDER BY id")), after);
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM engine_side")), QStringLiteral("0"));
    }

    void oldStylePartitionsSeeNoOtherSessionsRow()
    {
        // Our row is in a child table and our transaction holds its id; before the request
        // looks for the row, another session stores and commits a row there too (it waits
        // until our trigger waits for it). That row is not ours.
        QVERIFY(pg.exec(QStringLiteral(
            "CREATE TABLE engine_w_low () INHERITS (engine_w);"
            "CREATE FUNCTION engine_w_trigger() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
            " INSERT INTO engine_w_low VALUES (NEW.*); PERFORM pg_advisory_xact_lock(4242); RETURN NULL; END $f$;"
            "CREATE TRIGGER t BEFORE INSERT ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()")));
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id, v FROM engine_w ORDER BY id"), {}, live());
        OtherSession other(pg);
        QVERIFY(other.started());
        other.send(QStringLiteral("SELECT pg_advisory_lock(4242);"));
        const QString held = QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4242 AND granted");
        QTRY_COMPARE_WITH_TIMEOUT(pg.value(held), QStringLiteral("1"), TestTime::limit(10000));
        other.send(QStringLiteral(
            "DO $d$ BEGIN LOOP EXIT WHEN EXISTS (SELECT FROM pg_locks WHERE locktype = 'advisory' AND objid = 4242"
            " AND NOT granted); PERFORM pg_sleep(0.01); END LOOP; END $d$;"
            "INSERT INTO engine_w_low VALUES (4, 'other');"
            "SELECT pg_advisory_unlock(4242);"));
        const Record row = cursor->insert({3, QStringLiteral("c")});
        QCOMPARE(row.values, QVector<QVariant>({3, QStringLiteral("c")}));
        QCOMPARE(pg.rows(QStringLiteral("SELECT tableoid::regclass, id, v FROM engine_w ORDER BY id")),
                 QStringList({"engine_w|1|a", "engine_w|2|b", "engine_w_low|3|c", "engine_w_low|4|other"}));
    }

    void oldStylePartitionsRetryStoresOnce()
    {
        // The row reached the child table, then the commit refused it: nothing stays, and the
        // next try stores it once.
        QVERIFY(pg.exec(QStringLiteral(
            "CREATE TABLE engine_w_low () INHERITS (engine_w);"
            "CREATE TABLE engine_refuse (refuse bool);"
            "INSERT INTO engine_refuse VALUES (true);"
            "CREATE FUNCTION engine_w_trigger() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN"
            " IF TG_TABLE_NAME = 'engine_w' THEN INSERT INTO engine_w_low VALUES (NEW.*);"
            " ELSIF EXISTS (SELECT FROM engine_refuse) THEN RAISE EXCEPTION 'refused at commit'; END IF;"
            " RETURN NULL; END $f$;"
            "CREATE TRIGGER t BEFORE INSERT ON engine_w FOR EACH ROW EXECUTE FUNCTION engine_w_trigger();"
            "CREATE CONSTRAINT TRIGGER c AFTER INSERT ON engine_w_low DEFERRABLE INITIALLY DEFERRED"
            " FOR EACH ROW EXECUTE FUNCTION engine_w_trigger()")));
        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT id, v FROM engine_w ORDER BY id"), {}, live());
        QVERIFY_THROWS_EXCEPTION(EngineError, std::ignore = cursor->insert({3, QStringLiteral("c")}));
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM engine_w WHERE id = 3")), QStringLiteral("0"));
        QVERIFY(pg.exec(QStringLiteral("DELETE FROM engine_refuse")));
        std::ignore = cursor->insert({3, QStringLiteral("c")});
        QCOMPARE(pg.rows(QStringLiteral("SELECT tableoid::regclass, id, v FROM engine_w ORDER BY id")),
                 QStringList({"engine_w|1|a", "engine_w|2|b", "engine_w_low|3|c"}));
    }

    void aReusedSlotIsAnotherRow()
    {
        // The row is read, then deleted by another session; VACUUM frees its slot and a new
        // row with the same values takes it. A change meant for the deleted row must not
        // reach the newcomer.
        const QString select = QStringLiteral("SELECT id, v FROM engine_w WHERE id = 1");
        std::unique_ptr<Cursor> cursor = connection->openCursor(select, {}, live());
        const Record row = cursor->fetch(1).value(0);
        cursor.reset();   // an open result would keep the old row from being vacuumed
        QVERIFY(pg.exec(QStringLiteral("DELETE FROM engine_w WHERE id = 1")));
        QVERIFY(pg.exec(QStringLiteral("VACUUM engine_w")));
        QVERIFY(pg.exec(QStringLiteral("INSERT INTO engine_w VALUES (1, 'a')")));
        QCOMPARE(pg.value(QStringLiteral("SELECT ctid FROM engine_w WHERE id = 1")), QString::fromLatin1(row.ctid));

        cursor = connection->openCursor(select, {}, live());
        QVERIFY(!cursor->reread(row));
        QVERIFY_THROWS_EXCEPTION(EngineError, cursor->modify(row, {1, QStringLiteral("x")}));
        QVERIFY(!cursor->remove(row));
        QCOMPARE(tables(), QStringList({"w|1|a", "w|2|b"}));
    }

    void everyValueIdentifiesItsRow_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("literal");

        QTest::newRow("date infinity") << "d" << "'infinity'";
        QTest::newRow("date -infinity") << "d" << "'-infinity'";
        QTest::newRow("date BC") << "d" << "'0044-03-15 BC'";
        QTest::newRow("date 0001-01-01") << "d" << "'0001-01-01'";
        QTest::newRow("date 5874897-12-31") << "d" << "'5874897-12-31'";
        QTest::newRow("timestamp in the DST gap") << "ts" << "'2024-03-31 02:30:00'";
        QTest::newRow("timestamp to the microsecond") << "ts" << "'2024-01-01 12:00:00.123456'";
        QTest::newRow("timestamp infinity") << "ts" << "'infinity'";
        QTest::newRow("timestamp BC") << "ts" << "'0100-01-01 00:00:00 BC'";
        QTest::newRow("timestamptz") << "tstz" << "'2024-10-27 02:30:00.5+01'";
        QTest::newRow("timestamptz -infinity") << "tstz" << "'-infinity'";
        QTest::newRow("time 24:00:00") << "t" << "'24:00:00'";
        QTest::newRow("time to the microsecond") << "t" << "'10:11:12.345678'";
        QTest::newRow("numeric of 60 digits")
            << "n" << "'123456789012345678901234567890.123456789012345678901234567891'";
        QTest::newRow("numeric NaN") << "nn" << "'NaN'";
        QTest::newRow("float8 NaN") << "f" << "'NaN'";
        QTest::newRow("float8 Infinity") << "f" << "'Infinity'";
        QTest::newRow("float8 -Infinity") << "f" << "'-Infinity'";
        QTest::newRow("float8 17 digits") << "f" << "0.30000000000000004";
        QTest::newRow("float8 -0") << "f" << "'-0'";
        QTest::newRow("float4") << "r" << "1.1";
        QTest::newRow("interval") << "i" << "'1 mon -2 days 03:04:05.678'";
        QTest::newRow("interval of 24 hours") << "i" << "'24 hours'";
        QTest::newRow("bytea") << "b" << "'\\x00ff5c27'::bytea";
        QTest::newRow("bytea empty") << "b" << "''::bytea";
        QTest::newRow("text, odd characters")
            << "s" << "E'\\'; DROP TABLE engine_w; --\\t\\r\\n\\\\ \\u00e1\\u0151 \\U0001F600'";
        QTest::newRow("text, empty") << "s" << "''";
        QTest::newRow("char(5) with trailing blanks") << "c" << "'ab   '";
        QTest::newRow("boolean") << "bo" << "true";
        QTest::newRow("json") << "j" << "'{\"k\":  [1, 2.50]}'";
        QTest::newRow("point") << "p" << "'(1.5,2)'";
        QTest::newRow("inet") << "ip" << "'10.0.0.1/8'";
        QTest::newRow("array") << "a" << "'{1,NULL,3}'";
    }
    void everyValueIdentifiesItsRow()
    {
        QFETCH(QString, column);
        QFETCH(QString, literal);
        QVERIFY(pg.exec(QStringLiteral(
            "CREATE TABLE engine_kinds (id int, note text, d date, ts timestamp, tstz timestamptz, t time,"
            " n numeric(60,30), nn numeric, f float8, r float4, i interval, b bytea, s text, c char(5), bo boolean,"
            " j json, p point, ip inet, a int[]);"
            "INSERT INTO engine_kinds (id, note, %1) VALUES (1, 'x', %2), (2, 'x', %2)")
                            .arg(column, literal)));
        const QString asStored = QStringLiteral("SELECT id, note, replace(replace(%1::text, chr(10), '\\n'), chr(13), '\\r')"
                                                " FROM engine_kinds ORDER BY id").arg(column);
        const QStringList before = pg.rows(asStored);
        QCOMPARE(before.size(), 2);

        const std::unique_ptr<Cursor> cursor =
            connection->openCursor(QStringLiteral("SELECT * FROM engine_kinds ORDER BY id"), {}, live());
        QVERIFY(cursor->writable());
        const QVector<Record> rows = cursor->fetch(10);
        QCOMPARE(rows.size(), 2);

        // Another column of the first row changes; the value stays exactly as stored.
        QVector<QVariant> values = rows.at(0).values;
        values[1] = QStringLiteral("edited");
        Record stored;
        try {
            stored = cursor->modify(rows.at(0), values);
        } catch (const EngineError& error) {
            QFAIL(qPrintable(error.message()));
        }
        QCOMPARE(pg.rows(asStored),
                 QStringList({QString(before.at(0)).replace(QStringLiteral("1|x|"), QStringLiteral("1|edited|")),
                              before.at(1)}));
        // The row as written back identifies it too, and so does the second row as read.
        QVERIFY(cursor->reread(stored));
        QVERIFY(cursor->remove(stored));
        QVERIFY(cursor->remove(rows.at(1)));
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM engine_kinds")), QStringLiteral("0"));
    }

    void scansLiteralsAsTheServerReadsThem()
    {
        // A role whose sessions have standard_conforming_strings off: a backslash escapes a
        // quote in '...', so a marker after it is inside the literal.
        QVERIFY(pg.execAdmin(QStringLiteral(
            "DROP ROLE IF EXISTS engine_legacy;"
            "CREATE ROLE engine_legacy LOGIN PASSWORD %1;"
            "ALTER ROLE engine_legacy SET standard_conforming_strings = off;"
            "ALTER ROLE engine_legacy SET escape_string_warning = off")
                                 .arg(TestCluster::literal(pg.password()))));
        QVERIFY(connection->standardConformingStrings());
        const std::unique_ptr<Connection> legacy = EngineFixture::open(pg, QStringLiteral("engine_legacy"));
        QVERIFY(!legacy->standardConformingStrings());

        const ParamScanner::Result scanned =
            ParamScanner::scan(QStringLiteral("SELECT 'a\\' :no' AS x, :yes AS y"), legacy->standardConformingStrings());
        QCOMPARE(scanned.names, QStringList{"yes"});
        const QVector<QVector<QVariant>> rows = EngineFixture::rows(*legacy, scanned.text, {QStringLiteral("v")});
        QCOMPARE(rows, QVector<QVector<QVariant>>({{QStringLiteral("a' :no"), QStringLiteral("v")}}));
    }
};

int main(int argc, char* argv[])
{
    // A time zone with a daylight-saving gap: 2024-03-31 02:30 does not exist there.
    qputenv("TZ", "Europe/Budapest");
    tzset();
    QCoreApplication app(argc, argv);
    LiveWriteTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LiveWriteTest.moc"
