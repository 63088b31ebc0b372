/*
 * Defines the engine's log category, where only warnings and worse pass unless a logging rule says
 * otherwise.
 */
#include "EngineLog.h"

Q_LOGGING_CATEGORY(lcEngine, "pgteszt.engine", QtWarningMsg)
