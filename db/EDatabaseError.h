#pragma once

#include "Exception.h"

class QObject;

// Raised by the data-access layer's own checks.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(const QString& message) : Exception(message) {}
    // A check raised for a named component: "Name: message" (no prefix when the name is empty).
    EDatabaseError(const QObject* component, const QString& message);
    const char* ClassName() const override { return "EDatabaseError"; }

    static QString WithComponent(const QObject* component, const QString& message);
};
