// Queries: fields from the result, persistent fields and their checks, the statement text,
// parameters, moves, rows read on demand, statements that change rows.
#include "DbFixture.h"
#include "db/EDBEngineError.h"
#include "engine/Status.h"
#include "db/TDataSource.h"
#include "db/TDatabase.h"
#include "db/TDateField.h"
#include "db/TIntegerField.h"
#include "db/TParam.h"
#include "db/TParams.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TStringField.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest/QTest>

namespace {
// Turns the outcome of a call into text a test can compare: the message of an EDatabaseError, or
// an empty string when nothing was thrown. One QCOMPARE can so cover both success and failure. An
// exception of an unrelated type is not caught and goes on to the caller.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
        return QString();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
}

// Names the five columns that the persistent fields in persistentFieldsBindByName stand for. The
// names are spelled out rather than taken with an asterisk, so a column missing from the table
// would be an error of the server and not of the field binding.
const QStringList kAllColumns{
    QStringLiteral("Select"),
    QStringLiteral("  \"teszt\".\"ssz\","),
    QStringLiteral("  \"teszt\".\"city\","),
    QStringLiteral("  \"teszt\".\"temp_lo\","),
    QStringLiteral("  \"teszt\".\"temp_hi\","),
    QStringLiteral("  \"teszt\".\"datum\""),
    QStringLiteral("From \"teszt\""),
};
} // namespace

