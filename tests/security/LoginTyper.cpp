/*
 * Polls by timer until the login dialog is the visible modal window, then fills it in with key
 * events, once per object.
 */
#include "LoginTyper.h"

#include "forms/TLoginDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>

LoginTyper::LoginTyper(QString user, QString password)
    : m_user(std::move(user)), m_password(std::move(password))
{
    // Having this as context drops a pending shot if the object is destroyed first.
    QTimer::singleShot(10, this, &LoginTyper::poll);
}

void LoginTyper::poll()
{
    auto* dialog = qobject_cast<TLoginDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) {
        QTimer::singleShot(10, this, &LoginTyper::poll);
        return;
    }
    m_answered = true;
    QLineEdit* user = dialog->UserNameEdit();
    user->setFocus();
    // Clears any preset name, which would otherwise mix with the typed one.
    QTest::keyClick(user, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(user, Qt::Key_Delete);
    QTest::keyClicks(user, m_user);
    QTest::keyClicks(dialog->PasswordEdit(), m_password);
    QTest::keyClick(dialog->PasswordEdit(), Qt::Key_Return);
}
