#pragma once

#include "EDatabaseError.h"

namespace engine { class EngineError; }

// A failure the engine reported: its status code and its text.
class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(int errorCode, const QString& message, bool connectionLost = false)
        : EDatabaseError(message), m_errorCode(errorCode), m_connectionLost(connectionLost) {}
    explicit EDBEngineError(const engine::EngineError& error);
    const char* ClassName() const override { return "EDBEngineError"; }

    int ErrorCode() const { return m_errorCode; }
    bool ConnectionLost() const { return m_connectionLost; }

private:
    int m_errorCode;
    bool m_connectionLost;
};
