/*
 * Defines the logging category for error boxes, silent below warning by default.
 */
#include "ErrorLog.h"

Q_LOGGING_CATEGORY(lcErrors, "pgteszt.errors", QtWarningMsg)
