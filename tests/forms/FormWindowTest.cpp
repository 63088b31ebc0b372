// Windows and controls at run time: placement and alignment, scaling, captions and
// lines kept as stored, menus, hints, modal display and release, termination.

#include "FormsTestSupport.h"
#include "tests/support/TestTime.h"

#include "forms/EInvalidOperation.h"
#include "forms/TMenuBar.h"

#include <QAction>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QToolTip>

// Checks forms and their controls as they behave at run time. Each test writes a form description
// as text, builds a TTestForm from the resulting path and compares geometry, flags, focus or
// recorded events with worked-out values. Qt Test runs the private slots in declaration order,
// calls init() before each test and each data row, and feeds a test from the slot of the same name
// ending in _data. EventLog(), the static hooks of TTestForm and the Application object are shared
// between tests; init() resets the first two, but nothing resets a terminated Application, so that
// test has to stay last.
class FormWindowTest : public QObject {
    Q_OBJECT

private:
    // write() returns the path a TTestForm is built from. Its optional second argument names the
    // file; modalLife() needs this because the second window's description is read only inside the
    // click handler, long after both files were written.
    DescriptionFiles m_files;

    // windowSettings goes in at %1 and must be whole property lines, indented and ending in a
    // newline, or it would run into PixelsPerInch. The stored panel sizes fit a client area of 373
    // x 315 (41 + 274), with Memo1 at 373 - 12 = 361 wide. Tests give the window other sizes, so a
    // panel found 381 wide shows that alignment ran and the stored width was not merely kept.
    QString panelsForm(const QString& windowSettings)
    {
        return m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "%1"
            "  PixelsPerInch = 96\n"
            "  TextHeight = 13\n"
            "  object Panel1: TPanel\n"
            "    Left = 0\n"
            "    Top = 0\n"
            "    Width = 373\n"
            "    Height = 41\n"
            "    Align = alTop\n"
            "    TabOrder = 0\n"
            "    object Button1: TButton\n"
            "      Left = 40\n"
            "      Top = 8\n"
            "      Width = 75\n"
            "      Height = 25\n"
            "      Caption = 'Select all'\n"
            "      TabOrder = 0\n"
            "    end\n"
            "  end\n"
            "  object Panel2: TPanel\n"
            "    Left = 0\n"
            "    Top = 41\n"
            "    Width = 373\n"
            "    Height = 274\n"
            "    Align = alClient\n"
            "    BevelInner = bvLowered\n"
            "    BorderWidth = 4\n"
            "    Caption = 'Panel2'\n"
            "    TabOrder = 1\n"
            "    object Memo1: TMemo\n"
            "      Left = 6\n"
            "      Top = 6\n"
            "      Width = 361\n"
            "      Height = 262\n"
            "      Align = alClient\n"
            "      TabOrder = 0\n"
            "    end\n"
            "  end\n"
            "end\n").arg(windowSettings));
    }

