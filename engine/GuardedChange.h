#pragma once

#include "ConnectionState.h"
#include "EngineError.h"

#include <QString>
#include <optional>
#include <vector>

namespace engine {

// A change that must change exactly one row, sent as one statement that fails unless it
// did: outside a transaction, the change and what goes with it (the rows looked at again)
// are one implicit transaction in one request, and nothing of a refused change stays, not
// even what the table's statement triggers did.
class GuardedChange {
public:
    // `change` (with RETURNING) as the statement that fails unless it gave back one row;
    // `alsoCounted`, an expression, adds rows stored otherwise (then all-null rows come back
    // in place of the change's none).
    static QString of(const QString& change, const QString& alsoCounted = {});
    // When the failure is the guard's: the number of rows the change gave back instead of one.
    static std::optional<qint64> refusedCount(const PGresult* failed);
    // A link lost once the change was sent whole: it may or may not be stored.
    static EngineError outcomeUnknown();

    struct Outcome {
        PgResultPtr changed;            // the change's answer; null when the guard refused it
        qint64 refused = -1;            // then the rows it would have changed
        std::vector<PgResultPtr> with;  // the answers of the steps sent with it
    };
    // Runs `steps` on the main link, outside a transaction, as one request: the first is the
    // change, the others go with it; one of them is guarded (of()). A statement prepared before the table
    // changed is prepared afresh once. Throws the failure that stored nothing, or
    // OutcomeUnknown when the link was lost after the request was sent. `failedStep`: where
    // a step's own failure was thrown, which step it was.
    static Outcome runAtOnce(ConnectionState& state, const std::vector<ConnectionState::Step>& steps,
                             std::size_t* failedStep = nullptr);
};

} // namespace engine
