// Fuzz target: a whole window built from a stored description, as the program builds its
// windows: components created by class, settings written, references resolved, handlers
// bound, loaded notifications given. Qt's offscreen platform; no database (an empty alias
// configuration, so a query or database stored as open fails as on a machine without the
// alias, and nothing is ever contacted). Any text builds a window or raises an error of the
// class library; a crash or any other exception is a fault.
#include "OwnInput.h"

#include "db/Exception.h"
#include "forms/FormParser.h"
#include "forms/TClassRegistry.h"
#include "forms/TForm.h"
#include "forms/TFormReader.h"

#include <QApplication>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

// The window class of every description: the first object's class is read as this one, and
// the handler names of the program's own windows exist (they do nothing).
class TFuzzWindow : public TForm {
    Q_OBJECT

public:
    TFuzzWindow() : TForm(nullptr) {}

    Q_INVOKABLE void FormCreate(QObject*) {}
    Q_INVOKABLE void FormDestroy(QObject*) {}
    Q_INVOKABLE void BitBtn1Click(QObject*) {}
    Q_INVOKABLE void Button1Click(QObject*) {}
    Q_INVOKABLE void Button2Click(QObject*) {}
    Q_INVOKABLE void Lista1Click(QObject*) {}
    Q_INVOKABLE void StdmanipulationClick(QObject*) {}
    Q_INVOKABLE void Mindenadattrlse1Click(QObject*) {}
    Q_INVOKABLE void Tbszrsrrls1Click(QObject*) {}
};

// The description with its first object read as the fuzz window's class.
QString asFuzzWindow(QString text)
{
    static const QRegularExpression root(QStringLiteral("^(\\s*(?:object|inherited|inline)\\s+\\w+\\s*:\\s*)\\w+"),
                                         QRegularExpression::CaseInsensitiveOption);
    return text.replace(root, QStringLiteral("\\1TFuzzWindow"));
}

// What is missing from the built window: every control of the description, of its class,
// inside the control the description puts it in. (Non-visual components belong to the
// window and are handed to the component holding them, which keeps them its own way.)
QString missingFrom(const QObject* built, const ObjectNode& described)
{
    for (const ObjectNode& child : described.children) {
        if (!TClassRegistry::Find(child.className).isWidget())
            continue;
        const QWidget* found = built->findChild<QWidget*>(child.name);
        if (!found)
            return QStringLiteral("no control %1 in %2").arg(child.name, described.name);
        if (QString::fromLatin1(found->metaObject()->className()) != child.className)
            return QStringLiteral("%1 is a %2, not a %3")
                .arg(child.name, QString::fromLatin1(found->metaObject()->className()), child.className);
        const QString inside = missingFrom(found, child);
        if (!inside.isEmpty())
            return inside;
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PGTESZT_ENGINE_CONFIG", "/dev/null");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = asFuzzWindow(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        TFuzzWindow window;
        TFormReader(&window, QStringLiteral("fuzz.form")).ReadText(text, QStringLiteral("fuzz.form"));
    } catch (const Exception&) {
        // A load error or a refused setting: the reader's caller reports it.
    }
    return 0;
}

// The program's own descriptions build whole windows: the window has its stored caption and
// every component, of its class, where the description puts it. The database is not there,
// so a query stored as open stays closed.
QString checkOwnInput(const QByteArray& input)
{
    static const QRegularExpression storedOpen(QStringLiteral("^\\s*Active = True\\s*$"),
                                               QRegularExpression::MultilineOption);
    QString text = asFuzzWindow(QString::fromUtf8(input));
    text.remove(storedOpen);
    try {
        const ObjectNode described = FormParser::parse(text, QStringLiteral("own.form"));
        TFuzzWindow window;
        TFormReader(&window, QStringLiteral("own.form")).ReadText(text, QStringLiteral("own.form"));
        for (const PropertyNode& property : described.properties)
            if (property.name == u"Caption" && window.property("Caption").toString() != property.value.text)
                return QStringLiteral("the caption is '%1', not '%2'")
                    .arg(window.property("Caption").toString(), property.value.text);
        return missingFrom(&window, described);
    } catch (const Exception& e) {
        return e.Message();
    }
}

#include "WindowBuildFuzzer.moc"
