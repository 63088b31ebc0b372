#pragma once

#include "db/Exception.h"

// An operation the window or control cannot do in its state ("Cannot make a visible
// window modal").
class EInvalidOperation : public Exception {
public:
    explicit EInvalidOperation(const QString& message) : Exception(message) {}
    const char* ClassName() const override { return "EInvalidOperation"; }
};
