#pragma once

#include <QLoggingCategory>

// Trace of the engine's statements, parameter values and affected-row counts
// (QT_LOGGING_RULES="pgteszt.engine.debug=true"). Off by default; never carries a password.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
