#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog of a database open: "Database Login", the database name, the user
// name (preset) and the password (shown as "*"), each at most 31 characters. OK returns
// both; Cancel, Esc and the close box return nothing. Made afresh for every login.
class TLoginDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int MaxLength = 31;

    TLoginDialog(const QString& databaseName, const QString& userName, QWidget* parent = nullptr);

    QLineEdit* UserNameEdit() const { return m_userName; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLabel* DatabaseLabel() const { return m_database; }

    // The data-access layer's login hook: shows the dialog modally. On OK fills userName
    // and password and returns true; the password is taken out of the dialog, not kept.
    static bool Execute(const QString& databaseName, QString& userName, QString& password);

private:
    QLabel* m_database;
    QLineEdit* m_userName;
    QLineEdit* m_password;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
