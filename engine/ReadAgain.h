#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

namespace engine {

// A select its caller opens again right after a change that must change one row (a window
// that shows its rows again after an update): read in the change's own request, bounded to
// `screen` rows, and opened from that answer when it holds the whole result
// (Connection::executeOne, Connection::openCursor).
struct ReadAgain {
    QString statement;          // as openCursor will get it ($n markers)
    QVector<QVariant> params;
    int screen = 0;             // the rows a whole result may have to be read ahead
};

} // namespace engine
