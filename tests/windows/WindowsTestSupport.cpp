/*
 * Drives the application's windows the way a user would and reads back what they show.
 * WindowsFixture brings up the main window on the test cluster, and runMenuHandler then clicks a
 * menu item. That click blocks while the window is modal, so a ModalWindowScript is set up
 * beforehand and does its work from timers inside the modal loop. Dialogs watches the
 * application's events to record and answer message boxes, and must therefore be alive before a
 * step that can raise one. The grid helpers send keys and turn cells into text joined by "|", and
 * the settings helpers read properties by name through the meta-object.
 */
#include "WindowsTestSupport.h"

#include "db/TDataSet.h"
#include "db/TParam.h"
#include "db/TParams.h"
#include "forms/DBGridDelegate.h"
#include "forms/DBGridModel.h"
#include "forms/Graphics.h"
#include "forms/TMemo.h"
#include "forms/TMenuItem.h"
#include "forms/TNotifyEvent.h"
#include "tests/support/TestTime.h"
#include "windows/U_update.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

#include <QFile>
#include <QTextEdit>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QPushButton>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QToolButton>
#include <QMessageBox>
#include <QMetaProperty>
#include <QTableView>

// ---------------------------------------------------------------- Dialogs

Dialogs::Dialogs()
{
    // A filter on the application object sees the events of every object in the main thread, so
    // boxes are caught without knowing who opens them. It works as long as this object lives.
    qApp->installEventFilter(this);
}

Dialogs::~Dialogs()
{
    qApp->removeEventFilter(this);
}

// Gives one string per box in the order shown, such as "Confirm: Delete record?".
QStringList Dialogs::texts() const
{
    QStringList out;
    for (const SeenDialog& d : m_seen)
        out << d.title + QStringLiteral(": ") + d.text;
    return out;
}

bool Dialogs::eventFilter(QObject* watched, QEvent* event)
{
    // By the time of the Show event the title, text and buttons are set, so they can be copied
    // here; the box may be gone when the test compares. The event itself is passed on untouched.
    if (event->type() == QEvent::Show)
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            SeenDialog seen;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                seen.buttons << b->text();
            seen.applicationModal = box->windowModality() == Qt::ApplicationModal;
            m_seen.append(seen);
            // Answer once the box's own loop runs.
            QTimer::singleShot(0, this, &Dialogs::act);
        }
    return QObject::eventFilter(watched, event);
}

// Presses a button in the message box on top. While something else or nothing is modal it looks
// again every 10 ms, and no queued answer is used up by that.
void Dialogs::act()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        // Not up yet: look again shortly.
        QTimer::singleShot(10, this, &Dialogs::act);
        return;
    }
    QAbstractButton* chosen = nullptr;
    // Each box takes one answer from the front of the queue, even if none of its buttons bears
    // that text. In that case, or with an empty queue, the default button is pressed, or the first
    // button if there is no default.
    const QString wanted = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    // The label has to match exactly, including an ampersand that marks a shortcut letter.
    for (QAbstractButton* b : box->buttons())
        if (!wanted.isEmpty() && b->text() == wanted)
            chosen = b;
    if (!chosen)
        chosen = box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                      : box->buttons().value(0);
    // Noted before the click, because the click ends the box.
    if (!m_seen.isEmpty())
        m_seen.last().answered = chosen ? chosen->text() : QString();
    // A box without buttons is rejected instead, so that its loop still ends and the test does not
    // hang.
    if (chosen)
        QTest::mouseClick(chosen, Qt::LeftButton);
    else
        box->reject();
}

// ---------------------------------------------------------------- WindowsFixture

WindowsFixture::WindowsFixture() = default;

WindowsFixture::~WindowsFixture()
{
    // The pointer is guarded, so a main window that is already gone reads as null, and deleting
    // null does nothing.
    delete mainWindow.data();   // its FormDestroy closes the connection (before the proxy goes)
    login.reset();
}

bool WindowsFixture::setUpThroughNetwork()
{
    if (!pg.isValid())
        return setUp();   // fails, naming the cluster's fault
    // The proxy is kept in a member because the connection runs through it for as long as the main
    // window lives.
    net = std::make_unique<NetworkProxy>(pg);
    if (!net->isRunning())
        return false;
    return setUp(net->engineConfig());
}

