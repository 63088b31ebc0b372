// The reader of stored window descriptions: value syntax, errors that name the file and
// line, the order of loaded notifications, create and destroy order, failed loading.

#include "FormsTestSupport.h"

#include "forms/EReadError.h"
#include "db/EDatabaseError.h"
#include "forms/Graphics.h"

#include <QMessageBox>

// Writes small window descriptions to files, builds a TTestForm from each, and checks what the
// reader made of it: property values, bound references and handlers, error messages, the order of
// events, and what is left when construction fails. The probes and the form report to one shared
// event log, and both keep static instance counts, which the tests compare before and after. Since
// the log and the form's hooks outlive a single test, init() resets them before each run, and
// tests that watch only a later phase clear the log again once the window is built.
class FormReaderTest : public QObject {
    Q_OBJECT

private:
    // Turns a description into a file path the form can read. The error tests rely on the file
    // being called probe.form, the name their expected messages begin with.
    DescriptionFiles m_files;

    // Wraps the settings in a probe named Q1 inside a form F. They are pasted in as whole lines,
    // so they must end with a line break, or the closing end would land on the last setting's
    // line.
    static QString probeForm(const QString& probeSettings)
    {
        return QStringLiteral("object F: TTestForm\n  object Q1: TProbe\n") + probeSettings
            + QStringLiteral("  end\nend\n");
    }

    // Fetches a setting back in a form a QVariant can compare. Enumerations and sets are turned
    // into int, a reference into the name of its target and a handler into its method name; what
    // has no branch of its own goes through the Qt property system, where an unknown name gives an
    // invalid QVariant.
    static QVariant read(TProbe* probe, const QString& property)
    {
        if (property == QLatin1String("Align"))
            return int(probe->Align);
        if (property == QLatin1String("Styles"))
            return int(probe->Styles);
        // Must stand before the general Font branch, which would return the style as its property
        // type while the table expects an int.
        if (property == QLatin1String("Font.Style"))
            return int(probe->Font()->Style());
        if (property.startsWith(QLatin1String("Font.")))
            return probe->Font()->property(property.mid(5).toLatin1().constData());
        if (property == QLatin1String("Items"))
            return probe->Items()->text();
        // An unset link reads as an empty name, so a reference that was never resolved fails the
        // comparison instead of crashing.
        if (property == QLatin1String("Link"))
            return probe->Link ? probe->Link->objectName() : QString();
        if (property == QLatin1String("OnEvent"))
            return probe->OnEvent.methodName();
        return probe->property(property.toLatin1().constData());
    }

private slots:
    // Qt Test calls this before each test run, table rows included. A throwing hook left over from
    // createOrder would otherwise go off in the next form that runs its OnCreate.
    void init()
    {
        EventLog().clear();
        TTestForm::resetHooks();
    }