// Runs queries against a table with six demo rows whose ssz goes from 1 to 6. Many expected values
// rest on that: row index plus 1 gives ssz, and row counts start from 6. Tests insert rows, change
// values and alter column types, so they need the table in its first state whenever one starts.
// Where DataSetCount is expected to be 0, a query left open on db by an earlier test would break
// the check.
class QueryTest : public DbServerTest {
    Q_OBJECT

private:
    // Builds a closed query for the caller to own. The object name matters because the messages
    // expected below begin with it, as in "Query1: Field 'ssz' not found". It stands outside the
    // private slots section, since Qt Test would take a slot for a test.
    std::unique_ptr<TQuery> query(const QStringList& sql)
    {
        auto q = std::make_unique<TQuery>();
        q->setObjectName(QStringLiteral("Query1"));
        q->SetDatabaseName(QStringLiteral("teszt"));
        q->SetSQL(sql);
        return q;
    }

private slots:
    void fieldsComeFromTheResultInItsOrder()
    {
        auto q = query({QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt"), QStringLiteral("ORDER BY datum;")});
        q->Open();
        QCOMPARE(q->FieldCount(), 4);
        QStringList names;
        for (TField* f : q->Fields())
            names << f->FieldName() + u':' + f->KindName();
        // Name and kind are joined so that one comparison checks the order, the number and the
        // kind of the fields together.
        QCOMPARE(names, (QStringList{"city:String", "temp_lo:Integer", "temp_hi:Integer", "datum:Date"}));
        QVERIFY(qobject_cast<TStringField*>(q->Fields()[0]));
        QCOMPARE(q->Fields()[0]->Size(), 20);
        QVERIFY(qobject_cast<TIntegerField*>(q->Fields()[1]));
        QVERIFY(qobject_cast<TDateField*>(q->Fields()[3]));
        // The column is called city in the statement, so this lookup also shows that field names
        // are found without regard to case.
        QCOMPARE(q->FieldByName(QStringLiteral("CITY"))->AsString(), QStringLiteral("Budapest"));
        QCOMPARE(q->FieldByName(QStringLiteral("temp_hi"))->AsInteger(), 11);
        QCOMPARE(q->FieldByName(QStringLiteral("datum"))->Value().toDate(), QDate(2024, 3, 1));
        // The table has a column ssz, but the statement does not select it: fields come from the
        // result, not from the table.
        QCOMPARE(errorOf([&] { q->FieldByName(QStringLiteral("ssz")); }), QStringLiteral("Query1: Field 'ssz' not found"));
        // The QPointer turns null once the field is destroyed. No event loop runs between Close
        // and the check, so the field has to be deleted within Close itself; a deferred deletion
        // would fail here.
        QPointer<TField> made = q->Fields()[0];
        q->Close();
        QCOMPARE(q->FieldCount(), 0);
        QVERIFY(made.isNull());   // dropped with the result
    }

    // Each row gives an expression with its type cast, so the server reports exactly the column
    // type under test. A size of 0 means that the size is not compared. The char(4) row expects
    // "ab" followed by two blanks, because the padding belongs to the value, and a null date is
    // shown as empty text.
    void everyColumnKindGetsItsField_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("shown");
        QTest::newRow("int2") << "7::int2" << int(DB::ftSmallint) << "SmallInt" << 0 << "7";
        QTest::newRow("int4") << "-7::int4" << int(DB::ftInteger) << "Integer" << 0 << "-7";
        QTest::newRow("int8") << "9000000000::int8" << int(DB::ftLargeint) << "LargeInt" << 0 << "9000000000";
        QTest::newRow("varchar(30)") << "'abc'::varchar(30)" << int(DB::ftString) << "String" << 30 << "abc";
        QTest::newRow("char(4)") << "'ab'::char(4)" << int(DB::ftFixedChar) << "FixedChar" << 4 << "ab  ";
        QTest::newRow("text") << "'long'::text" << int(DB::ftMemo) << "Memo" << 0 << "long";
        QTest::newRow("bool") << "true" << int(DB::ftBoolean) << "Boolean" << 0 << "True";
        QTest::newRow("numeric") << "12.50::numeric(6,2)" << int(DB::ftBCD) << "BCD" << 0 << "12.50";
        QTest::newRow("time") << "'13:45:10'::time" << int(DB::ftTime) << "Time" << 0 << "13:45:10";
        QTest::newRow("null date") << "NULL::date" << int(DB::ftDate) << "Date" << 0 << "";
    }
    void everyColumnKindGetsItsField()
    {
        QFETCH(QString, expression);
        QFETCH(int, dataType);
        QFETCH(QString, kind);
        QFETCH(int, size);
        QFETCH(QString, shown);
        auto q = query({QStringLiteral("SELECT %1 AS v").arg(expression)});
        q->Open();
        // value(0) gives a null pointer when the query has no fields, so the next check fails in
        // an orderly way where indexing an empty list would not.
        TField* f = q->Fields().value(0);
        QVERIFY(f);
        QCOMPARE(int(f->DataType()), dataType);
        QCOMPARE(f->KindName(), kind);
        if (size)
            QCOMPARE(f->Size(), size);
        QCOMPARE(f->DisplayText(), shown);
    }

    // The lines are sent joined, each ended by CR LF: a comment ends with its line.
    void linesAreSentEachEndedByALineEnd()
    {
        // The comment in the first line would swallow the FROM clause if the lines were joined
        // with blanks. The statement would then have no table to read city from, so getting Pécs
        // back proves that the line end was sent.
        auto q = query({QStringLiteral("SELECT city -- the city only"), QStringLiteral("FROM teszt WHERE temp_lo = 5")});
        QCOMPARE(q->Text(), QStringLiteral("SELECT city -- the city only\r\nFROM teszt WHERE temp_lo = 5\r\n"));
        q->Open();
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Pécs"));
    }

    // Values that would change the meaning of the statement if they were pasted into its text:
    // quotes, a backslash, a second statement, and one that looks like the marker itself.
    void parametersTravelAsValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Pozsony";
        QTest::newRow("quote") << "O'Brien";
        QTest::newRow("injection") << "x'; DROP TABLE teszt; --";
        QTest::newRow("marker-like") << ":s_city";
        QTest::newRow("backslash") << "a\\'b";
    }
    void parametersTravelAsValues()
    {
        QFETCH(QString, value);
        // A value that fits the column is stored once more; a longer one only searched for.
        const bool stored = value.size() <= 20;
        if (stored)
            QVERIFY(pg.exec(QStringLiteral("INSERT INTO teszt (city) VALUES (%1)").arg(TestCluster::literal(value))));
        auto q = query({QStringLiteral("SELECT  "), QStringLiteral("      ssz, temp_hi , temp_lo, city "),
                        QStringLiteral("FROM "), QStringLiteral("      teszt"), QStringLiteral("WHERE"),
                        QStringLiteral("      city=:s_city;")});
        q->SetUniDirectional(true);
        TParam* p = q->ParamByName(QStringLiteral("s_city"));
        p->SetDataType(DB::ftString);
        p->SetValue(value);
        q->Open();
        // Going to the last row reads the whole result, so BufferedCount below is the full number
        // of matches and not just the first portion.
        q->Last();
        // Pozsony is already among the demo rows, so once inserted again it is found twice: 1 + 1
        // = 2. The other stored values are found once, the injection value not at all.
        const int expected = (value == u"Pozsony" ? 1 : 0) + (stored ? 1 : 0);
        QCOMPARE(q->BufferedCount(), expected);
        for (int row = 0; row < expected; ++row)
            QCOMPARE(q->ValueAt(row, 3).toString(), value);
        // Counted over a separate connection: 7 rows after an insert, 6 without. It also shows
        // that the table still exists after the DROP TABLE value was sent.
        QCOMPARE(pg.value("SELECT count(*) FROM teszt"), QString::number(6 + (stored ? 1 : 0)));
    }