private slots:
    // Runs before every data row as well. Dropping the hooks matters because modalLife() installs
    // a lambda that captures its locals by reference; left in place after that test returns, a
    // later click would reach dead variables.
    void init()
    {
        EventLog().clear();
        TTestForm::resetHooks();
    }

    // Stored placement is the outer frame; with no window manager (offscreen) there is no
    // frame, and the window itself takes the stored place and size.
    void designedPlacement()
    {
        TTestForm form(nullptr, panelsForm(QStringLiteral(
            "  Left = 192\n  Top = 107\n  Width = 381\n  Height = 342\n")));
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.pos(), QPoint(192, 107));
        QCOMPARE(form.size(), QSize(381, 342));
        QCOMPARE(form.BoundsRect(), QRect(192, 107, 381, 342));
        // With neither a frame nor a menu bar here, the client area equals the whole window.
        // menuBarAndClientArea() covers the case where the two differ.
        QCOMPARE(form.ClientWidth(), 381);
        QCOMPARE(form.ClientHeight(), 342);
    }

    // Centred on the screen when first shown, whole halves, never below 0.
    void screenCentre_data()
    {
        // On a screen with even sides, the first row leaves an odd remainder in width and the
        // second row one in height, so halving is checked on both axes. The last row makes the
        // remainder negative on screens smaller than 5000 x 4000.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("smaller than the screen") << 381 << 342;
        QTest::newRow("odd remainder dropped") << 380 << 341;
        QTest::newRow("wider and taller than the screen") << 5000 << 4000;
    }
    void screenCentre()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        TTestForm form(nullptr, panelsForm(QStringLiteral(
            "  Left = 201\n  Top = 118\n  Width = %1\n  Height = %2\n  Position = poScreenCenter\n")
                                               .arg(width).arg(height)));
        QCOMPARE(form.pos(), QPoint(201, 118));   // until shown
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Measured against the full screen geometry, not the available area. On an 800 x 600
        // screen, 381 x 342 gives (800 - 381) / 2 = 209 and (600 - 342) / 2 = 129; a width of 5000
        // gives -2100, which is raised to 0 so that the top left corner stays reachable.
        QCOMPARE(form.Left(), std::max(0, (screen.width() - width) / 2));
        QCOMPARE(form.Top(), std::max(0, (screen.height() - height) / 2));
        QCOMPARE(form.Width(), width);
    }

    // A disabled button draws its caption greyed, as the platform draws a disabled push
    // button, whatever the stored font colour; enabled, in the font colour. On the window
    // itself and on a panel.
    void disabledLooksDisabled_data()
    {
        QTest::addColumn<bool>("onPanel");
        QTest::addColumn<QString>("fontColor");
        QTest::newRow("on the window") << false << QString();
        QTest::newRow("on a panel") << true << QString();
        QTest::newRow("red font") << false << QStringLiteral("clRed");
    }
    void disabledLooksDisabled()
    {
        QFETCH(bool, onPanel);
        QFETCH(QString, fontColor);
        // An empty colour leaves the Font.Color line out altogether, so those rows test the button
        // with no stored colour, not with an empty one.
        const QString font = fontColor.isEmpty() ? QString() : QStringLiteral("    Font.Color = %1\n").arg(fontColor);
        // Builds one button's description. Buttons are 100 apart and 89 wide, so number 1 starts
        // at 8 and number 2 at 108 without overlap. Both share caption, size and font, which
        // leaves the enabled state as the only reason for their pixels to differ.
        const auto button = [&](int number, bool enabled) {
            return QStringLiteral("  object Button%1: TButton\n"
                                  "    Left = %2\n    Top = 8\n    Width = 89\n    Height = 25\n"
                                  "    Caption = 'Update 1 record'\n%3%4"
                                  "  end\n")
                .arg(number).arg(8 + (number - 1) * 100).arg(font)
                .arg(enabled ? QString() : QStringLiteral("    Enabled = False\n"));
        };
        const QString buttons = button(1, true) + button(2, false);
        // On a panel, the same button text is put between the panel's opening lines and its "end",
        // which makes the buttons children of Panel1; otherwise they belong directly to the
        // window.
        TTestForm form(nullptr, m_files.write(
            QStringLiteral("object F: TTestForm\n  Width = 320\n  Height = 120\n%1end\n")
                .arg(onPanel ? QStringLiteral("  object Panel1: TPanel\n    Width = 300\n    Height = 60\n")
                                   + buttons + QStringLiteral("  end\n")
                             : buttons)));
        QVERIFY(form.Button1->Enabled());
        QVERIFY(!form.Button2->Enabled());
        // The platform's own disabled push button beside them, in the same place and font.
        QPushButton platform(form.Button2->Caption(), form.Button2->parentWidget());
        // Same size and left edge, moved down 30, which clears the 25 high button by 5. Size, font
        // and parent must match, since the two images are later compared pixel for pixel.
        platform.setGeometry(form.Button2->geometry().translated(0, 30));
        platform.setFont(form.Button2->Button()->font());
        platform.setEnabled(false);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        const QPalette disabled = form.Button2->Button()->palette();
        // The palette check names the cause if the greyed text colour is wrong; in the red font
        // row it shows that the stored colour did not reach the disabled group. The image
        // comparison below then covers the rest of the drawing.
        QCOMPARE(disabled.color(QPalette::Disabled, QPalette::ButtonText),
                 QApplication::palette(&platform).color(QPalette::Disabled, QPalette::ButtonText));
        const QImage enabledPixels = form.Button1->Button()->grab().toImage();
        const QImage disabledPixels = form.Button2->Button()->grab().toImage();
        QCOMPARE(disabledPixels, platform.grab().toImage());
        // Matching the platform's button would prove little if the style drew both states alike,
        // so the enabled button has to look different.
        QVERIFY(enabledPixels != disabledPixels);
    }

    // Top-aligned spans the client width; client-aligned fills the rest, inside a panel's
    // bevels and border; both follow a resize.
    void alignment()
    {
        TTestForm form(nullptr, panelsForm(QStringLiteral("  Width = 381\n  Height = 342\n")));
        // No window manager (offscreen): no frame, the client area is the stored 381 x 342.
        QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 381, 41));
        // Panel2 gets what Panel1 leaves: 342 - 41 = 301. Memo1 is placed relative to Panel2 and
        // loses 6 at each edge, so 381 - 12 = 369 and 301 - 12 = 289. This is checked before
        // Show(), so alignment must already be done when the constructor returns.
        QCOMPARE(form.Panel2->geometry(), QRect(0, 41, 381, 301));
        QCOMPARE(form.Memo1->geometry(), QRect(6, 6, 369, 289));   // 1 + 4 + 1 inside each edge
        QCOMPARE(form.Button1->geometry(), QRect(40, 8, 75, 25));
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.resize(500, 400);
        QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 500, 41));
        // 400 - 41 = 359 for the panel, then 500 - 12 = 488 and 359 - 12 = 347 for the memo. The
        // inner size is right only if the resize passes on from the window to the panel and from
        // there to its own aligned child.
        QCOMPARE(form.Panel2->geometry(), QRect(0, 41, 500, 359));
        QCOMPARE(form.Memo1->geometry(), QRect(6, 6, 488, 347));
        QCOMPARE(form.Button1->geometry(), QRect(40, 8, 75, 25));   // not aligned: stays
        // A top-aligned control that grows pushes the client-aligned one down.
        form.Panel1->SetHeight(60);
        QCOMPARE(form.Panel2->geometry(), QRect(0, 60, 500, 340));
    }

    // A menu bar takes its room from the window: the client area starts below it.
    void menuBarAndClientArea()
    {
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  Width = 430\n"
            "  Height = 375\n"
            "  Menu = MainMenu1\n"
            "  object MainMenu1: TMainMenu\n"
            "    object Item1: TMenuItem\n"
            "      Caption = '1. Lista '\n"
            "      Hint = 'Lista a teszt allomanybol'\n"
            "      OnClick = Item1Click\n"
            "    end\n"
            "    object Item2: TMenuItem\n"
            "      Caption = 'Fish && Chips & more'\n"
            "    end\n"
            "  end\n"
            "  object Panel1: TPanel\n"
            "    Align = alClient\n"
            "  end\n"
            "end\n")));
        TMenuBar* bar = form.MenuBar();
        QVERIFY(bar);
        QCOMPARE(form.size(), QSize(430, 375));
        const int barHeight = bar->height();
        // The bar's height must be the one it needs at the full window width of 430; a height
        // worked out for a narrower bar could allow for wrapped items.
        QCOMPARE(barHeight, bar->heightForWidth(430));
        // The window keeps its stored 375 and the bar is taken out of it, so the aligned panel
        // starts at barHeight and gets the remainder. Were the bar added on top, the size check
        // above would fail.
        QCOMPARE(form.Panel1->geometry(), QRect(0, barHeight, 430, 375 - barHeight));
        QCOMPARE(form.ClientHeight(), 375 - barHeight);
        const QList<QAction*> actions = bar->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(form.Item1->Caption(), QStringLiteral("1. Lista "));
        // Shown as stored: the trailing blank stays and "&" marks no accelerator.
        QCOMPARE(actions[0]->text(), QStringLiteral("1. Lista "));
        // QAction reads "&" as an accelerator mark and "&&" as one visible ampersand, so each
        // stored "&" has to be doubled: the stored "&&" becomes four and the single "&" becomes
        // two.
        QCOMPARE(actions[1]->text(), QStringLiteral("Fish &&&& Chips && more"));
    }

    // Choosing a menu item runs its handler in the error trap; highlighting it makes its
    // hint the application's hint and shows no pop-up.
    void menuCommandAndHint()
    {
        // ShowHint is on for the window, so the missing pop-up later in the test cannot be put
        // down to hints being switched off.
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  Menu = MainMenu1\n"
            "  ShowHint = True\n"
            "  object MainMenu1: TMainMenu\n"
            "    object Item1: TMenuItem\n"
            "      Caption = '1. Lista '\n"
            "      Hint = 'Lista a teszt allomanybol'\n"
            "      OnClick = Item1Click\n"
            "    end\n"
            "  end\n"
            "end\n")));
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // value(0) gives null for an empty bar, which the next check reports as a failure;
        // indexing an empty list would abort the run instead.
        QAction* action = form.MenuBar()->actions().value(0);
        QVERIFY(action);

        // Cleared first, so that the text awaited below can only come from highlighting the item.
        // The hint may arrive through the event loop, hence the wait with a time limit.
        Application->SetHint(QString());
        const QRect itemRect = form.MenuBar()->actionGeometry(action);
        QTest::mouseMove(form.windowHandle(), form.MenuBar()->mapTo(&form, itemRect.center()));
        QTRY_COMPARE_WITH_TIMEOUT(Application->Hint(), QStringLiteral("Lista a teszt allomanybol"), TestTime::limit(20000));
        // The tooltip request is sent directly instead of waiting for the hover delay. sendEvent()
        // returns after the event is handled, so visibility can be checked at once.
        QHelpEvent help(QEvent::ToolTip, itemRect.center(), form.MenuBar()->mapToGlobal(itemRect.center()));
        QApplication::sendEvent(form.MenuBar(), &help);
        QVERIFY(!QToolTip::isVisible());

        TTestForm::onClick = [](TTestForm*, QObject*) { throw Exception(QStringLiteral("Menu failed")); };
        // The watcher has to exist before the click, because the error box comes up while the
        // click is still being handled. The box shows the exception text with a full stop added:
        // "Menu failed" becomes "Menu failed.".
        BoxWatcher box;
        EventLog().clear();
        QTest::mouseClick(form.MenuBar(), Qt::LeftButton, {}, itemRect.center());
        QCOMPARE(EventLog().join(QLatin1Char('|')), QStringLiteral("click Item1"));
        QCOMPARE(box.seen().text, QStringLiteral("Menu failed."));
    }

    // Pop-up hints: only where the control's hint display is on, which follows the
    // parent's while ParentShowHint is on; the window's is off unless stored.
    void hintDisplay_data()
    {
        // The button sits in a panel that stores no hint settings, so the rows that follow the
        // window also test that the setting passes through the panel in between. The last two rows
        // differ only in the button's own settings, which must win once ParentShowHint is off.
        QTest::addColumn<QString>("windowSetting");
        QTest::addColumn<QString>("buttonSettings");
        QTest::addColumn<bool>("shows");
        QTest::newRow("default: follows the window, which is off") << "" << "" << false;
        QTest::newRow("own setting on") << "" << "      ParentShowHint = False\n      ShowHint = True\n" << true;
        QTest::newRow("window on, followed") << "  ShowHint = True\n" << "" << true;
        QTest::newRow("window on, own setting off") << "  ShowHint = True\n"
                                                   << "      ParentShowHint = False\n      ShowHint = False\n" << false;
    }
    void hintDisplay()
    {
        QFETCH(QString, windowSetting);
        QFETCH(QString, buttonSettings);
        QFETCH(bool, shows);
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "%1"
            "  object Panel1: TPanel\n"
            "    object Button1: TButton\n"
            "      Hint = 'Eredm'#233'ny: OK'\n"
            "%2"
            "    end\n"
            "  end\n"
            "end\n").arg(windowSetting, buttonSettings)));
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(form.Button1->ShowHint(), shows);
        // The tooltip belongs to the whole application and may take a moment to disappear. Without
        // hiding it and waiting, one left from an earlier row could make a row that expects none
        // fail.
        QToolTip::hideText();
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), TestTime::limit(20000));
        QPushButton* button = form.Button1->Button();
        QHelpEvent help(QEvent::ToolTip, button->rect().center(), button->mapToGlobal(button->rect().center()));
        QApplication::sendEvent(button, &help);
        QCOMPARE(QToolTip::isVisible(), shows);
        if (shows)
            QCOMPARE(QToolTip::text(), QStringLiteral("Eredmény: OK"));
        QToolTip::hideText();
    }

    // Memo lines exactly as stored: blanks at both ends, a last empty line.
    void memoLines()
    {
        // #39 is the apostrophe, so the third stored line reads -- s_city:='Pozsony'. The empty
        // last string must count as a line of its own, which makes four text blocks in the editor,
        // not three.
        const QStringList lines{QStringLiteral("SELECT  "), QStringLiteral("      ssz, temp_hi , temp_lo, city "),
                                QStringLiteral("-- s_city:='Pozsony'"), QString()};
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  object Memo1: TMemo\n"
            "    Lines.Strings = (\n"
            "      'SELECT  '\n"
            "      '      ssz, temp_hi , temp_lo, city '\n"
            "      '-- s_city:='#39'Pozsony'#39\n"
            "      '')\n"
            "    ReadOnly = True\n"
            "  end\n"
            "end\n")));
        QCOMPARE(form.Memo1->Lines(), lines);
        QTextEdit* editor = form.Memo1->Editor();
        QCOMPARE(editor->document()->blockCount(), 4);
        QCOMPARE(editor->document()->findBlockByNumber(1).text(), lines[1]);
        QVERIFY(editor->isReadOnly());
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        editor->setFocus();
        // The keys go to the editor inside the control, as a user's would, so this tests that the
        // read-only setting reached it and not just that the control remembers it.
        QTest::keyClicks(editor, QStringLiteral("typed"));
        QCOMPARE(form.Memo1->Lines(), lines);   // read-only: nothing changes
    }

    // Scaled in proportion when the screen text height of the window's font differs from
    // the stored one.
    void scaling()
    {
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  Width = 208\n"
            "  Height = 157\n"
            "  Font.Name = 'MS Sans Serif'\n"
            "  Font.Height = -22\n"
            "  PixelsPerInch = 96\n"
            "  TextHeight = 13\n"
            "  object Panel1: TPanel\n"
            "    Left = 13\n"
            "    Top = 26\n"
            "    Width = 130\n"
            "    Height = 39\n"
            "  end\n"
            "end\n")));
        TFont probe;
        probe.SetHeight(-22);
        const int m = QFontMetrics(probe.ToQFont()).height();
        // If the enlarged font happened to measure 13, no scaling would take place and the
        // comparisons below would pass without testing anything.
        QVERIFY(m != 13);
        // Multiplies before dividing and drops the remainder. With m = 25, 130 becomes 250 and 157
        // becomes 3925 / 13 = 301. Of the stored sizes, only 157 is not a multiple of 13, so it is
        // the one that shows how fractions are treated.
        const auto scaled = [m](int v) { return v * m / 13; };
        QCOMPARE(form.Panel1->geometry(), QRect(scaled(13), scaled(26), scaled(130), scaled(39)));
        QCOMPARE(form.size(), QSize(scaled(208), scaled(157)));   // no frame offscreen
        QCOMPARE(form.TextHeight(), m);
        QCOMPARE(form.Font()->Name(), QStringLiteral("MS Sans Serif"));   // the stored name is kept

        // The designed font at its designed text height needs no scaling.
        TFont designed;
        // TextHeight is filled in with the height measured on this machine, so stored and actual
        // height agree whatever fonts are installed, and Left must stay 13. A Font.Height of -11
        // means a character height of 11 pixels.
        TTestForm plain(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n  Font.Height = -11\n  PixelsPerInch = 96\n  TextHeight = %1\n"
            "  object Panel1: TPanel\n    Left = 13\n  end\nend\n")
                                                      .arg(QFontMetrics(designed.ToQFont()).height())));
        QCOMPARE(plain.Panel1->Left(), 13);
        QCOMPARE(plain.Font()->ToQFont().pixelSize(), 11);
    }

    // A modally shown window blocks the others until closed; a close request ends it
    // with mrCancel; the window active before is active again; Release removes the window
    // before the next command.
    void modalLife()
    {
        const QString mainPath = m_files.write(QStringLiteral(
            "object F: TTestForm\n  Left = 10\n  Top = 10\n  Width = 300\n  Height = 200\n"
            "  object Button1: TButton\n    OnClick = Button1Click\n  end\n"
            "  object Button2: TButton\n    Left = 100\n    OnClick = Button1Click\n  end\nend\n"), QStringLiteral("main.form"));
        const QString testPath = m_files.write(QStringLiteral(
            "object T: TTestForm\n  Caption = 'Test window'\n  OnDestroy = FormDestroy\n  Width = 200\n  Height = 150\nend\n"),
            QStringLiteral("test.form"));
        TTestForm main(nullptr, mainPath);
        main.Show();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        // QPointer turns null when the window is destroyed, which lets the test observe the
        // release without touching a deleted object.
        QPointer<TTestForm> window;
        int result = -1;
        bool mainBlocked = false;
        TTestForm::onClick = [&](TTestForm* form, QObject* sender) {
            // Both buttons of the main window share this handler. If the modal window failed to
            // block Button2, its click would be logged and end here instead of opening another
            // window.
            if (sender->objectName() != QLatin1String("Button1"))
                return;
            // The four steps of a command.
            window = new TTestForm(form, testPath);
            // Created before ShowModal(), which does not return until the window is closed; the
            // callback runs inside that call. It ignores any modal widget other than the test
            // window.
            ModalWatcher watcher([&](QWidget* modal) {
                if (modal != window)
                    return;
                EventLog().clear();
                ClickAsUser(main.Button2->Button());    // blocked
                // Must be read before close(), since the log later receives the window's
                // destruction as well. An empty log means the click on Button2 reached no handler.
                mainBlocked = EventLog().isEmpty();
                window->close();                         // the close box
            });
            result = window->ShowModal();
            window->Release();
        };
        QEventLoop loop;
        bool goneBeforeNext = false;
        // The click is started from a running loop, as a real command would be. ClickAsUser()
        // returns only after the handler has finished, Release() included, so the inner timer is
        // queued behind the release and its check of the pointer tests that order.
        QTimer::singleShot(0, &loop, [&] {
            ClickAsUser(main.Button1->Button());
            // The next input event comes after the release.
            QTimer::singleShot(0, &loop, [&] {
                goneBeforeNext = window.isNull();
                loop.quit();
            });
        });
        loop.exec();
        QVERIFY(mainBlocked);
        QCOMPARE(result, int(Forms::mrCancel));
        QVERIFY(goneBeforeNext);
        // visible=0 shows that the window was already hidden when its destruction handler ran.
        QVERIFY(EventLog().contains(QStringLiteral("FormDestroy visible=0")));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &main, TestTime::limit(20000));
        // And the main window takes input again.
        TTestForm::onClick = nullptr;
        EventLog().clear();
        ClickAsUser(main.Button2->Button());
        QCOMPARE(EventLog().value(0), QStringLiteral("click Button2"));
    }

    // A window owned by another is destroyed with it, through its own destruction steps.
    void ownedWindowsGoWithTheirOwner()
    {
        auto* owner = new TTestForm(nullptr, m_files.write(QStringLiteral("object F: TTestForm\nend\n")));
        QPointer<TTestForm> owned = new TTestForm(owner, m_files.write(QStringLiteral(
            "object T: TTestForm\n  OnDestroy = FormDestroy\nend\n"), QStringLiteral("owned.form")));
        // Having an owner does not make it a child drawn inside that owner: it stays a top-level
        // window, and ownership only decides its lifetime.
        QVERIFY(owned->isWindow());
        QCOMPARE(owned->Owner(), owner);
        // Cleared just before Free(), so the log must hold exactly one entry: OnDestroy ran once,
        // although the owner and not the test destroyed the window.
        EventLog().clear();
        owner->Free();
        QVERIFY(owned.isNull());
        QCOMPARE(EventLog(), QStringList{QStringLiteral("FormDestroy visible=0")});
    }

    // Modal display has to start from a hidden window, and ShowModal() reports a visible one by
    // throwing EInvalidOperation. No watcher is set up to close the window, so a modal display
    // that did start would leave the test waiting.
    void showModalOfAVisibleWindowFails()
    {
        TTestForm form(nullptr, m_files.write(QStringLiteral("object F: TTestForm\nend\n")));
        form.Show();
        QVERIFY_THROWS_EXCEPTION(EInvalidOperation, form.ShowModal());
    }

    // The border style limits the boxes even when BorderIcons is not stored: a dialog loses both,
    // a single border only the maximise box. Both also fix the size, while leaving out biMinimize
    // affects nothing but that one box.
    void borders_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("minimize");
        QTest::addColumn<bool>("maximize");
        QTest::addColumn<bool>("fixedSize");
        QTest::newRow("default: sizeable, all boxes") << "" << true << true << false;
        QTest::newRow("dialog border") << "  BorderStyle = bsDialog\n" << false << false << true;
        QTest::newRow("single border") << "  BorderStyle = bsSingle\n" << true << false << true;
        QTest::newRow("no minimise box") << "  BorderIcons = [biSystemMenu, biMaximize]\n" << false << true << false;
    }
    void borders()
    {
        QFETCH(QString, settings);
        QFETCH(bool, minimize);
        QFETCH(bool, maximize);
        QFETCH(bool, fixedSize);
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n  Width = 300\n  Height = 200\n%1end\n").arg(settings)));
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint), minimize);
        QCOMPARE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint), maximize);
        QVERIFY(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // A fixed size shows as equal minimum and maximum sizes; Qt's defaults for the two are far
        // apart, so a sizeable window gives false.
        QCOMPARE(form.minimumSize() == form.maximumSize(), fixedSize);
        QCOMPARE(form.size(), QSize(300, 200));   // no frame offscreen
    }

    // The stored active control has the focus when the window shows; Tab then follows the
    // tab order (a container's controls after it), skipping controls that are no tab stop.
    void tabOrderAndActiveControl()
    {
        // Declaration order and position disagree with the tab order on purpose: Memo1 is declared
        // before Panel1, and Button1 comes before and to the left of Button2. Only sorting by
        // TabOrder gives the expected sequence.
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  Width = 400\n  Height = 300\n"
            "  ActiveControl = Panel1\n"
            "  object Memo1: TMemo\n    Top = 100\n    TabOrder = 1\n  end\n"
            "  object Panel1: TPanel\n    TabOrder = 0\n"
            "    object Button1: TButton\n      Left = 8\n      TabOrder = 1\n    end\n"
            "    object Button2: TButton\n      Left = 90\n      TabOrder = 0\n    end\n"
            "  end\n"
            "end\n")));
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), form.Panel1, TestTime::limit(20000));
        // Focus starts on Panel1 as the stored active control and goes through its buttons by
        // TabOrder (Button2 has 0, Button1 has 1), then to Memo1. The fourth Tab wraps round to
        // Button2 and not to Panel1, which can hold the focus but is no tab stop.
        const QList<QWidget*> expected{form.Button2->Button(), form.Button1->Button(), form.Memo1->Editor(),
                                       form.Button2->Button()};
        for (int i = 0; i < expected.size(); ++i) {
            // Sent to whichever widget has the focus, so every step builds on the one before. From
            // Memo1, the editor must let Tab move the focus instead of inserting it as text.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() == expected[i], qPrintable(QStringLiteral("Tab %1 went to %2 in %3").arg(i + 1)
                     .arg(QApplication::focusWidget()->metaObject()->className(),
                          QApplication::focusWidget()->parentWidget()->objectName())));
        }
    }

    // A button with a modal result ends the modal display with it.
    void buttonModalResult()
    {
        TTestForm window(nullptr, m_files.write(QStringLiteral(
            "object T: TTestForm\n"
            "  object Button1: TButton\n    ModalResult = 1\n    OnClick = Button1Click\n  end\n"
            "end\n"), QStringLiteral("t.form")));
        // The watcher clicks once the modal display is running. The stored ModalResult of 1 must
        // come back from ShowModal() as mrOk without the handler setting it.
        ModalWatcher watcher([&](QWidget*) { ClickAsUser(window.Button1->Button()); });
        QCOMPARE(window.ShowModal(), int(Forms::mrOk));
        QCOMPARE(EventLog().last(), QStringLiteral("click done"));   // OnClick ran too
        QVERIFY(!window.isVisible());
    }

    // Last: terminating the application ends a modal display with mrCancel.
    void terminateDuringModal()
    {
        TTestForm window(nullptr, m_files.write(QStringLiteral("object T: TTestForm\nend\n"), QStringLiteral("t.form")));
        ModalWatcher watcher([](QWidget*) { Application->Terminate(); });
        QCOMPARE(window.ShowModal(), int(Forms::mrCancel));
        // Shows that the modal display really began, so that mrCancel came from terminating it and
        // not from a ShowModal() that returned at once.
        QVERIFY(watcher.seen());
        QVERIFY(!window.isVisible());
        QVERIFY(Application->Terminated());
    }
};

// Q_OBJECT is used in a source file here, so the moc output has to be included after the class;
// without it the class's meta-object, through which Qt Test finds the slots, would be missing at
// link time.
PGTESZT_FORMS_TEST_MAIN(FormWindowTest)
#include "FormWindowTest.moc"
