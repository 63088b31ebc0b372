#pragma once

#include <QObject>
#include <QString>

// Answers the next "Database Login" dialog (the real one, TLoginDialog) as a person would:
// the user name typed over the preset one, the password typed, Enter.
class LoginTyper : public QObject {
public:
    LoginTyper(QString user, QString password);
    bool answered() const { return m_answered; }

private:
    void poll();
    QString m_user;
    QString m_password;
    bool m_answered = false;
};
