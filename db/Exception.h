#pragma once

#include <QString>
#include <exception>

// The base of every error the system raises; what the error box shows is Message.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message) : m_message(message), m_utf8(message.toUtf8()) {}

    const QString& Message() const { return m_message; }
    // The class name the start-up failure report shows ("EDatabaseError", ...).
    virtual const char* ClassName() const { return "Exception"; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