    void values_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        // Inside quotes two quotes stand for one, so It''s is read as It's.
        QTest::newRow("doubled quote") << "    Text = 'It''s'\n" << "Text" << QVariant(QStringLiteral("It's"));
        QTest::newRow("character code inside") << "    Text = 'Eredm'#233'ny: OK'\n" << "Text"
                                               << QVariant(QStringLiteral("Eredmény: OK"));
        QTest::newRow("codes only") << "    Text = #39#72#39\n" << "Text" << QVariant(QStringLiteral("'H'"));
        // $41 is hexadecimal for 65, the letter A, and the quoted b follows it directly.
        QTest::newRow("hexadecimal code") << "    Text = #$41'b'\n" << "Text" << QVariant(QStringLiteral("Ab"));
        // The plus sign carries the string over line ends; the last piece is empty and must add
        // nothing.
        QTest::newRow("joined across lines") << "    Text = 'SELECT a, ' +\n      'b FROM t' +\n      ''\n"
                                             << "Text" << QVariant(QStringLiteral("SELECT a, b FROM t"));
        QTest::newRow("UTF-8 text") << "    Text = 'árvíztűrő tükörfúrógép'\n" << "Text"
                                    << QVariant(QStringLiteral("árvíztűrő tükörfúrógép"));
        QTest::newRow("empty string") << "    Text = ''\n" << "Text" << QVariant(QString());
        QTest::newRow("blanks kept") << "    Text = '  x  '\n" << "Text" << QVariant(QStringLiteral("  x  "));
        QTest::newRow("negative number") << "    Number = -11\n" << "Number" << QVariant(-11);
        QTest::newRow("hexadecimal number") << "    Number = $1F\n" << "Number" << QVariant(31);
        QTest::newRow("colour constant") << "    Color = clBtnFace\n" << "Color" << QVariant(int(Graphics::clBtnFace));
        QTest::newRow("character set constant") << "    Number = DEFAULT_CHARSET\n" << "Number" << QVariant(1);
        QTest::newRow("real number") << "    Ratio = 1.25\n" << "Ratio" << QVariant(1.25);
        QTest::newRow("true") << "    Flag = True\n" << "Flag" << QVariant(true);
        QTest::newRow("enumeration") << "    Align = alClient\n" << "Align" << QVariant(int(Forms::alClient));
        // A set becomes the bitwise or of its members, and an empty one is 0.
        QTest::newRow("set") << "    Styles = [fsBold, fsUnderline]\n" << "Styles"
                             << QVariant(int(Forms::fsBold | Forms::fsUnderline));
        QTest::newRow("empty set") << "    Styles = []\n" << "Styles" << QVariant(0);
        // Blanks at either end of a line are kept, and the empty last string still counts: three
        // entries, not two.
        QTest::newRow("string list") << "    Lines.Strings = (\n      '  lead'\n      'trail  '\n      '')\n"
                                     << "Lines"
                                     << QVariant(QStringList{QStringLiteral("  lead"), QStringLiteral("trail  "), QString()});
        QTest::newRow("list with quotes and codes") << "    Lines.Strings = (\n      'city='#39'Pozsony'#39)\n"
                                                    << "Lines" << QVariant(QStringList{QStringLiteral("city='Pozsony'")});
        QTest::newRow("font name kept") << "    Font.Name = 'MS Sans Serif'\n" << "Font.Name"
                                        << QVariant(QStringLiteral("MS Sans Serif"));
        QTest::newRow("font height") << "    Font.Height = -11\n" << "Font.Height" << QVariant(-11);
        QTest::newRow("font colour") << "    Font.Color = clWindowText\n" << "Font.Color"
                                     << QVariant(int(Graphics::clWindowText));
        QTest::newRow("font style") << "    Font.Style = [fsBold]\n" << "Font.Style" << QVariant(int(Forms::fsBold));
        // Each value keeps its kind: the quoted one is reported as QString and the bare 5 as int.
        // The > after the last end closes the collection.
        QTest::newRow("collection")
            << "    Items = <\n      item\n        Name = 's_city'\n        Value = 'Pozsony'\n      end\n"
               "      item\n        Name = 'n'\n        Value = 5\n        Align = alTop\n      end>\n"
            << "Items" << QVariant(QStringLiteral("s_city=Pozsony/QString;n=5/int"));
        QTest::newRow("empty collection") << "    Items = <>\n" << "Items" << QVariant(QString());
        QTest::newRow("variant string") << "    Value = 'Pozsony'\n" << "Value" << QVariant(QStringLiteral("Pozsony"));
        QTest::newRow("reference to itself") << "    Link = Q1\n" << "Link" << QVariant(QStringLiteral("Q1"));
        QTest::newRow("handler of the window") << "    OnEvent = Button1Click\n" << "OnEvent"
                                               << QVariant(QStringLiteral("Button1Click"));
    }
    void values()
    {
        QFETCH(QString, settings);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        TTestForm form(nullptr, m_files.write(probeForm(settings)));
        auto* probe = form.findChild<TProbe*>(QStringLiteral("Q1"));
        QVERIFY(probe);
        QCOMPARE(read(probe, property), expected);
    }

    // Settings reach a component while it is loading; references may point forward; the
    // window's members and handlers are bound by name.
    void referencesMembersAndHandlers()
    {
        // Q1 names Q2 and Panel1 before the text has reached them, so a reference can be settled
        // only once the object it names exists.
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  object Q1: TProbe\n"
            "    Text = 'loading'\n"
            "    Link = Q2\n"
            "    Control = Panel1\n"
            "    OnEvent = Button1Click\n"
            "  end\n"
            "  object Panel1: TPanel\n"
            "    object Button1: TButton\n"
            "      OnClick = Button1Click\n"
            "    end\n"
            "  end\n"
            "  object Q2: TProbe\n"
            "  end\n"
            "end\n")));
        auto* q1 = form.findChild<TProbe*>(QStringLiteral("Q1"));
        auto* q2 = form.findChild<TProbe*>(QStringLiteral("Q2"));
        QVERIFY(q1 && q2);
        QVERIFY(q1->textSetWhileLoading);
        QVERIFY(!q1->IsLoading());
        QCOMPARE(q1->Link, q2);
        QCOMPARE(q1->Control, form.Panel1);
        QVERIFY(form.Panel1 && form.Button1);
        // A control's parent is the control it is nested in, whereas the non-visual Q1 belongs to
        // the window itself.
        QCOMPARE(form.Button1->parentWidget(), form.Panel1);
        QCOMPARE(form.Panel1->parentWidget(), &form);
        QCOMPARE(q1->parent(), &form);
        // Drops the loaded notices of the construction, so the log holds just the two calls below,
        // each of which writes two entries.
        EventLog().clear();
        q1->OnEvent(q1);
        form.Button1->Click();
        QCOMPARE(EventLog(), (QStringList{QStringLiteral("click Q1"), QStringLiteral("click done"),
                                          QStringLiteral("click Button1"), QStringLiteral("click done")}));
    }

    // Each row gives a faulty description and the whole message expected. Line numbers start at 1,
    // so adding or moving a line break in the text means changing the number in the message too.
    void errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown class")
            << "object F: TTestForm\n  object X1: TNoSuchClass\n  end\nend\n"
            << "probe.form, line 2: Class TNoSuchClass not found";
        QTest::newRow("unknown property")
            << "object F: TTestForm\n  object Button1: TButton\n    Caption = 'x'\n    Bogus = 1\n  end\nend\n"
            << "probe.form, line 4: Property Button1.Bogus does not exist";
        QTest::newRow("unknown property of a sub-object")
            << "object F: TTestForm\n  Font.Bogus = 1\nend\n"
            << "probe.form, line 2: Property F.Font.Bogus does not exist";
        QTest::newRow("unknown handler")
            << "object F: TTestForm\n  object Button1: TButton\n    OnClick = NoSuchClick\n  end\nend\n"
            << "probe.form, line 3: Handler NoSuchClick for Button1.OnClick not found in TTestForm";
        QTest::newRow("unknown component")
            << "object F: TTestForm\n  object Q1: TProbe\n    Link = Nobody\n  end\nend\n"
            << "probe.form, line 3: Component Nobody not found (Q1.Link)";
        QTest::newRow("reference of the wrong kind")
            << "object F: TTestForm\n  object Q1: TProbe\n    Control = Q1\n  end\nend\n"
            << "probe.form, line 3: Invalid value for Q1.Control: Q1 is a TProbe, not a TControl";
        QTest::newRow("unknown enumeration value")
            << "object F: TTestForm\n  object Q1: TProbe\n\n    Align = alSideways\n  end\nend\n"
            << "probe.form, line 4: Invalid value for Q1.Align: alSideways";
        QTest::newRow("unknown set member")
            << "object F: TTestForm\n  object Q1: TProbe\n    Styles = [fsBold, fsBlink]\n  end\nend\n"
            << "probe.form, line 3: Invalid value for Q1.Styles: [fsBold, fsBlink]";
        QTest::newRow("string for a number")
            << "object F: TTestForm\n  object Q1: TProbe\n    Number = '12'\n  end\nend\n"
            << "probe.form, line 3: Invalid value for Q1.Number: '12'";
        QTest::newRow("unterminated string")
            << "object F: TTestForm\n  Caption = 'open\nend\n"
            << "probe.form, line 2: Unterminated string";
        QTest::newRow("missing end")
            << "object F: TTestForm\n  object Q1: TProbe\n  end\n"
            << "probe.form, line 4: 'end' expected for F";
        QTest::newRow("another window's description")
            << "object G: TOtherForm\nend\n"
            << "probe.form, line 1: The description is of class TOtherForm, not of TTestForm";
        QTest::newRow("duplicate name")
            << "object F: TTestForm\n  object Q1: TProbe\n  end\n  object Q1: TProbe\n  end\nend\n"
            << "probe.form, line 4: A component named Q1 already exists";
        // The form has a member Button1 of type TButton; binding a TPanel to it by name must be
        // refused, as a pointer of the wrong type would result.
        QTest::newRow("member of another class")
            << "object F: TTestForm\n  object Button1: TPanel\n  end\nend\n"
            << "probe.form, line 2: TTestForm.Button1 is a TButton, but the description makes a TPanel";
        QTest::newRow("control inside a non-visual component")
            << "object F: TTestForm\n  object Q1: TProbe\n    object Button1: TButton\n    end\n  end\nend\n"
            << "probe.form, line 3: Control Button1 cannot be placed inside Q1";
    }
    void errors()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // Taken before the attempt and compared after it, so the check does not depend on how many
        // objects were alive at the start.
        const int forms = TTestForm::instances;
        const int probes = TProbe::instances;
        const QString path = m_files.write(text);
        try {
            TTestForm form(nullptr, path);
            QFAIL("the description was read");
        } catch (const EReadError& e) {
            QCOMPARE(e.Message(), message);
        }
        // The half-built window and everything in it are gone.
        QCOMPARE(TTestForm::instances, forms);
        QCOMPARE(TProbe::instances, probes);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TForm*>(w));
    }

    void missingFile()
    {
        try {
            TTestForm form(nullptr, QStringLiteral(":/no/such.form"));
            QFAIL("a missing description was read");
        } catch (const EReadError& e) {
            QVERIFY2(e.Message().startsWith(QStringLiteral("Cannot read the window description :/no/such.form")),
                     qPrintable(e.Message()));
        }
    }

    // The window first, then each component after its own children, in the order of the
    // form; OnCreate after all of them.
    void loadedOrder()
    {
        // P1 and Q1 both hold children, so an order that simply followed the text would put P1
        // before P2 and fail. FormCreate closing the list shows that every component has been
        // notified by then.
        TTestForm form(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  OnCreate = FormCreate\n"
            "  object P1: TProbePanel\n"
            "    object P2: TProbePanel\n"
            "    end\n"
            "  end\n"
            "  object Q1: TProbe\n"
            "    object Q2: TProbe\n"
            "    end\n"
            "    object Q3: TProbe\n"
            "    end\n"
            "  end\n"
            "  object Q4: TProbe\n"
            "  end\n"
            "end\n")));
        QCOMPARE(EventLog(), (QStringList{QStringLiteral("F.Loaded"), QStringLiteral("P2.Loaded"),
                                          QStringLiteral("P1.Loaded"), QStringLiteral("Q2.Loaded"),
                                          QStringLiteral("Q3.Loaded"), QStringLiteral("Q1.Loaded"),
                                          QStringLiteral("Q4.Loaded"), QStringLiteral("FormCreate sender=F")}));
        // Nested non-visual components belong to the window and are handed to their container.
        auto* q1 = form.findChild<TProbe*>(QStringLiteral("Q1"));
        auto* q2 = form.findChild<TProbe*>(QStringLiteral("Q2"));
        // Q2 is nested in Q1 yet owned by the form; Q1 gets it in its own list, in the order of
        // the description.
        QCOMPARE(q2->parent(), &form);
        QCOMPARE(q1->children.size(), 2);
        QCOMPARE(q1->children.value(0).data(), q2);
    }

    // An error of OnCreate is shown, and the window is built all the same, in both orders.
    void createOrder_data()
    {
        // Two flags give four rows, and the test expects one and the same log for all of them:
        // neither the stored order nor a failure may change the sequence of events.
        QTest::addColumn<bool>("oldOrder");
        QTest::addColumn<bool>("fails");
        QTest::newRow("new order") << false << false;
        QTest::newRow("new order, OnCreate fails") << false << true;
        QTest::newRow("old order") << true << false;
        QTest::newRow("old order, OnCreate fails") << true << true;
    }
    void createOrder()
    {
        QFETCH(bool, oldOrder);
        QFETCH(bool, fails);
        const QString path = m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  OldCreateOrder = %1\n"
            "  OnCreate = FormCreate\n"
            "  OnDestroy = FormDestroy\n"
            "  object Q1: TProbe\n"
            "  end\n"
            "end\n").arg(oldOrder ? QStringLiteral("True") : QStringLiteral("False")));
        if (fails)
            TTestForm::onCreate = [](TTestForm*) { throw EDatabaseError(QStringLiteral("Cannot connect to database 'teszt'")); };
        // Has to be in place before the form is made, because the message box is expected to come
        // up inside the constructor.
        BoxWatcher box;
        // On the heap because Free() below destroys the form; the pointer must not be used after
        // that.
        auto* form = new TTestForm(nullptr, path);
        QCOMPARE(form->OldCreateOrder(), oldOrder);
        QCOMPARE(EventLog(), (QStringList{QStringLiteral("F.Loaded"), QStringLiteral("Q1.Loaded"),
                                          QStringLiteral("FormCreate sender=F")}));
        QCOMPARE(box.seen().shown, fails);
        if (fails)
            QCOMPARE(box.seen().text, QStringLiteral("Cannot connect to database 'teszt'"));
        QVERIFY(!form->isVisible());

        // OnDestroy runs hidden, before the components go; its error is shown and
        // destruction goes on.
        form->Show();
        EventLog().clear();
        if (fails)
            TTestForm::onDestroy = [](TTestForm*) { throw Exception(QStringLiteral("Close failed")); };
        BoxWatcher destroyBox;
        const int forms = TTestForm::instances;
        form->Free();
        // The form was shown just before, so visible=0 proves that it is hidden before OnDestroy
        // runs.
        QCOMPARE(EventLog(), (QStringList{QStringLiteral("FormDestroy visible=0"), QStringLiteral("~Q1")}));
        QCOMPARE(TTestForm::instances, forms - 1);
        QCOMPARE(destroyBox.seen().shown, fails);
        // The box adds a full stop to this text, whereas the database error above is shown exactly
        // as thrown.
        if (fails)
            QCOMPARE(destroyBox.seen().text, QStringLiteral("Close failed."));
    }

    // An error of a loaded notification (a query stored active that cannot open) leaves
    // the construction unchanged; the half-built window is destroyed, OnCreate never runs.
    void loadedFailure()
    {
        const int forms = TTestForm::instances;
        const int probes = TProbe::instances;
        // Q1 stands between a button and Q2 so that the failure strikes in the middle: something
        // is already loaded and something still waits.
        const QString path = m_files.write(QStringLiteral(
            "object F: TTestForm\n"
            "  OnCreate = FormCreate\n"
            "  object Button1: TButton\n"
            "  end\n"
            "  object Q1: TProbe\n"
            "    FailOnLoad = 'relation \"teszt\" does not exist'\n"
            "  end\n"
            "  object Q2: TProbe\n"
            "  end\n"
            "end\n"));
        try {
            TTestForm form(nullptr, path);
            QFAIL("the window was built");
        } catch (const EReadError&) {
            // This handler comes first because handlers are tried in order: a wrapped error would
            // be named here and not just as a differing message.
            QFAIL("the error was rewrapped");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), QStringLiteral("relation \"teszt\" does not exist"));
        }
        QCOMPARE(TTestForm::instances, forms);
        QCOMPARE(TProbe::instances, probes);
        // Q2 comes after Q1 in the order of loading, so it must not be notified any more; its ~Q2
        // entry further down shows that it had been built and was destroyed.
        QVERIFY(!EventLog().contains(QStringLiteral("Q2.Loaded")));
        QVERIFY(!EventLog().contains(QStringLiteral("FormCreate sender=F")));
        QVERIFY(EventLog().contains(QStringLiteral("~Q2")));
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TForm*>(w));
    }

    // Release: the window goes once control is back in the loop, OnDestroy first.
    void release()
    {
        // The QPointer turns null when the form is destroyed, which is how the test can watch an
        // object that goes away by itself.
        QPointer<TTestForm> form = new TTestForm(nullptr, m_files.write(QStringLiteral(
            "object F: TTestForm\n  OnDestroy = FormDestroy\n  object Q1: TProbe\n  end\nend\n")));
        form->Show();
        EventLog().clear();
        form->Release();
        QVERIFY(form);   // not yet
        // Runs the event loop until the form is gone, or fails after the time limit; without the
        // loop the release would never be carried out.
        QTRY_VERIFY(!form);
        QCOMPARE(EventLog(), (QStringList{QStringLiteral("FormDestroy visible=0"), QStringLiteral("~Q1")}));
    }
};

PGTESZT_FORMS_TEST_MAIN(FormReaderTest)
#include "FormReaderTest.moc"
