// The floor for pgteszt's user actions over a network: for each action, the statements it
// needs sent through libpq as one pipeline on an open connection, so that each action costs
// one round trip plus the server's work (the login: one link's connection and the session's
// setup, the statements pgteszt sends first on each link; the first window after it: a link
// just set up, the table's catalog row and the plan's check in the same pipeline).
//
//   pgteszt-bench-pqnet [REPEATS [ACTIONS]]   (PGHOST... set, pointing at the proxy; REPEATS
//                                             default 5; ACTIONS a comma list of keys, default all)
// Prints key=value lines, <action>_ms (median of REPEATS), with the keys of bench/NetProbe.cpp.
#include "engine/LoginLinks.h"
#include "engine/ReadingPlan.h"
#include "engine/TableCatalog.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
struct ConnClose { void operator()(PGconn* c) const { PQfinish(c); } };
struct ResultClear { void operator()(PGresult* r) const { PQclear(r); } };
using Conn = std::unique_ptr<PGconn, ConnClose>;
using Result = std::unique_ptr<PGresult, ResultClear>;

const std::string kList = "SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY datum";
const std::string kListReversed = "SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY datum DESC NULLS FIRST";
const std::string kRecord = "SELECT city, temp_lo, temp_hi, datum FROM teszt";
const std::string kPozsony = "SELECT ssz, temp_hi, temp_lo, city FROM teszt WHERE city = $1";
const std::string kAll = "SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt";

// One statement of a pipeline: its text and its parameters; `prepare` names a statement
// prepared in the same pipeline just before it runs.
struct Step {
    std::string sql;
    std::vector<std::string> params{};
    std::string prepare{};
};

[[noreturn]] void fail(PGconn* conn, const std::string& what)
{
    std::fprintf(stderr, "pqnet: %s: %s", what.c_str(), PQerrorMessage(conn));
    std::exit(1);
}