bool WindowsFixture::setUp(const QString& engineConfig)
{
    // qFail records the failure but does not leave the function, so the return is needed and the
    // caller has to check the result.
    if (!pg.isValid()) {
        QTest::qFail(qPrintable(QStringLiteral("no test cluster: ") + pg.error()), __FILE__, __LINE__);
        return false;
    }
    // The engine configuration and the login have to be in place before the main window is made,
    // because its FormCreate already opens the connection.
    if (engineConfig.isEmpty())
        pg.useEngineConfig();
    else
        qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(engineConfig));
    login = std::make_unique<ScriptedLogin>(pg.password());
    // The main window as the shell makes it: its FormCreate opens the connection.
    const bool made = Application->Protect([this] { mainWindow = new TMenuMain(nullptr); });
    // The order matters: the window is asked for its connection only once it is known to exist.
    if (!made || !mainWindow || !mainWindow->Test_database->Connected()) {
        QTest::qFail("the main window's connection did not open", __FILE__, __LINE__);
        return false;
    }
    database = mainWindow->Test_database;
    mainWindow->Show();
    return true;
}

// ---------------------------------------------------------------- modal runs

ModalWindowScript::ModalWindowScript(std::function<void(TForm*)> script, std::function<TForm*()> which)
    : m_script(std::move(script)), m_which(std::move(which))
{
    m_clock.start();
    // The timer fires only when an event loop runs, which is normally the modal loop started by
    // the caller right after this. With this object as context, pending timers die with it.
    QTimer::singleShot(0, this, [this] { poll(); });
}

TForm* ModalWindowScript::window() const
{
    // A caller can say which window it means. Otherwise the active modal widget is taken, provided
    // it is a TForm and not the main form.
    if (m_which)
        return m_which();
    auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
    return form == Application->MainForm() ? nullptr : form;
}

void ModalWindowScript::poll()
{
    TForm* form = window();
    // The window must exist, be in its modal run and be the topmost modal widget. If a message box
    // lies over it, the script waits until the box is closed.
    if (!form || !form->IsModal() || QApplication::activeModalWidget() != form) {
        if (m_clock.elapsed() < TestTime::limit(30000))
            QTimer::singleShot(10, this, [this] { poll(); });
        else
            giveUp();
        return;
    }
    m_ran = true;
    // The script may close the window, and the window may then be deleted. The guard turns null in
    // that case, so it is checked again before each later use.
    QPointer<TForm> guard = form;
    // The user meets the window once it is up and active.
    if (!QTest::qWaitForWindowActive(guard))
        qWarning("the test window did not become active");
    if (guard)
        m_script(guard);
    // The close box; a script that failed half-way lands here as well.
    if (guard)
        guard->close();
}

// Closes whatever is up instead of the expected window. Otherwise the blocked menu command would
// not return and the test run would stand still.
void ModalWindowScript::giveUp()
{
    QWidget* up = QApplication::activeModalWidget();
    if (!up)
        return;
    QTest::qFail(qPrintable(QStringLiteral("the test window did not come; up instead: \"%1\" (%2)")
                                .arg(up->windowTitle(), QString::fromLatin1(up->metaObject()->className()))),
                 __FILE__, __LINE__);
    up->close();
}

namespace {

// The menu item whose command shows windows of this class.
TMenuItem* commandFor(TMenuMain* menu, const QMetaObject& windowClass)
{
    // A class has a single static meta-object, so comparing addresses is enough. A new window
    // class needs its own line here, or runMenuHandler fails with "no menu command".
    if (&windowClass == &TList::staticMetaObject)
        return menu->Lista1;
    if (&windowClass == &TSDT1R_M::staticMetaObject)
        return menu->Stdmanipulation;
    if (&windowClass == &TDATAUpdate::staticMetaObject)
        return menu->Mindenadattrlse1;
    if (&windowClass == &Tn_Update::staticMetaObject)
        return menu->Tbszrsrrls1;
    return nullptr;
}

} // namespace

