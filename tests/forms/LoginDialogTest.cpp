// The login dialog, driven as a person would through the data-access layer's login hook,
// and the delete confirmation.

#include "FormsTestSupport.h"

#include "db/LoginPrompt.h"
#include "forms/ConfirmDelete.h"
#include "forms/TLoginDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

// Compares the centre of the window with its frame, not of its client area alone, against the
// primary screen's. Both centres are rounded to whole pixels, so a difference of one pixel on each
// axis is allowed.
bool centredOnScreen(QWidget* w)
{
    const QPoint screen = QGuiApplication::primaryScreen()->geometry().center();
    const QPoint centre = w->frameGeometry().center();
    return std::abs(screen.x() - centre.x()) <= 1 && std::abs(screen.y() - centre.y()) <= 1;
}

// Ends a dialog in the way named by `how`, for both dialogs tested here. `ok` and `cancel` are
// used only for the words that click them. A word not listed does nothing and leaves the dialog
// open, so a new data row needs one of these five.
void finishWith(QWidget* dialog, QPushButton* ok, QPushButton* cancel, const QString& how)
{
    // The keys go to the widget with the focus, as real typing does, so the dialog must handle
    // them from wherever the focus happens to be.
    if (how == QLatin1String("enter"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else if (how == QLatin1String("esc"))
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (how == QLatin1String("ok"))
        QTest::mouseClick(ok, Qt::LeftButton);
    else if (how == QLatin1String("cancel"))
        QTest::mouseClick(cancel, Qt::LeftButton);
    else if (how == QLatin1String("close"))
        dialog->close();   // the caption bar's close box
}

} // namespace

// Each test sets up a ModalWatcher before it makes the call that opens the dialog. The watcher's
// callback gets the modal window while that call is still waiting, notes what it sees in locals of
// the test, and then ends the dialog. The checks come after the call has returned: a failing
// QCOMPARE only returns from the function it stands in, so inside the callback it would leave the
// dialog open and the test running.
class LoginDialogTest : public QObject {
    Q_OBJECT

private slots:
    void login_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("userKeys");       // typed over the user name; "-" leaves it
        QTest::addColumn<QString>("passwordKeys");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // 40 characters, 9 more than the fields take; left(31) is "abcdefghij" three times and
        // then "a".
        const QString forty = QStringLiteral("abcdefghij").repeated(4);
        QTest::newRow("password and Enter") << "vorn" << "-" << "s3cr3t" << "enter" << true << "vorn" << "s3cr3t";
        QTest::newRow("password and OK") << "vorn" << "-" << "pw" << "ok" << true << "vorn" << "pw";
        QTest::newRow("password cut at 31") << "vorn" << "-" << forty << "enter" << true << "vorn" << forty.left(31);
        QTest::newRow("user name cut at 31") << "vorn" << forty << "x" << "enter" << true << forty.left(31) << "x";
        QTest::newRow("another user") << "vorn" << "admin" << "pw" << "enter" << true << "admin" << "pw";
        // An empty `userKeys` clears the field, unlike "-", which leaves it alone. The empty name
        // is accepted and handed back.
        QTest::newRow("user name cleared") << "vorn" << "" << "pw" << "ok" << true << "" << "pw";
        QTest::newRow("empty preset") << "" << "someone" << "pw" << "enter" << true << "someone" << "pw";
        // In the three rows that give up, the caller's user name stays the preset and the password
        // stays empty, whatever was typed; the Cancel row types over the user name as well to show
        // this.
        QTest::newRow("Esc") << "vorn" << "-" << "typed" << "esc" << false << "vorn" << "";
        QTest::newRow("Cancel") << "vorn" << "other" << "typed" << "cancel" << false << "vorn" << "";
        QTest::newRow("close box") << "vorn" << "-" << "typed" << "close" << false << "vorn" << "";
    }
    void login()
    {
        QFETCH(QString, preset);
        QFETCH(QString, userKeys);
        QFETCH(QString, passwordKeys);
        QFETCH(QString, finish);
        QFETCH(bool, accepted);
        QFETCH(QString, user);
        QFETCH(QString, password);

        struct Seen {
            QString title, database, user, password, passwordShown;
            // `maximizable` starts true and `fixed`, `centred` and `masked` start false, the
            // opposite of what is checked below, so a value that was never noted cannot pass.
            bool focusInPassword = false, focusInUser = false, fixed = false, maximizable = true,
                 centred = false, masked = false;
            int userMax = 0, passwordMax = 0;
        } seen;
        // A QPointer becomes null when its object is destroyed, which lets the test ask after the
        // login whether the dialog still exists.
        QPointer<TLoginDialog> dialog;
        ModalWatcher watcher([&](QWidget* modal) {
            dialog = qobject_cast<TLoginDialog*>(modal);
            if (!dialog)
                return;
            // Noted before any key is sent, so these are the dialog's opening state.
            seen.title = dialog->windowTitle();
            seen.database = dialog->DatabaseLabel()->text();
            seen.user = dialog->UserNameEdit()->text();
            seen.password = dialog->PasswordEdit()->text();
            seen.focusInPassword = QApplication::focusWidget() == dialog->PasswordEdit();
            seen.focusInUser = QApplication::focusWidget() == dialog->UserNameEdit();
            seen.fixed = dialog->minimumSize() == dialog->maximumSize();
            seen.maximizable = dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
            seen.centred = centredOnScreen(dialog);
            seen.userMax = dialog->UserNameEdit()->maxLength();
            seen.passwordMax = dialog->PasswordEdit()->maxLength();
            if (userKeys != QLatin1String("-")) {
                // With an empty preset the focus is in the user name already, and going back from
                // there would leave the field.
                if (!seen.focusInUser)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);   // back to the user name
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                // Deleted outright, not just typed over: when `userKeys` is empty no key follows
                // that would replace the selection.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
                QTest::keyClicks(QApplication::focusWidget(), userKeys);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            // The focus is in the password by now: either the Tab above moved it there, or the row
            // has "-" and a preset name, with which the dialog opens in that field.
            QTest::keyClicks(QApplication::focusWidget(), passwordKeys);
            // Read before the dialog is ended, as the widgets may be gone once the login returns.
            seen.passwordShown = dialog->PasswordEdit()->displayText();
            seen.masked = dialog->PasswordEdit()->echoMode() == QLineEdit::Password;
            finishWith(dialog, dialog->OkButton(), dialog->CancelButton(), finish);
        });

        QString userName = preset;
        QString typedPassword;
        const bool result = LoginPrompt::ask(QStringLiteral("teszt"), userName, typedPassword);
        QVERIFY(watcher.seen());
        QCOMPARE(seen.title, QStringLiteral("Database Login"));
        QCOMPARE(seen.database, QStringLiteral("teszt"));
        QCOMPARE(seen.user, preset);
        QCOMPARE(seen.password, QString());
        // The focus starts in the password, or in the user name when none is preset.
        QCOMPARE(seen.focusInPassword, !preset.isEmpty());
        QCOMPARE(seen.focusInUser, preset.isEmpty());
        QVERIFY(seen.fixed);
        QVERIFY(!seen.maximizable);
        QVERIFY(seen.centred);
        QCOMPARE(seen.userMax, 31);
        QCOMPARE(seen.passwordMax, 31);
        QVERIFY(seen.masked);
        // One star for each character the field took: 40 keys show 31 stars, "pw" shows two.
        QCOMPARE(seen.passwordShown, QString(std::min<qsizetype>(passwordKeys.size(), 31), QLatin1Char('*')));

        QCOMPARE(result, accepted);
        QCOMPARE(userName, user);
        QCOMPARE(typedPassword, password);
        QVERIFY(dialog.isNull());   // made for this login only
    }

    // The password field edits its text in one buffer from the first key to the last, so
    // no earlier copy of the password is left behind in freed memory (only that buffer is
    // wiped after the login).
    void passwordEditedInOneBuffer_data()
    {
        QTest::addColumn<QString>("keys");   // "<" is Home, "#" Backspace, ">" End
        QTest::addColumn<QString>("expected");
        // 26 letters and 5 digits: 31 characters, exactly what the field holds.
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz01234");
        QTest::newRow("31 keys at the end") << alphabet << alphabet;
        QTest::newRow("more keys than fit") << alphabet + alphabet << alphabet;
        // 20 letters, Home, then 11 more characters in front of them: full again at 31, with each
        // late insertion moving the text already there.
        QTest::newRow("typed at the start") << "abcdefghijklmnopqrst<uvwxyz01234" << "uvwxyz01234abcdefghijklmnopqrst";
        // Four Backspaces cut "abcdefghij" to "abcdef"; "klmnopqrstuvwxyz" follows, "01" goes in
        // at the start and "234" at the end, 27 characters in all.
        QTest::newRow("corrected and retyped") << "abcdefghij####klmnopqrstuvwxyz<01>234"
                                               << "01abcdefklmnopqrstuvwxyz234";
    }
    void passwordEditedInOneBuffer()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        QList<const void*> buffers;
        // The start of the allocation that holds the field's text.
        auto bufferOf = [](QLineEdit* edit) -> const void* {
            // QString copies share their buffer, so this one points at the field's own text. It
            // must be gone before the next key: while a second owner exists, an edit has to detach
            // into a new buffer. Hence only the bare address is returned.
            const QString text = edit->text();
            // Edits at the front can move the text within its allocation; taking off the free
            // space before it gives an address that changes only with the allocation.
            return text.constData() - text.data_ptr().freeSpaceAtBegin();
        };
        ModalWatcher watcher([&](QWidget* modal) {
            auto* dialog = qobject_cast<TLoginDialog*>(modal);
            if (!dialog)
                return;
            QLineEdit* edit = dialog->PasswordEdit();
            // Noted while the field is still empty, so the buffer has to be there, with its full
            // room, before the first key.
            buffers << bufferOf(edit);
            for (const QChar key : keys) {
                if (key == u'<')
                    QTest::keyClick(edit, Qt::Key_Home);
                else if (key == u'>')
                    QTest::keyClick(edit, Qt::Key_End);
                else if (key == u'#')
                    QTest::keyClick(edit, Qt::Key_Backspace);
                else
                    QTest::keyClicks(edit, QString(key));
                // An address is added only when it is new, so a single move to another buffer
                // makes the list longer than one.
                if (!buffers.contains(bufferOf(edit)))
                    buffers << bufferOf(edit);
            }
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QString userName = QStringLiteral("vorn");
        QString password;
        QVERIFY(LoginPrompt::ask(QStringLiteral("teszt"), userName, password));
        QVERIFY(watcher.seen());
        QCOMPARE(password, expected);
        QCOMPARE(buffers.size(), 1);
        // The caller gets that very buffer, and wipes it.
        QCOMPARE(static_cast<const void*>(password.constData() - password.data_ptr().freeSpaceAtBegin()), buffers.first());
    }

    // The label accelerators move to their fields.
    void accelerators()
    {
        QString focusAfterAltU, focusAfterAltP;
        ModalWatcher watcher([&](QWidget* modal) {
            auto* dialog = qobject_cast<TLoginDialog*>(modal);
            if (!dialog)
                return;
            // The preset name puts the focus in the password at first, so Alt+U and then Alt+P
            // each have to move it to pass.
            QTest::keyClick(dialog, Qt::Key_U, Qt::AltModifier);
            focusAfterAltU = QApplication::focusWidget() == dialog->UserNameEdit() ? "user" : "other";
            QTest::keyClick(dialog, Qt::Key_P, Qt::AltModifier);
            focusAfterAltP = QApplication::focusWidget() == dialog->PasswordEdit() ? "password" : "other";
            dialog->reject();
        });
        QString user = QStringLiteral("vorn"), password;
        QVERIFY(!LoginPrompt::ask(QStringLiteral("teszt"), user, password));
        QCOMPARE(focusAfterAltU, QStringLiteral("user"));
        QCOMPARE(focusAfterAltP, QStringLiteral("password"));
    }

    void confirmDelete_data()
    {
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Enter takes the default, OK") << "enter" << true;
        QTest::newRow("OK") << "ok" << true;
        QTest::newRow("Esc") << "esc" << false;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("close box") << "close" << false;
    }
    void confirmDelete()
    {
        QFETCH(QString, finish);
        QFETCH(bool, confirmed);
        QString title, text, defaultButton;
        QStringList buttons;
        // Not a value of QMessageBox::Icon, so an icon that was never noted cannot match.
        int icon = -1;
        bool centred = false, modal = false;
        ModalWatcher watcher([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                buttons.append(b->text());
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            centred = centredOnScreen(box);
            modal = box->windowModality() == Qt::ApplicationModal;
            QPushButton* ok = nullptr;
            QPushButton* cancel = nullptr;
            // Whatever is not labelled "OK" is taken for Cancel; the check of the button texts
            // below makes sure there are just these two.
            for (QAbstractButton* b : box->buttons())
                (b->text() == QLatin1String("OK") ? ok : cancel) = qobject_cast<QPushButton*>(b);
            finishWith(box, ok, cancel, finish);
        });
        QCOMPARE(ConfirmDelete(), confirmed);
        QVERIFY(watcher.seen());
        QCOMPARE(title, QStringLiteral("Confirm"));
        QCOMPARE(text, QStringLiteral("Delete record?"));
        QCOMPARE(icon, int(QMessageBox::Question));
        // Sorted, so that the check does not depend on the order in which the box lists its
        // buttons.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
        QCOMPARE(defaultButton, QStringLiteral("OK"));
        QVERIFY(centred);
        QVERIFY(modal);
    }
};

PGTESZT_FORMS_TEST_MAIN(LoginDialogTest)
#include "LoginDialogTest.moc"