    void aMarkerWithoutAParameterIsAClearError()
    {
        auto q = query({QStringLiteral("SELECT city FROM teszt WHERE city = :s_city")});
        // SetSQL has already made a parameter for the marker, so the list must be emptied to reach
        // the case of a marker with no parameter.
        q->Params()->Clear();
        QCOMPARE(errorOf([&] { q->Open(); }), QStringLiteral("Query1: Parameter 's_city' not found"));
        QVERIFY(!q->Active());
        QCOMPARE(db->DataSetCount(), 0);
        q->Params()->AddParam(QStringLiteral("S_CITY"));   // names match without regard to case
        // A parameter that exists but was never given a value is refused with a message of its
        // own, not sent as null. The message uses the marker's spelling, s_city, although the
        // parameter was added as S_CITY.
        QCOMPARE(errorOf([&] { q->Open(); }), QStringLiteral("Query1: No value for parameter 's_city'"));
        q->ParamByName(QStringLiteral("s_city"))->SetAsString(QStringLiteral("Győr"));
        q->Open();
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString(), QStringLiteral("Győr"));
    }

    void aRejectedStatementLeavesTheQueryClosed()
    {
        auto q = query({QStringLiteral("SELECT nosuchcolumn FROM teszt")});
        try {
            q->Open();
            QFAIL("opened");
        } catch (const EDBEngineError& e) {
            QVERIFY(e.Message().contains(QStringLiteral("nosuchcolumn")));
            // The server's own code and the engine's status travel with it.
            QCOMPARE(e.SqlState(), QStringLiteral("42703"));
            QCOMPARE(e.ErrorCode(), engine::status::StatementFailed);
            QVERIFY(!e.ConnectionLost());
        }
        QVERIFY(!q->Active());
        QCOMPARE(q->State(), DB::dsInactive);
        // A failed Open must also take the query off the database's count again, or the connection
        // would seem to be in use.
        QCOMPARE(db->DataSetCount(), 0);
    }

    // Each row changes the table and gives the error expected from Open, where an empty error
    // means that it opens. The fields are made for the unchanged table. A char(20) column still
    // suits the string field, but another length, a wider or narrower integer, or a timestamp in
    // place of a date is refused.
    void persistentFieldsBindByName_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("as created") << "" << "";
        QTest::newRow("city char(20)") << "ALTER TABLE teszt ALTER city TYPE char(20)" << "";
        QTest::newRow("city varchar(30)") << "ALTER TABLE teszt ALTER city TYPE varchar(30)"
            << "Query1: Size mismatch for field 'city', expecting: 20 actual: 30";
        QTest::newRow("city text") << "ALTER TABLE teszt ALTER city TYPE text"
            << "Query1: Type mismatch for field 'city', expecting: String actual: Memo";
        QTest::newRow("temp_lo int8") << "ALTER TABLE teszt ALTER temp_lo TYPE int8"
            << "Query1: Type mismatch for field 'temp_lo', expecting: Integer actual: LargeInt";
        QTest::newRow("temp_lo int2") << "ALTER TABLE teszt ALTER temp_lo TYPE int2"
            << "Query1: Type mismatch for field 'temp_lo', expecting: Integer actual: SmallInt";
        QTest::newRow("datum timestamp") << "ALTER TABLE teszt ALTER datum TYPE timestamp"
            << "Query1: Type mismatch for field 'datum', expecting: Date actual: DateTime";
        QTest::newRow("ssz serial") << "ALTER TABLE teszt ALTER ssz DROP IDENTITY;"
            " CREATE SEQUENCE s OWNED BY teszt.ssz; ALTER TABLE teszt ALTER ssz SET DEFAULT nextval('s')" << "";
        // The ALTER names temp_lo first, yet the error is about city, because city comes before
        // temp_lo among the fields added to the query. Only the first mismatch is reported.
        QTest::newRow("first failure in field order")
            << "ALTER TABLE teszt ALTER temp_lo TYPE int8, ALTER city TYPE varchar(30)"
            << "Query1: Size mismatch for field 'city', expecting: 20 actual: 30";
    }
    void persistentFieldsBindByName()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        if (!change.isEmpty())
            QVERIFY(pg.exec(change));
        QObject form;
        auto q = query(kAllColumns);
        // The form takes over ownership before the unique_ptr lets go, so the query is deleted
        // exactly once, with the form. The fields are children of the form as well.
        q->setParent(&form);
        q.release();
        // From here on this local pointer hides the helper function of the same name, so the
        // helper has to be called before this line.
        auto* query = form.findChild<TQuery*>();
        const QList<QPair<QString, TField*>> fields{
            {"ssz", new TIntegerField(&form)}, {"city", new TStringField(&form)},
            {"temp_lo", new TIntegerField(&form)}, {"temp_hi", new TIntegerField(&form)},
            {"datum", new TDateField(&form)}};
        for (const auto& [name, field] : fields) {
            field->setObjectName(QStringLiteral("Query1") + name);
            field->SetFieldName(name);
            query->AddChildComponent(field);
        }
        QCOMPARE(errorOf([&] { query->Open(); }), error);
        QCOMPARE(query->FieldCount(), 5);   // persistent fields stay, open or not
        QCOMPARE(query->Active(), error.isEmpty());
        // Binding is all or nothing. With datum changed to timestamp the four fields before it
        // match, yet none of them may stay bound after the failure.
        for (const auto& pair : fields)
            QCOMPARE(pair.second->IsBound(), error.isEmpty());
        if (error.isEmpty()) {
            // Trimmed because the char(20) case pads the city with blanks.
            QCOMPARE(query->Fields()[1]->AsString().trimmed(), QStringLiteral("Budapest"));
            query->Close();
            QCOMPARE(query->FieldCount(), 5);
            QVERIFY(!query->Fields()[0]->IsBound());
        } else {
            QCOMPARE(db->DataSetCount(), 0);
        }
    }

    void aMissingColumnStopsThePersistentFields()
    {
        // With SELECT * the statement stays valid after the renaming, so the error must come from
        // matching the field to the result and not from the server.
        QVERIFY(pg.exec("ALTER TABLE teszt RENAME temp_hi TO temp_high"));
        TQuery q;
        q.setObjectName(QStringLiteral("Query1"));
        q.SetDatabaseName(QStringLiteral("teszt"));
        q.SetSQL({QStringLiteral("SELECT * FROM teszt")});
        TIntegerField hi;
        hi.SetFieldName(QStringLiteral("temp_hi"));
        q.AddChildComponent(&hi);
        QCOMPARE(errorOf([&] { q.Open(); }), QStringLiteral("Query1: Field 'temp_hi' not found"));
        QVERIFY(!q.Active());
    }

    // Bof and Eof tell of an attempt to go beyond an end, not merely of standing on the end row.
    // Five times N reaches row 5 with Eof still false; the sixth stays on row 5 and sets it. First
    // and Last set their flag at once. A MoveBy that is too long stops at the end row: +3-10 goes
    // to row 3, then to row 0 with Bof set.
    void movesAndTheEnds_data()
    {
        QTest::addColumn<QString>("moves");     // F first, P prior, N next, L last, +n / -n MoveBy
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("bof");
        QTest::addColumn<bool>("eof");
        QTest::newRow("opened") << "" << 0 << true << false;
        QTest::newRow("next") << "N" << 1 << false << false;
        QTest::newRow("next, prior") << "NP" << 0 << false << false;
        QTest::newRow("prior at the first row") << "P" << 0 << true << false;
        QTest::newRow("last") << "L" << 5 << false << true;
        QTest::newRow("next onto the last row") << "NNNNN" << 5 << false << false;
        QTest::newRow("next past the last row") << "NNNNNN" << 5 << false << true;
        QTest::newRow("last, first") << "LF" << 0 << true << false;
        QTest::newRow("last, prior") << "LP" << 4 << false << false;
        QTest::newRow("move by 3") << "+3" << 3 << false << false;
        QTest::newRow("move by 10") << "+10" << 5 << false << true;
        QTest::newRow("move by 3, back by 10") << "+3-10" << 0 << true << false;
    }
    void movesAndTheEnds()
    {
        QFETCH(QString, moves);
        QFETCH(int, row);
        QFETCH(bool, bof);
        QFETCH(bool, eof);
        auto q = query({QStringLiteral("SELECT ssz FROM teszt ORDER BY ssz")});
        q->Open();
        // Splits the text into single moves, so "+3-10" becomes "+3" and "-10"; toInt takes the
        // sign along.
        QRegularExpression step(QStringLiteral("[FPNL]|[+-][0-9]+"));
        for (const QRegularExpressionMatch& m : step.globalMatch(moves)) {
            const QString s = m.captured();
            if (s == u"F") q->First();
            else if (s == u"P") q->Prior();
            else if (s == u"N") q->Next();
            else if (s == u"L") q->Last();
            else q->MoveBy(s.toInt());
        }
        QCOMPARE(q->CurrentIndex(), row);
        QCOMPARE(q->FieldByName(QStringLiteral("ssz"))->AsInteger(), row + 1);
        QCOMPARE(q->Bof(), bof);
        QCOMPARE(q->Eof(), eof);
    }

    void anEmptyResultIsAtBothEnds()
    {
        auto q = query({QStringLiteral("SELECT city FROM teszt WHERE false")});
        q->Open();
        QVERIFY(q->Bof());
        QVERIFY(q->Eof());
        QCOMPARE(q->CurrentIndex(), -1);
        QVERIFY(q->IsEmpty());
        // Moves on an empty result must do nothing, neither throw nor change the index, and
        // reading a field then gives null.
        q->Next();
        q->Prior();
        QVERIFY(q->Bof() && q->Eof());
        QVERIFY(q->FieldByName(QStringLiteral("city"))->IsNull());
    }

    void rowsAreReadOnDemand()
    {
        // 3000 rows on top of the 6 demo rows make 3006, enough that opening does not read them
        // all. Since temp_lo is the running number g, a row's value shows its place.
        QVERIFY(pg.exec("INSERT INTO teszt (city, temp_lo) SELECT 'Row', g FROM generate_series(1, 3000) g"));
        auto q = query({QStringLiteral("SELECT city, temp_lo FROM teszt ORDER BY ssz")});
        QSignalSpy inserted(q.get(), &TDataSet::rowsInserted);
        q->Open();
        const int first = q->BufferedCount();
        QVERIFY(first > 0);
        QVERIFY(first < 3006);
        QVERIFY(q->CanFetchMore());
        QCOMPARE(q->FetchMore(10), 10);
        QCOMPARE(q->BufferedCount(), first + 10);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0), (QVariantList{first, 10}));
        // Checks that the added rows follow the buffered ones without a gap or a repeat. If 100
        // rows were read first, index 109 is the 110th row, and less the 6 demo rows its temp_lo
        // is 104.
        QCOMPARE(q->ValueAt(first + 9, 1).toInt(), first + 10 - 6);   // ordered by ssz: demo rows first
        QCOMPARE(q->CurrentIndex(), 0);   // reading rows moves nothing
        q->Last();
        QCOMPARE(q->BufferedCount(), 3006);
        QVERIFY(!q->CanFetchMore());
        QCOMPARE(q->FieldByName(QStringLiteral("temp_lo"))->AsInteger(), 3000);
    }

    void forwardOnlyKeepsTheRowsReadForScrollingBack()
    {
        auto q = query({QStringLiteral("SELECT ssz FROM teszt ORDER BY ssz")});
        q->SetUniDirectional(true);
        q->Open();
        q->Last();
        q->First();
        QCOMPARE(q->FieldByName(QStringLiteral("ssz"))->AsInteger(), 1);
        // MoveTo counts from 0, so position 3 is the fourth row, with ssz 4.
        q->MoveTo(3);
        QCOMPARE(q->FieldByName(QStringLiteral("ssz"))->AsInteger(), 4);
        QCOMPARE(q->ValueAt(5, 0).toInt(), 6);
    }

    void aStoredActiveQueryOpensWhenLoaded()
    {
        auto q = query({QStringLiteral("SELECT city FROM teszt")});
        // Between BeginLoading and Loaded, SetActive only notes the wish to be open, so properties
        // set later in loading can still count. Loaded then opens the query.
        q->BeginLoading();
        q->SetActive(true);
        QVERIFY(!q->Active());
        q->Loaded();
        QVERIFY(q->Active());

        auto bad = query({QStringLiteral("SELECT FROM nosuchtable")});
        bad->BeginLoading();
        bad->SetActive(true);
        // The failure comes out of Loaded, where the opening really happens; SetActive one line
        // earlier must not throw.
        QVERIFY_THROWS_EXCEPTION(EDBEngineError, bad->Loaded());
        QVERIFY(!bad->Active());
    }

    void theDataSourceFollowsTheQuery()
    {
        auto q = query({QStringLiteral("SELECT city FROM teszt ORDER BY ssz")});
        TDataSource source;
        source.SetDataSet(q.get());
        // Both spies are in place before Open, so the single scroll counted after Next also shows
        // that opening does not report one.
        QSignalSpy active(&source, &TDataSource::activeChanged);
        QSignalSpy scrolled(&source, &TDataSource::dataSetScrolled);
        QCOMPARE(source.State(), DB::dsInactive);
        q->Open();
        QCOMPARE(source.State(), DB::dsBrowse);
        QCOMPARE(active.count(), 1);
        q->Next();
        QCOMPARE(scrolled.count(), 1);
        q->Close();
        QCOMPARE(active.count(), 2);
        QCOMPARE(active.at(1).at(0).toBool(), false);
        QCOMPARE(source.State(), DB::dsInactive);
    }

    void statementsReportTheRowsTheyChanged()
    {
        // One marker begins with the name of the other and differs in case, so replacing :c must
        // leave :C2 whole. Each city matches one row, which gives 2 rows affected, and Pécs goes
        // from 5 to 6.
        auto q = query({QStringLiteral("UPDATE teszt SET temp_lo = temp_lo + 1 WHERE city = :c OR city = :C2")});
        q->ParamByName(QStringLiteral("c"))->SetAsString(QStringLiteral("Pécs"));
        q->ParamByName(QStringLiteral("c2"))->SetAsString(QStringLiteral("Győr"));
        q->ExecSQL();
        QCOMPARE(q->RowsAffected(), 2);
        QCOMPARE(pg.value("SELECT temp_lo FROM teszt WHERE city = 'Pécs'"), QStringLiteral("6"));
        QCOMPARE(db->DataSetCount(), 0);   // not prepared: it leaves the connection again
        auto ddl = query({QStringLiteral("CREATE TEMP TABLE t (x int)")});
        ddl->ExecSQL();
        // A statement that has no row count reports -1, which keeps it apart from an UPDATE that
        // matched 0 rows.
        QCOMPARE(ddl->RowsAffected(), -1);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(QueryTest)
#include "QueryTest.moc"