// Returns after the window has closed, because the click on the item blocks during the modal run.
// The script therefore runs while this function is still waiting in Protect.
bool runMenuHandler(TMenuMain* menu, const QMetaObject& windowClass, const std::function<TForm*()>& window,
                    const std::function<void(TForm*)>& script)
{
    TMenuItem* item = menu ? commandFor(menu, windowClass) : nullptr;
    if (!item) {
        QTest::qFail(qPrintable(QStringLiteral("no menu command for ") + QString::fromLatin1(windowClass.className())),
                     __FILE__, __LINE__);
        return false;
    }
    // Has to be created before the click; afterwards it would be too late, as the click does not
    // return while the window is open.
    ModalWindowScript watcher(script, window);
    // The menu bar's own path: OnClick (bound by the main window's description) in the trap.
    const bool done = Application->Protect([item] { item->Click(); });
    // Windows given up with deleteLater are deleted only by an event loop, and at this point the
    // test is not in one. Delivering these events by hand removes them before the next step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return done;
}

// ---------------------------------------------------------------- the grid

namespace {

QWidget* keyTarget(TDBGrid* grid)
{
    // While a cell editor is open the keys belong to it, otherwise to the table view.
    if (grid->EditorMode())
        return grid->Editor();
    return grid->View();
}

QString rowText(QAbstractItemModel* model, int row)
{
    QStringList cells;
    // Empty cells stay as empty strings, so a blank row of four columns reads "|||" and the column
    // positions are kept.
    for (int c = 0; c < model->columnCount(); ++c)
        cells << model->data(model->index(row, c), Qt::DisplayRole).toString();
    return cells.join(QLatin1Char('|'));
}

} // namespace

void gridKey(TDBGrid* grid, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(keyTarget(grid), key, modifiers);
}

void gridType(TDBGrid* grid, const QString& text)
{
    // The target is asked for anew with each character, because the first one may open the cell
    // editor and the rest then have to go there.
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(keyTarget(grid), c.toLatin1());
            continue;
        }
        // Beyond ASCII: the key of the letter with the character as its text.
        const Qt::Key key = Qt::Key(c.toUpper().unicode());
        // The letter é (U+00E9) is sent as the key with code U+00C9, which is Qt's key for É,
        // while the text of the event stays é.
        QTest::sendKeyEvent(QTest::Press, keyTarget(grid), key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, keyTarget(grid), key, QString(c), Qt::NoModifier);
    }
}

QStringList gridTitles(TDBGrid* grid)
{
    QAbstractItemModel* model = grid->View()->model();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

// Reads just the rows the view's model has at the moment, including a blank row. gridAllRows
// fetches the remaining records first.
QStringList gridRows(TDBGrid* grid)
{
    QAbstractItemModel* model = grid->View()->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r)
        rows << rowText(model, r);
    return rows;
}

