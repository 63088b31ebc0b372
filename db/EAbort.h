#pragma once

#include "Exception.h"

// The silent abort: ends a handler without any message.
class EAbort : public Exception {
public:
    explicit EAbort(const QString& message = QStringLiteral("Operation aborted")) : Exception(message) {}
    const char* ClassName() const override { return "EAbort"; }
};
