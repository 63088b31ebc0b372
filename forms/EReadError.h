#pragma once

#include "db/Exception.h"

// A stored window description that cannot be read: the message names the file and line
// ("u_list.form, line 12: Class TFoo not found").
class EReadError : public Exception {
public:
    explicit EReadError(const QString& message) : Exception(message) {}
    EReadError(const QString& file, int line, const QString& message)
        : Exception(QStringLiteral("%1, line %2: %3").arg(file).arg(line).arg(message)) {}
    const char* ClassName() const override { return "EReadError"; }
};
