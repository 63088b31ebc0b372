#pragma once

#include <QLoggingCategory>

// Every error box as it is shown, one line each: caption and text
// (QT_LOGGING_RULES="pgteszt.errors.debug=true"). Off by default. Carries only what the box
// shows, which never holds a password.
Q_DECLARE_LOGGING_CATEGORY(lcErrors)
