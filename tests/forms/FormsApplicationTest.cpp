// The application object: its title, the error trap and the error box, the last-resort
// report of a failed start-up, CreateForm and Run.

#include "FormsTestSupport.h"

#include "db/EAbort.h"
#include "db/EDatabaseError.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <stdexcept>

// Makes std::exception_ptr usable as a QTest data column, so startupFailureReport_data can put a
// captured exception in each row.
Q_DECLARE_METATYPE(std::exception_ptr)

class FormsApplicationTest : public QObject {
    Q_OBJECT

private:
    // Owns the temporary folder, so the written descriptions last as long as the test object.
    // Writing the same name again replaces the content, as the two tests that use main.form do.
    DescriptionFiles m_files;

    // Both buttons name the same handler, Button1Click, so a test tells them apart only by the
    // sender's object name in the log.
    QString buttonsForm()
    {
        return m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  Left = 100\n"
            "  Top = 100\n"
            "  Width = 300\n"
            "  Height = 200\n"
            "  Caption = 'Trap'\n"
            "  object Button1: TButton\n"
            "    Left = 8\n"
            "    Top = 8\n"
            "    Caption = 'One'\n"
            "    OnClick = Button1Click\n"
            "  end\n"
            "  object Button2: TButton\n"
            "    Left = 100\n"
            "    Top = 8\n"
            "    Caption = 'Two'\n"
            "    OnClick = Button1Click\n"
            "  end\n"
            "end\n"));
    }

