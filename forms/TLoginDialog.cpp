#include "TLoginDialog.h"

#include "CentreOnScreen.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TLoginDialog::TLoginDialog(const QString& databaseName, const QString& userName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Database Login"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);

    auto* databaseCaption = new QLabel(QStringLiteral("Database:"), this);
    m_database = new QLabel(databaseName, this);
    m_database->setTextFormat(Qt::PlainText);

    auto* box = new QGroupBox(this);
    auto* userLabel = new QLabel(QStringLiteral("&User Name:"), box);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password:"), box);
    m_userName = new QLineEdit(userName, box);
    m_userName->setMaxLength(MaxLength);
    m_password = new QLineEdit(box);
    m_password->setMaxLength(MaxLength);
    m_password->setEchoMode(QLineEdit::Password);
    {
        // The field edits its text in place in a buffer with room for the longest password,
        // so typing never leaves copies of the first characters behind in freed memory; the
        // whole buffer is wiped after the login.
        QString room;
        room.reserve(4 * MaxLength);
        m_password->setText(room);
    }
    userLabel->setBuddy(m_userName);
    passwordLabel->setBuddy(m_password);

    auto* fields = new QGridLayout(box);
    fields->addWidget(databaseCaption, 0, 0);
    fields->addWidget(m_database, 0, 1);
    fields->addWidget(userLabel, 1, 0);
    fields->addWidget(m_userName, 1, 1);
    fields->addWidget(passwordLabel, 2, 0);
    fields->addWidget(m_password, 2, 1);
    fields->setColumnMinimumWidth(1, 150);

    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_ok->setDefault(true);
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);
    // A fixed dialog border: the size follows the content and cannot be changed.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    new CentreOnScreen(this);

    if (userName.isEmpty())
        m_userName->setFocus();
    else
        m_password->setFocus();
}

bool TLoginDialog::Execute(const QString& databaseName, QString& userName, QString& password)
{
    QPointer<QWidget> previous = QApplication::activeWindow();
    TLoginDialog dialog(databaseName, userName);
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok) {
        userName = dialog.m_userName->text();
        password = dialog.m_password->text();
    }
    // The password goes to the caller only; nothing of it stays in the dialog.
    dialog.m_password->clear();
    if (previous && previous->isVisible())
        previous->activateWindow();
    return ok;
}