QStringList gridAllRows(TDBGrid* grid)
{
    DBGridModel* model = grid->Model();
    TDataSet* ds = model->DataSet();
    // After Ctrl+End the count comes after the last rows: every row is known once it has.
    if (ds && ds->Active() && !ds->RowCountKnown())
        (void)QTest::qWaitFor([ds] { return !ds->Active() || ds->RowCountKnown(); }, TestTime::limit(10000));
    // Rows arrive in batches, so the loop goes on until the data set has no more to give. It also
    // stops if the data set is closed meanwhile.
    while (ds && ds->Active() && ds->CanFetchMore())
        ds->FetchMore(DBGridModel::FetchBatch);
    if (model->RecordCount() == 0)
        return gridRows(grid);   // the blank row
    QStringList rows;
    // Goes by record number and not by view row, so the result does not depend on which part of
    // the data the view holds.
    for (int record = 0; record < model->RecordCount(); ++record) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->RecordData(record, c).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

namespace {

// Returns the key through the references. "Ctrl+Delete" gives ControlModifier and, after five
// characters are cut off, the name "Delete". On an unknown name it returns false and leaves key
// unset, so the result must be checked first.
bool keyOf(const QString& name, Qt::Key& key, Qt::KeyboardModifiers& modifiers)
{
    static const QHash<QString, Qt::Key> keys{
        {QStringLiteral("Insert"), Qt::Key_Insert}, {QStringLiteral("Delete"), Qt::Key_Delete},
        {QStringLiteral("Down"), Qt::Key_Down},     {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Esc"), Qt::Key_Escape},    {QStringLiteral("Enter"), Qt::Key_Return},
        {QStringLiteral("Tab"), Qt::Key_Tab},       {QStringLiteral("F2"), Qt::Key_F2},
        {QStringLiteral("Home"), Qt::Key_Home},     {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("PageDown"), Qt::Key_PageDown}, {QStringLiteral("PageUp"), Qt::Key_PageUp},
    };
    QString base = name;
    modifiers = Qt::NoModifier;
    if (base.startsWith(QLatin1String("Ctrl+"))) {
        modifiers = Qt::ControlModifier;
        base = base.mid(5);
    }
    if (!keys.contains(base))
        return false;
    key = keys.value(base);
    return true;
}

} // namespace

// Runs steps of the form verb:argument, separated by blanks, from left to right. A step it does
// not know fails the test and ends the script there, but the caller goes on after the call.
void play(const QString& script, TDBGrid* grid, Dialogs* dialogs, TDBNavigator* navigator)
{
    // A name's place in this list is the index passed to ButtonAt, so the order must match the
    // navigator's buttons: First is 0 and Refresh is 9.
    static const QStringList buttons{
        QStringLiteral("First"), QStringLiteral("Prior"), QStringLiteral("Next"), QStringLiteral("Last"),
        QStringLiteral("Insert"), QStringLiteral("Delete"), QStringLiteral("Edit"), QStringLiteral("Post"),
        QStringLiteral("Cancel"), QStringLiteral("Refresh")};
    for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString verb = token.section(QLatin1Char(':'), 0, 0);
        // Everything after the first colon belongs to the argument, so "type:12:30" types "12:30".
        const QString arg = token.section(QLatin1Char(':'), 1);
        if (verb == QLatin1String("cell")) {
            clickCell(grid, arg.section(QLatin1Char(','), 0, 0).toInt(), arg.section(QLatin1Char(','), 1).toInt());
        } else if (verb == QLatin1String("type")) {
            // Blanks separate the steps, so an underscore stands for a blank in typed text:
            // "type:a_b" types "a b".
            gridType(grid, QString(arg).replace(QLatin1Char('_'), QLatin1Char(' ')));
        } else if (verb == QLatin1String("key")) {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            if (!keyOf(arg, key, modifiers))
                QFAIL(qPrintable(QStringLiteral("unknown key ") + arg));
            gridKey(grid, key, modifiers);
        } else if (verb == QLatin1String("nav")) {
            const int index = buttons.indexOf(arg);
            if (!navigator || index < 0)
                QFAIL(qPrintable(QStringLiteral("no navigator button ") + arg));
            QTest::mouseClick(navigator->ButtonAt(index), Qt::LeftButton);
        } else if (verb == QLatin1String("answer")) {
            // Only queues the answer for a later box, so it must come before the step that opens
            // the box. A script with this step needs a Dialogs object passed in.
            dialogs->answer(arg);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + token));
        }
    }
}

QString navigatorState(TDBNavigator* navigator)
{
    QString state;
    // One digit per button in index order, so a single string comparison checks them all.
    for (int i = 0; i < TDBNavigator::ButtonCount; ++i)
        state += navigator->ButtonAt(i)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return state;
}

// ---------------------------------------------------------------- settings

namespace {

// Turns a property value into something a test table can hold: key names for enums and flags, the
// method name for a handler, the object name for a pointer. Other values, such as numbers and
// booleans, pass through unchanged.
QVariant normalised(const QMetaProperty& property, const QVariant& value)
{
    if (property.isEnumType()) {
        const QMetaEnum e = property.enumerator();
        const int v = value.toInt();
        return e.isFlag() ? QString::fromLatin1(e.valueToKeys(v)) : QString::fromLatin1(e.valueToKey(v));
    }
    if (value.metaType() == QMetaType::fromType<TNotifyEvent>())
        return value.value<TNotifyEvent>().methodName();   // the handler bound, "" for none
    if (value.metaType().flags() & QMetaType::PointerToQObject) {
        QObject* object = value.value<QObject*>();
        return object ? object->objectName() : QString();
    }
    return value;
}

QString paramsText(TParams* params)
{
    QStringList items;
    for (int i = 0; i < params->Count(); ++i) {
        TParam* p = params->Items(i);
        // A single parameter reads like "s_city ftString ptUnknown Pozsony"; several are joined by
        // "; ".
        items << QStringLiteral("%1 %2 %3 %4")
                     .arg(p->Name(), QString::fromLatin1(QMetaEnum::fromType<DB::TFieldType>().valueToKey(p->DataType())),
                          QString::fromLatin1(QMetaEnum::fromType<DB::TParamType>().valueToKey(p->ParamType())),
                          p->Value().toString());
    }
    return items.join(QStringLiteral("; "));
}

} // namespace