private slots:
    // QTest calls this before every test function and every data row. The log and the hooks are
    // static, so without the reset a throwing onClick from one row would still act in the next.
    // The statics of TMainTestForm are not reset here; the tests that use them set them first.
    void init()
    {
        EventLog().clear();
        TTestForm::resetHooks();
    }

    // The rows fix the steps: drop the directory, cut at the first dot, keep the first character
    // as it is and lower the rest. "/tmp/PGTESZT.bin" becomes "PGTESZT.bin", then "PGTESZT", then
    // "Pgteszt".
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "pgteszt" << "pgteszt";
        QTest::newRow("directory dropped") << "/usr/local/bin/pgteszt" << "pgteszt";
        QTest::newRow("renamed copy, upper case") << "/tmp/PGTESZT.bin" << "Pgteszt";
        QTest::newRow("upper case, extension") << "C:/APPS/PGTESZT.EXE" << "Pgteszt";
        QTest::newRow("cut at the first dot") << "/opt/my.test.app" << "my";
        QTest::newRow("first capital kept") << "/opt/My.Test" << "My";
        QTest::newRow("dot in a directory only") << "/opt/a.b/TeSt_Prog" << "Test_prog";
        QTest::newRow("first lower, rest upper") << "/opt/tESZT" << "teszt";
        QTest::newRow("digit first") << "/opt/2PG" << "2pg";
        QTest::newRow("accented") << "/x/ÉLŐ.bin" << "Élő";
        QTest::newRow("accented first lower") << "/x/éLŐ" << "élő";
        // U+10400 takes two UTF-16 units in a QString. The first one stays as it is, the second is
        // lowered to U+10428 and B to b, so lowering unit by unit would fail this row.
        QTest::newRow("beyond 16 bits") << "/x/\U00010400\U00010400B" << "\U00010400\U00010428b";
        QTest::newRow("single character") << "/x/P" << "P";
        QTest::newRow("nothing before the dot") << "/x/.hidden" << "";
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(TApplication::TitleFromFileName(path), title);
    }

    // The expected text follows from the name of the test's own executable, so building the test
    // under another name changes it.
    void titleOfThisProgram()
    {
        QCOMPARE(Application->Title(), QStringLiteral("Formsapplicationtest"));
    }

    // The rows fix the rule by character code: a full stop is added when the last character sorts
    // above '.' (0x2E), otherwise the message stays unchanged. Hence '/' (0x2F), '?' and ':' get
    // one, while '-' (0x2D), ')' and the apostrophe do not. An empty message has no last character
    // and stays empty.
    void fullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty stays empty") << "" << "";
        QTest::newRow("letter") << "Update failed" << "Update failed.";
        QTest::newRow("digit") << "Engine error $2108" << "Engine error $2108.";
        QTest::newRow("question mark") << "Delete?" << "Delete?.";
        QTest::newRow("colon") << "Reason:" << "Reason:.";
        QTest::newRow("slash (just above the dot)") << "a/b/" << "a/b/.";
        QTest::newRow("accented letter") << "Eredmény" << "Eredmény.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("apostrophe") << "Cannot connect to database 'teszt'" << "Cannot connect to database 'teszt'";
        QTest::newRow("closing parenthesis") << "(error $2108)" << "(error $2108)";
        QTest::newRow("exclamation mark") << "Stop!" << "Stop!";
        QTest::newRow("comma") << "a," << "a,";
        QTest::newRow("blank") << "trailing " << "trailing ";
        QTest::newRow("hyphen (just below the dot)") << "x-" << "x-";
    }
    void fullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(TApplication::ErrorBoxText(message), shown);
    }

    // The address is padded to eight upper-case hex digits, so 0x4A2F3C reads 004A2F3C. The rule
    // for the full stop differs from the error box: only a message that already ends in one is
    // left alone, so the closing apostrophe gets one here. An empty message leaves an empty second
    // line with no stop.
    void startupFailureText_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("full stop added") << "EReadError" << quintptr(0x4A2F3C) << "Class TFoo not found"
            << "Exception EReadError in module pgteszt at 004A2F3C.\nClass TFoo not found.";
        QTest::newRow("full stop kept") << "EDatabaseError" << quintptr(0x10) << "Broken."
            << "Exception EDatabaseError in module pgteszt at 00000010.\nBroken.";
        QTest::newRow("apostrophe still gets one") << "EDatabaseError" << quintptr(0xABCDEF12)
            << "Cannot connect to database 'teszt'"
            << "Exception EDatabaseError in module pgteszt at ABCDEF12.\nCannot connect to database 'teszt'.";
        QTest::newRow("empty message") << "Exception" << quintptr(0x1234) << ""
            << "Exception Exception in module pgteszt at 00001234.\n";
        // The message holds a literal %1. Filling the text with chained QString::arg calls could
        // replace it with a later argument, so this row demands that it comes through untouched.
        QTest::newRow("percent signs stay") << "Exception" << quintptr(1) << "100% %1 done"
            << "Exception Exception in module pgteszt at 00000001.\n100% %1 done.";
    }
    void startupFailureText()
    {
        QFETCH(QString, className);
        QFETCH(quintptr, address);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QCOMPARE(TApplication::StartupFailureText(className, QStringLiteral("pgteszt"), address, message), text);
    }

    // make_exception_ptr captures each error without a visible throw. The two rows cover a class
    // of the program's own and one from the standard library, whose name is expected with its
    // namespace; "Broken" gains a full stop and "bad thing." keeps its own.
    void startupFailureReport_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("database error") << std::make_exception_ptr(EDatabaseError(QStringLiteral("Broken")))
                                        << "EDatabaseError" << "Broken.";
        QTest::newRow("standard error") << std::make_exception_ptr(std::runtime_error("bad thing."))
                                        << "std::runtime_error" << "bad thing.";
    }
    void startupFailureReport()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, className);
        QFETCH(QString, lastLine);
        // Has to exist before the call below: the box is dismissed by the watcher's timer, which
        // fires in the event loop that the box itself runs.
        BoxWatcher box;
        QCOMPARE(TApplication::ReportStartupFailure(error), 1);
        QVERIFY(box.seen().shown);
        QCOMPARE(box.seen().title, QStringLiteral("Application Error"));
        QCOMPARE(box.seen().icon, int(QMessageBox::Critical));
        QCOMPARE(box.seen().buttons, QStringList{QStringLiteral("OK")});
        const QStringList lines = box.seen().text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // The address differs from run to run, so only its shape is checked: at least eight
        // digits, and up to sixteen for a 64-bit pointer. The class and file names are escaped
        // because a dot in a file name, for example, would otherwise match any character.
        QVERIFY2(QRegularExpression(QStringLiteral("^Exception %1 in module %2 at [0-9A-F]{8,16}\\.$")
                                        .arg(QRegularExpression::escape(className), QRegularExpression::escape(module)))
                     .match(lines[0]).hasMatch(),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], lastLine);
    }

    // An error in a handler ends the handler, shows in the error box, and the loop goes on.
    void errorTrap_data()
    {
        // The kind selects what the onClick hook throws. An empty message still expects a box with
        // empty text; only the abort row expects none.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<QString>("boxText");
        QTest::newRow("database error") << "database" << true << "Update failed.";
        QTest::newRow("message ending in apostrophe") << "apostrophe" << true << "Cannot connect to database 'teszt'";
        QTest::newRow("empty message") << "empty" << true << "";
        QTest::newRow("standard exception") << "std" << true << "out of range.";
        QTest::newRow("silent abort") << "abort" << false << "";
    }
    void errorTrap()
    {
        QFETCH(QString, kind);
        QFETCH(bool, boxShown);
        QFETCH(QString, boxText);

        TTestForm form(nullptr, buttonsForm());
        form.Show();
        // The window must be active before the click, because the end of the test checks that
        // activation comes back to it.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Showing and loading the form may have logged entries already; the exact comparison after
        // the click must see the click alone.
        EventLog().clear();

        // The hook is static and outlives this row's locals, so it captures kind by value. A kind
        // not matched by the tests above ends in EAbort, which is how the abort row gets there.
        TTestForm::onClick = [kind](TTestForm*, QObject*) {
            if (kind == QLatin1String("database"))
                throw EDatabaseError(QStringLiteral("Update failed"));
            if (kind == QLatin1String("apostrophe"))
                throw EDatabaseError(QStringLiteral("Cannot connect to database 'teszt'"));
            if (kind == QLatin1String("empty"))
                throw Exception(QString());
            if (kind == QLatin1String("std"))
                throw std::out_of_range("out of range");
            throw EAbort();
        };
        BoxWatcher box;
        ClickAsUser(form.Button1->Button());
        // Button1Click logs "click done" only after the hook returns, so the missing entry proves
        // that the exception left the handler.
        QCOMPARE(EventLog().join("|"), QStringLiteral("click Button1"));   // ended at the failing step
        if (!boxShown)
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeModalWidget(), nullptr, 300);
        QCOMPARE(box.seen().shown, boxShown);
        if (boxShown) {
            QCOMPARE(box.seen().text, boxText);
            // The box carries the application's title, not the form's caption 'Trap' and not the
            // "Application Error" of the start-up report.
            QCOMPARE(box.seen().title, Application->Title());
            QCOMPARE(box.seen().icon, int(QMessageBox::Critical));
            QCOMPARE(box.seen().buttons, QStringList{QStringLiteral("OK")});
            QVERIFY(box.seen().applicationModal);
        }
        // The window that was active is active again, and its handlers run as before.
        QTRY_COMPARE(QApplication::activeWindow(), &form);
        // With the hook empty the second click must run to its end and log both entries.
        TTestForm::onClick = nullptr;
        EventLog().clear();
        ClickAsUser(form.Button2->Button());
        QCOMPARE(EventLog(), (QStringList{QStringLiteral("click Button2"), QStringLiteral("click done")}));
    }

    // While the error box is up, the other windows take no input.
    void errorBoxBlocksOtherWindows()
    {
        TTestForm form(nullptr, buttonsForm());
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        EventLog().clear();
        // Throws for Button1 only. If the click on Button2 got through, it would log "click
        // Button2" and "click done" and break the final comparison.
        TTestForm::onClick = [](TTestForm*, QObject* sender) {
            if (sender->objectName() == QLatin1String("Button1"))
                throw Exception(QStringLiteral("First"));
        };
        bool boxWasModal = false;
        // A plain ModalWatcher is used because BoxWatcher would dismiss the box at once, leaving
        // no moment to click elsewhere. The action runs while the box is up and captures locals by
        // reference, so they are declared before the watcher and outlive it.
        ModalWatcher watcher([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            boxWasModal = box != nullptr;
            ClickAsUser(form.Button2->Button());   // ignored while the box is up
            if (box)
                box->buttons().value(0)->click();
        });
        QTest::mouseClick(form.Button1->Button(), Qt::LeftButton);
        QVERIFY(watcher.seen());
        QVERIFY(boxWasModal);
        QCOMPARE(EventLog().join(QLatin1Char('|')), QStringLiteral("click Button1"));
    }

    // The last resort: an error that leaves any event handler is shown, and the loop goes on.
    void lastResortInEventDelivery()
    {
        // Throws straight from event(), outside any component's event handler, so only a trap
        // around event delivery itself can catch it. Other events go to the base class.
        struct Thrower : QObject {
            bool event(QEvent* e) override
            {
                if (e->type() == QEvent::User)
                    throw EDatabaseError(QStringLiteral("From an event"));
                return QObject::event(e);
            }
        } thrower;
        BoxWatcher box;
        QEventLoop loop;
        bool after = false;
        // The event queue takes ownership of the posted event, so it must be on the heap. Nothing
        // is delivered until the loop runs.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTimer::singleShot(0, &loop, [&] {
            // Runs once the event above has been delivered and the box dismissed.
            QTimer::singleShot(0, &loop, [&] {
                after = true;
                loop.quit();
            });
        });
        loop.exec();
        // Set by a timer in the same loop, so it shows that the loop went on delivering after the
        // exception.
        QVERIFY(after);
        QVERIFY(box.seen().shown);
        QCOMPARE(box.seen().text, QStringLiteral("From an event."));
    }

    void hintSettings()
    {
        // Both delays are in milliseconds. The wake-up delay is read from the application's style,
        // so installing another style can change it.
        QVERIFY(Application->ShowHint());
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
        QCOMPARE(Application->HintHidePause(), 2500);
    }

    // A failed construction clears the variable and passes the error on unchanged.
    void createFormFailure()
    {
        // TProbe throws FailOnLoad from its Loaded notification, so the failure comes out of
        // LoadFrom, inside the window's constructor, when the probe already exists.
        TMainTestForm::path = m_files.write(QStringLiteral(
            "object M: TMainTestForm\n"
            "  object Q1: TProbe\n"
            "    FailOnLoad = 'Table teszt does not exist'\n"
            "  end\n"
            "end\n"), QStringLiteral("main.form"));
        // A marker that is neither null nor a real window, compared but never dereferenced. It
        // lets the test tell a variable that was overwritten from one left alone.
        TMainTestForm* variable = reinterpret_cast<TMainTestForm*>(quintptr(0x10));
        TMainTestForm::variable = &variable;
        TMainTestForm::seenInConstructor = nullptr;
        const int before = TTestForm::instances;
        try {
            Application->CreateForm(variable);
            QFAIL("CreateForm returned");
        } catch (const Exception& e) {
            QCOMPARE(QString::fromLatin1(e.ClassName()), QStringLiteral("Exception"));
            QCOMPARE(e.Message(), QStringLiteral("Table teszt does not exist"));
        }
        // The constructor noted the variable before loading. Neither null nor the marker means
        // that CreateForm had already stored the new window there while it was being built.
        QVERIFY(TMainTestForm::seenInConstructor != nullptr);
        QVERIFY(TMainTestForm::seenInConstructor != reinterpret_cast<TMainTestForm*>(quintptr(0x10)));
        QCOMPARE(variable, nullptr);
        QCOMPARE(TTestForm::instances, before);
        // Holds only while no earlier test has created a main window, so createFormAndRun has to
        // stay behind this test.
        QCOMPARE(Application->MainForm(), nullptr);
        // The probe's destructor logs this, which shows that components already built go down with
        // the failed window.
        QVERIFY(EventLog().contains(QStringLiteral("~Q1")));
    }

    // Last: CreateForm makes the main window; Run shows it; closing it ends Run.
    void createFormAndRun()
    {
        TMainTestForm::path = m_files.write(QStringLiteral(
            "object M: TMainTestForm\n"
            "  Caption = 'Main'\n"
            "  OnCreate = FormCreate\n"
            "end\n"), QStringLiteral("main.form"));
        TMainTestForm* variable = nullptr;
        TMainTestForm::variable = &variable;
        TMainTestForm::seenInConstructor = nullptr;
        Application->CreateForm(variable);
        QVERIFY(variable != nullptr);
        QCOMPARE(TMainTestForm::seenInConstructor, variable);
        QCOMPARE(Application->MainForm(), variable);
        // OnCreate gets the window itself as sender and must be the last entry, after the loaded
        // notifications.
        QCOMPARE(EventLog().last(), QStringLiteral("FormCreate sender=M"));
        QVERIFY(!variable->isVisible());   // built hidden; Run shows it

        bool shownWhileRunning = false;
        // Queued before Run because Run does not return until the window closes. The timer fires
        // inside Run's loop, notes whether the window is visible and closes it, which lets Run
        // return.
        QTimer::singleShot(0, [&] {
            shownWhileRunning = variable->isVisible();
            variable->close();
        });
        Application->Run();
        QVERIFY(shownWhileRunning);
        QVERIFY(Application->Terminated());
        QVERIFY(variable->isVisible());   // hidden only when destroyed at the end
    }
};

// The macro supplies main and creates the application before the test object, so the application
// is destroyed last. The .moc file is included after it because the Q_OBJECT class is defined in
// this source file.
PGTESZT_FORMS_TEST_MAIN(FormsApplicationTest)
#include "FormsApplicationTest.moc"
