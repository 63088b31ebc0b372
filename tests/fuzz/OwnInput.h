#pragma once

// The replay's stronger check for the program's own inputs (its stored window descriptions
// and its sample engine configuration), named after --own on the replay's command line:
// where a fuzzed input may be refused, these must load, and what they build must be whole.
// Each fuzz target defines it.

#include <QByteArray>
#include <QString>

// What is wrong with the program's own input, or an empty string.
QString checkOwnInput(const QByteArray& input);
