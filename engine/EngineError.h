#pragma once

#include <QString>
#include <stdexcept>

namespace engine {

// Every failure the engine reports: a numeric status code and a readable message
// (the server's own text where there is one, otherwise "Engine error $XXXX").
class EngineError : public std::runtime_error {
public:
    EngineError(int code, const QString& message, const QString& sqlState = {},
                bool connectionLost = false);

    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    // Five-character SQLSTATE when the server gave one.
    const QString& sqlState() const { return m_sqlState; }
    // True when the link to the server is gone: the caller's connection is no longer usable.
    bool connectionLost() const { return m_connectionLost; }
    // True when a prepared statement no longer fits the table it was prepared for (its
    // result's columns changed) or is gone: prepared afresh, it may work.
    bool staleStatement() const
    {
        return m_sqlState == QLatin1String("0A000") || m_sqlState == QLatin1String("26000");
    }

private:
    int m_code;
    QString m_message;
    QString m_sqlState;
    bool m_connectionLost;
};

} // namespace engine
