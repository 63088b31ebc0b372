/*
 * Gives the form tests windows and components that record what happens to them, and helpers that
 * click, write descriptions and answer modal dialogs. Windows load their description in the
 * constructor; notifications and handlers append to one shared log, and a handler then runs a
 * static hook that may throw. Log and hooks outlive each window, so a test has to reset them.
 * ModalWatcher polls from a timer and BoxWatcher builds on it to record and close a message box;
 * both must be created before the call that opens the dialog.
 */
#include "FormsTestSupport.h"

#include "tests/support/TestTime.h"

#include "db/Exception.h"
#include "forms/TClassRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

// Has to run before a description naming one of these classes is loaded. The window classes are
// not registered, as tests construct them directly or through CreateForm.
void RegisterTestClasses()
{
    TClassRegistry::Register<TProbe>();
    TClassRegistry::Register<TProbePanel>();
}

// The list is created on first use and returned by reference, so callers append to and clear the
// same log.
QStringList& EventLog()
{
    static QStringList log;
    return log;
}

// --- TTestForm ---------------------------------------------------------------

int TTestForm::instances = 0;
std::function<void(TTestForm*)> TTestForm::onCreate;
std::function<void(TTestForm*)> TTestForm::onDestroy;
std::function<void(TTestForm*, QObject*)> TTestForm::onClick;

void TTestForm::resetHooks()
{
    onCreate = nullptr;
    onDestroy = nullptr;
    onClick = nullptr;
}

// Load runs in the constructor body, when the members are already null and virtual calls reach
// TTestForm but not yet a derived class.
TTestForm::TTestForm(QObject* owner, const QString& path) : TForm(owner)
{
    Load(path);
}

// Loads nothing: the derived class calls LoadFrom in its own constructor, when its own type and
// properties are in place.
TTestForm::TTestForm(QObject* owner, Deferred) : TForm(owner) {}

TTestForm::~TTestForm() = default;

// Logged before the base call, so whatever that call triggers appears later in the log.
void TTestForm::Loaded()
{
    EventLog().append(objectName() + QStringLiteral(".Loaded"));
    TForm::Loaded();
}

void TTestForm::FormCreate(QObject* Sender)
{
    EventLog().append(QStringLiteral("FormCreate sender=%1").arg(Sender ? Sender->objectName() : QString()));
    if (onCreate)
        onCreate(this);
}

void TTestForm::FormDestroy(QObject*)
{
    EventLog().append(QStringLiteral("FormDestroy visible=%1").arg(isVisible()));
    if (onDestroy)
        onDestroy(this);
}

// A hook that throws skips the last entry, so "click done" marks a handler that ran to its end.
void TTestForm::Button1Click(QObject* Sender)
{
    EventLog().append(QStringLiteral("click %1").arg(Sender ? Sender->objectName() : QString()));
    if (onClick)
        onClick(this, Sender);
    EventLog().append(QStringLiteral("click done"));
}

void TTestForm::Item1Click(QObject* Sender)
{
    Button1Click(Sender);
}

QString TMainTestForm::path;
TMainTestForm** TMainTestForm::variable = nullptr;
TMainTestForm* TMainTestForm::seenInConstructor = nullptr;

TMainTestForm::TMainTestForm(QObject* owner) : TTestForm(owner, Deferred{})
{
    // Noted before loading, so the value is there even when LoadFrom throws.
    seenInConstructor = variable ? *variable : nullptr;
    LoadFrom(path);
}

// --- probes ------------------------------------------------------------------

QObject* TProbeItems::Add()
{
    // The collection is the item's parent and frees it; the list only holds pointers.
    auto* item = new TProbeItem(this);
    items.append(item);
    return item;
}

// Includes the variant's type, so equal text of different types still differs: an int 5 named a
// gives "a=5/int".
QString TProbeItems::text() const
{
    QStringList parts;
    for (const TProbeItem* item : items)
        parts.append(item->Name + QLatin1Char('=') + item->Value.toString() + QLatin1Char('/')
                     + QString::fromLatin1(item->Value.typeName()));
    return parts.join(QLatin1Char(';'));
}

int TProbe::instances = 0;

TProbe::TProbe(QObject* owner) : TComponent(owner), m_font(new TFont(this)), m_items(new TProbeItems(this))
{
    ++instances;
}

TProbe::~TProbe()
{
    --instances;
    EventLog().append(QStringLiteral("~") + objectName());
}

// Keeps the loading state of the latest call, which tells a value set by the reader from one set
// later.
void TProbe::SetText(const QString& text)
{
    m_text = text;
    textSetWhileLoading = IsLoading();
}

// Throws after logging, so a probe that fails still leaves its ".Loaded" entry.
void TProbe::Loaded()
{
    TComponent::Loaded();
    EventLog().append(objectName() + QStringLiteral(".Loaded"));
    if (!FailOnLoad.isEmpty())
        throw Exception(FailOnLoad);
}

void TProbePanel::Loaded()
{
    EventLog().append(objectName() + QStringLiteral(".Loaded"));
    TPanel::Loaded();
}

// --- helpers -----------------------------------------------------------------

void ClickAsUser(QWidget* widget)
{
    // The position is converted to window coordinates because the click goes to the native window.
    // windowHandle() is null until that exists, so show the window first.
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

QStringList StoredForms()
{
    const QDir root(QStringLiteral(PGTESZT_SOURCE_DIR));
    QStringList files;
    for (const QString& folder : {QStringLiteral("shell"), QStringLiteral("windows")})
        for (const QString& name : QDir(root.filePath(folder)).entryList({QStringLiteral("*.form")}, QDir::Files))
            files.append(root.filePath(folder + u'/' + name));
    // Tests built from this list would pass with no rows at all.
    if (files.isEmpty())
        qFatal("no window descriptions under %s", PGTESZT_SOURCE_DIR);
    return files;
}

// Truncates, so reusing a name changes what an earlier returned path holds. The file is closed on
// return, before the caller reads it.
QString DescriptionFiles::write(const QString& text, const QString& name)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
    return path;
}

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> action, int patienceMs)
    : m_action(std::move(action)), m_patienceMs(TestTime::limit(patienceMs))
{
    // Patience counts from construction, not from the first poll.
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start(10);
}

void ModalWatcher::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // Visible is not enough: keys go to the focus widget, which exists once the window is
    // active (a slower run, e.g. with sanitizers, shows the gap).
    if (modal && modal->isVisible() && QApplication::activeWindow() == modal) {
        // Stopped before the action, which may run an event loop of its own and would otherwise be
        // called again.
        m_timer.stop();
        m_seen = true;
        m_action(modal);
        return;
    }
    if (m_clock.elapsed() >= m_patienceMs)
        m_timer.stop();
}

BoxWatcher::BoxWatcher() : m_seen(std::make_shared<BoxSeen>())
{
    // The action holds its own share of the record, so it never depends on the BoxWatcher's
    // address.
    std::shared_ptr<BoxSeen> seen = m_seen;
    m_watcher = std::make_unique<ModalWatcher>([seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Another kind of modal widget uses up the single watch: it stays open and shown remains
        // false.
        if (!box)
            return;
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->applicationModal = box->windowModality() == Qt::ApplicationModal;
        for (QAbstractButton* b : box->buttons())
            seen->buttons.append(b->text());
        // Clicked only after everything is recorded, since the click closes the box. Without a
        // default button the first one is used.
        if (QPushButton* d = box->defaultButton())
            d->click();
        else
            box->buttons().value(0)->click();
    });
}
