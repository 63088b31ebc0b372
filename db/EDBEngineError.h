#pragma once

#include "EDatabaseError.h"

namespace engine { class EngineError; }

// A failure the engine reported: its status code, its text and, when the server gave one,
// the five-character SQLSTATE. Code that must tell failures apart (a lost link, a lock not
// granted, a serialization failure) looks at these, never at the text.
class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(int errorCode, const QString& message, bool connectionLost = false,
                   const QString& sqlstate = {})
        : EDatabaseError(message), m_errorCode(errorCode), m_connectionLost(connectionLost),
          m_sqlstate(sqlstate) {}
    explicit EDBEngineError(const engine::EngineError& error);
    const char* ClassName() const override { return "EDBEngineError"; }

    int ErrorCode() const { return m_errorCode; }   // the engine's status (engine/Status.h)
    bool ConnectionLost() const { return m_connectionLost; }
    const QString& SqlState() const { return m_sqlstate; }   // empty when the server gave none

private:
    int m_errorCode;
    bool m_connectionLost;
    QString m_sqlstate;
};
