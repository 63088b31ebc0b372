// Record maintenance through pgteszt's data-access layer: the live query of the record
// maintenance window over the whole table, and COUNT edits posted one after another
// (temp_hi of each row in turn, one higher), each going to the table at once.
//
//   pgteszt-bench-edit [COUNT]        (COUNT default 1000)
// Prints key=value lines: post_median_ms (Post alone), editpost_median_ms (Edit, which
// re-reads the row, the assignment and Post), posts.
#include "db/LoginPrompt.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/Exception.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const QString password = qEnvironmentVariable("PGPASSWORD");
    LoginPrompt::install([password](const QString&, QString&, QString& typed) {
        typed = password;
        return true;
    });
    try {
        TDatabase database;
        database.setObjectName(QStringLiteral("Test_database"));
        database.SetAliasName(QStringLiteral("teszt"));
        database.SetDatabaseName(QStringLiteral("teszt"));
        database.SetParams({QStringLiteral("USER NAME=vorn")});
        database.Open();

        TQuery query;
        query.setObjectName(QStringLiteral("Query1"));
        query.SetDatabaseName(QStringLiteral("teszt"));
        query.SetParamCheck(false);
        query.SetRequestLive(true);
        query.SetSQL({QStringLiteral("Select"), QStringLiteral("  \"teszt\".\"city\","),
                      QStringLiteral("  \"teszt\".\"temp_lo\","), QStringLiteral("  \"teszt\".\"temp_hi\","),
                      QStringLiteral("  \"teszt\".\"datum\""), QStringLiteral("From \"teszt\"")});
        query.Open();
        if (!query.CanModify()) {
            std::fprintf(stderr, "edit probe: the result is not writable\n");
            return 1;
        }
        TField* tempHi = query.FieldByName(QStringLiteral("temp_hi"));
        std::vector<double> posts;
        std::vector<double> edits;
        for (int i = 0; i < count && !query.Eof(); ++i) {
            const auto editStart = std::chrono::steady_clock::now();
            query.Edit();
            tempHi->SetAsInteger(tempHi->IsNull() ? 20 : tempHi->AsInteger() + 1);
            const auto postStart = std::chrono::steady_clock::now();
            query.Post();
            posts.push_back(msSince(postStart));
            edits.push_back(msSince(editStart));
            query.Next();
        }
        query.Close();
        database.Close();
        std::printf("post_median_ms=%.4f\neditpost_median_ms=%.4f\nposts=%zu\n", median(posts), median(edits),
                    posts.size());
        return posts.size() == std::size_t(count) ? 0 : 1;
    } catch (const Exception& e) {
        std::fprintf(stderr, "edit probe: %s\n", qPrintable(e.Message()));
        return 1;
    }
}
