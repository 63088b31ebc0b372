// Fuzz target: a whole window built from a stored description, as the program builds its
// windows: components created by class, settings written, references resolved, handlers
// bound, loaded notifications given. Qt's offscreen platform; no database (an empty alias
// configuration, so a query or database stored as open fails as on a machine without the
// alias, and nothing is ever contacted). Any text builds a window or raises an error of the
// class library; a crash or any other exception is a fault.
#include "db/Exception.h"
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
};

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
    static const QRegularExpression root(QStringLiteral("^(\\s*(?:object|inherited|inline)\\s+\\w+\\s*:\\s*)\\w+"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    text.replace(root, QStringLiteral("\\1TFuzzWindow"));
    try {
        TFuzzWindow window;
        TFormReader(&window, QStringLiteral("fuzz.form")).ReadText(text, QStringLiteral("fuzz.form"));
    } catch (const Exception&) {
        // A load error or a refused setting: the reader's caller reports it.
    }
    return 0;
}

#include "WindowBuildFuzzer.moc"