// Sends the steps as one pipeline with one Sync and reads every result.
void pipeline(PGconn* conn, const std::vector<Step>& steps)
{
    if (PQenterPipelineMode(conn) != 1)
        fail(conn, "pipeline mode");
    for (const Step& step : steps) {
        std::vector<const char*> values;
        for (const std::string& p : step.params)
            values.push_back(p.c_str());
        int sent;
        if (!step.prepare.empty()) {
            sent = PQsendPrepare(conn, step.prepare.c_str(), step.sql.c_str(), int(values.size()), nullptr)
                   && PQsendQueryPrepared(conn, step.prepare.c_str(), int(values.size()), values.data(), nullptr,
                                          nullptr, 0);
        } else {
            sent = PQsendQueryParams(conn, step.sql.c_str(), int(values.size()), nullptr, values.data(), nullptr,
                                     nullptr, 0);
        }
        if (!sent)
            fail(conn, step.sql);
    }
    if (PQpipelineSync(conn) != 1)
        fail(conn, "sync");
    for (;;) {
        Result result(PQgetResult(conn));
        if (!result)
            continue;   // the end of one statement's results
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC)
            break;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(conn, PQresultErrorMessage(result.get()));
    }
    if (PQexitPipelineMode(conn) != 1)
        fail(conn, "leaving pipeline mode");
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string single(PGconn* conn, const std::string& sql)
{
    Result result(PQexec(conn, sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        fail(conn, sql);
    return PQgetvalue(result.get(), 0, 0);
}

void exec(PGconn* conn, const std::string& sql)
{
    Result result(PQexec(conn, sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        fail(conn, sql);
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = std::max(1, argc > 1 ? std::atoi(argv[1]) : 5);
    const std::string actions = argc > 2 ? "," + std::string(argv[2]) + "," : std::string();
    auto wanted = [&actions](const char* key) {
        return actions.empty() || actions.find("," + std::string(key) + ",") != std::string::npos;
    };
    auto report = [](const char* key, const std::vector<double>& times) {
        std::printf("%s_ms=%.3f\n", key, median(times));
    };

    // The login: one link and its setup, the floor of two links connecting at the same time.
    std::vector<double> logins;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Conn link(PQconnectdb(""));   // every setting from the PG* environment
        if (PQstatus(link.get()) != CONNECTION_OK)
            fail(link.get(), "connect");
        exec(link.get(), engine::LoginLinks::setupRequest().toStdString());
        logins.push_back(msSince(start));
    }
    report("login", logins);

    Conn conn(PQconnectdb(""));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        fail(conn.get(), "connect");
    PGconn* c = conn.get();

    // Each action `repeats` times; `before` and `after` run untimed around it.
    auto time = [&](const char* key, const std::function<std::vector<Step>()>& steps,
                    const std::function<void()>& before = {}, const std::function<void()>& after = {}) {
        if (!wanted(key))
            return;
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i) {
            if (before)
                before();
            const std::vector<Step> s = steps();
            const auto start = std::chrono::steady_clock::now();
            pipeline(c, s);
            times.push_back(msSince(start));
            if (after)
                after();
        }
        report(key, times);
    };
    auto rollback = [c] { exec(c, "ROLLBACK"); };
    auto inCursor = [c](const std::string& select) {
        return [c, select] {
            exec(c, "BEGIN ISOLATION LEVEL REPEATABLE READ");
            exec(c, "DECLARE c NO SCROLL CURSOR FOR " + select);
            exec(c, "MOVE 50 FROM c");
        };
    };

    // Opening a window: its first screen, and the cursor that serves the rest, in one snapshot.
    auto opening = [](const std::string& select, bool ordered) {
        return [select, ordered] {
            std::vector<Step> s{{"BEGIN ISOLATION LEVEL REPEATABLE READ"}};
            if (ordered)
                s.push_back({select + " LIMIT 50"});
            s.push_back({"DECLARE c NO SCROLL CURSOR FOR " + select});
            if (!ordered)
                s.push_back({"FETCH 50 FROM c"});
            return s;
        };
    };
    time("open_list", opening(kList, true), {}, rollback);
    // The first window after a login: on a link just set up, with the table's catalog row and
    // the server's word on the plan, which pgteszt asks for once per login, in the same pipeline.
    if (wanted("first_window")) {
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i) {
            Conn fresh(PQconnectdb(""));
            if (PQstatus(fresh.get()) != CONNECTION_OK)
                fail(fresh.get(), "connect");
            exec(fresh.get(), engine::LoginLinks::setupRequest().toStdString());
            std::vector<Step> s = opening(kList, true)();
            s.insert(s.begin() + 1, {{engine::TableCatalog::lookupByName().toStdString(), {"teszt"}},
                                     {engine::ReadingPlan::serverGate().toStdString(), {"teszt", "{}"}}});
            const auto start = std::chrono::steady_clock::now();
            pipeline(fresh.get(), s);
            times.push_back(msSince(start));
        }
        report("first_window", times);
    }
    time("beyond", [] { return std::vector<Step>{{"FETCH 50 FROM c"}}; }, inCursor(kList), rollback);
    time("ctrl_end", [] { return std::vector<Step>{{kListReversed + " LIMIT 50"}, {"SELECT count(*) FROM teszt"}}; },
         inCursor(kList), rollback);
    time("ctrl_home", [] { return std::vector<Step>{{kList + " LIMIT 50"}}; }, inCursor(kList), rollback);
    time("open_record", opening(kRecord, false), {}, rollback);

    // The record maintenance window's changes on one row of the table.
    const std::string row = single(c, "SELECT min(ssz) FROM teszt");
    time("edit", [&] { return std::vector<Step>{{"SELECT city, temp_lo, temp_hi, datum FROM teszt WHERE ssz = $1", {row}}}; });
    int prepared = 0;
    const std::string update = "UPDATE teszt SET temp_lo = coalesce(temp_lo, 0) + 1 WHERE ssz = $1 RETURNING *";
    time("post_first", [&] {
        return std::vector<Step>{{update, {row}, "post" + std::to_string(++prepared)}};
    });
    time("post_later", [&] { return std::vector<Step>{{update, {row}}}; });
    std::string inserted;
    time("insert", [] { return std::vector<Step>{{"INSERT INTO teszt (city) VALUES ($1) RETURNING ssz", {"Eger"}}}; },
         {}, [&] { exec(c, "DELETE FROM teszt WHERE city = 'Eger'"); });
    time("delete", [&] { return std::vector<Step>{{"DELETE FROM teszt WHERE ssz = $1", {inserted}}}; },
         [&] { inserted = single(c, "INSERT INTO teszt (city) VALUES ('Eger') RETURNING ssz"); });
    time("refresh", [] {
        return std::vector<Step>{{"ROLLBACK"}, {"BEGIN ISOLATION LEVEL REPEATABLE READ"},
                                 {"DECLARE c NO SCROLL CURSOR FOR " + kRecord}, {"FETCH 50 FROM c"}};
    }, inCursor(kRecord), rollback);

    // The update windows: their select, and their update with the select again.
    time("update1_select", [] { return std::vector<Step>{{kPozsony, {"Pozsony"}}}; });
    time("update1_update", [] {
        return std::vector<Step>{{"BEGIN"}, {"UPDATE teszt SET temp_lo = -100, temp_hi = 100 WHERE city = 'Pozsony'"},
                                 {"COMMIT"}, {kPozsony, {"Pozsony"}}};
    });
    time("updateall_select", [] { return std::vector<Step>{{kAll}}; });
    time("updateall_update", [] {
        return std::vector<Step>{{"BEGIN"}, {"UPDATE teszt SET temp_lo = -100, temp_hi = 100"}, {"COMMIT"}, {kAll}};
    });
    return 0;
}