void settingColumns()
{
    // The order of these columns has to match the order in which settingRow streams its values.
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("expected");
}

void settingRow(const char* object, const char* setting, const QVariant& expected)
{
    // The row is named after its contents, such as "BitBtn1.Left", so a failure names the setting
    // at once.
    QTest::addRow("%s.%s", object, setting) << QString::fromLatin1(object) << QString::fromLatin1(setting)
                                            << expected;
}

void gridDefaultRows(const char* grid)
{
    settingRow(grid, "Options", QStringLiteral("dgEditing|dgTitles|dgIndicator|dgColumnResize|dgColLines|"
                                               "dgRowLines|dgTabs|dgConfirmDelete|dgCancelOnExit"));
    settingRow(grid, "TitleFont.Name", QStringLiteral("MS Sans Serif"));
    settingRow(grid, "TitleFont.Height", -11);
    settingRow(grid, "TitleFont.Color", Graphics::clWindowText);
    settingRow(grid, "TitleFont.Charset", Graphics::DEFAULT_CHARSET);
    settingRow(grid, "TitleFont.Style", QString());
}

// Follows a dotted path from the named object: "Font.Height" first reads the Font object and then
// its Height. A wrong name comes back as a text in angle brackets, so the failed comparison itself
// shows which part was not found.
QVariant settingOf(QObject* root, const QString& objectName, const QString& path)
{
    // findChild looks only below the root, so the root's own name is checked first.
    QObject* object = root->objectName() == objectName ? root : root->findChild<QObject*>(objectName);
    if (!object)
        return QStringLiteral("<no object %1>").arg(objectName);
    const QStringList parts = path.split(QLatin1Char('.'));
    for (int i = 0; i < parts.size(); ++i) {
        const QMetaObject* meta = object->metaObject();
        const int index = meta->indexOfProperty(parts.at(i).toLatin1().constData());
        if (index < 0)
            return QStringLiteral("<no setting %1 of %2>").arg(parts.at(i), objectName);
        const QMetaProperty property = meta->property(index);
        const QVariant value = property.read(object);
        if (i + 1 == parts.size()) {
            // Parameters are written out item by item here, before normalised would treat the
            // value like other properties.
            if (auto* params = value.value<TParams*>())
                return paramsText(params);
            return normalised(property, value);
        }
        // Each part but the last must lead to another object; a null pointer or a plain value ends
        // the walk with "<empty ...>".
        object = value.value<QObject*>();
        if (!object)
            return QStringLiteral("<empty %1>").arg(parts.at(i));
    }
    return QVariant();
}

QStringList publishedNames(const QMetaObject* metaObject)
{
    QStringList names;
    // Starting at the offset leaves out what the class inherits, so base class properties do not
    // appear in the expected list.
    for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i)
        names << QString::fromLatin1(metaObject->property(i).name());
    return names;
}

QStringList publishedMethods(const QMetaObject* metaObject)
{
    QStringList names;
    // The offset skips inherited methods here too. The list holds what the meta-object knows, that
    // is signals, slots and invokable methods, and not ordinary member functions.
    for (int i = metaObject->methodOffset(); i < metaObject->methodCount(); ++i)
        names << QString::fromLatin1(metaObject->method(i).name());
    return names;
}

MemoLines typeIntoMemo(TMemo* memo)
{
    QTextEdit* editor = memo->Editor();
    MemoLines lines;
    // Splitting keeps empty parts, so a text that ends in a line break yields an empty last line.
    lines.shown = editor->toPlainText().split(QLatin1Char('\n'));
    // Mouse events of a scroll area go to its viewport, while the keys below go to the editor
    // itself.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    // Letters, both delete keys and Return are tried, since each would change the text in its own
    // way if the memo accepted input.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Return);
    lines.afterTyping = editor->toPlainText().split(QLatin1Char('\n'));
    return lines;
}
