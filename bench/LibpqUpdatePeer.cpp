// The floor for posting an edit: the same single-row updates as one prepared statement
// through libpq, one after another (each commits on its own, as pgteszt's posts do).
//
//   pgteszt-bench-pqupdate [COUNT]     (PGHOST... set; COUNT default 1000)
// Updates temp_hi of the rows ssz 1..COUNT. Prints key=value lines: post_median_ms,
// post_total_ms, posts.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
struct ConnClose { void operator()(PGconn* c) const { PQfinish(c); } };
struct ResultClear { void operator()(PGresult* r) const { PQclear(r); } };
using Conn = std::unique_ptr<PGconn, ConnClose>;
using Result = std::unique_ptr<PGresult, ResultClear>;
} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    Conn conn(PQconnectdb(""));   // every setting from the PG* environment
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        std::fprintf(stderr, "pqupdate: %s", PQerrorMessage(conn.get()));
        return 1;
    }
    Result prepared(PQprepare(conn.get(), "post", "UPDATE teszt SET temp_hi = $1 WHERE ssz = $2", 2, nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "pqupdate: %s", PQerrorMessage(conn.get()));
        return 1;
    }
    std::vector<double> times;
    times.reserve(count);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 1; i <= count; ++i) {
        const std::string value = std::to_string(10 + i % 20);
        const std::string key = std::to_string(i);
        const char* values[2] = {value.c_str(), key.c_str()};
        const auto start = std::chrono::steady_clock::now();
        Result result(PQexecPrepared(conn.get(), "post", 2, values, nullptr, nullptr, 0));
        const auto end = std::chrono::steady_clock::now();
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK || std::string(PQcmdTuples(result.get())) != "1") {
            std::fprintf(stderr, "pqupdate: row %d: %s", i, PQerrorMessage(conn.get()));
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0.0
                          : times.size() % 2 ? times[times.size() / 2]
                                             : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("post_median_ms=%.4f\npost_total_ms=%.2f\nposts=%zu\n", median, total, times.size());
    return 0;
}
