// The stored windows' captions in the font that stands in for their design face: every
// caption fits inside its control with the control's own margins, the main window's
// commands fit on one row of its menu bar, every line of text of a memo shows whole at the
// memo's stored size, and the text is as high as designed.

#include "FormsTestSupport.h"

#include "forms/FormParser.h"
#include "forms/TBitBtn.h"
#include "forms/TClassRegistry.h"
#include "forms/TMenuBar.h"
#include "forms/TMemo.h"

#include <QAction>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

namespace {

ObjectNode parseForm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return FormParser::parse(QString::fromUtf8(file.readAll()), path);
}

const Value* storedValue(const ObjectNode& node, const QString& name)
{
    for (const PropertyNode& p : node.properties)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p.value;
    return nullptr;
}

int intProperty(const ObjectNode& node, const QString& name, int fallback)
{
    const Value* v = storedValue(node, name);
    return v && v->kind == Value::Int ? int(v->integer) : fallback;
}

QString textProperty(const ObjectNode& node, const QString& name)
{
    const Value* v = storedValue(node, name);
    return v && v->kind == Value::String ? v->text : QString();
}

// A control's stored font: its own settings, else its parent's (ParentFont).
struct StoredFont {
    QString name = QString::fromLatin1(TFont::DefaultName);
    int height = TFont::DefaultHeight;

    StoredFont inside(const ObjectNode& node) const
    {
        StoredFont font = *this;
        if (const QString n = textProperty(node, QStringLiteral("Font.Name")); !n.isEmpty())
            font.name = n;
        font.height = intProperty(node, QStringLiteral("Font.Height"), font.height);
        return font;
    }
};

struct Caption {
    QString where;       // file: control
    QString className;
    QString text;
    int width = 0;
    int height = 0;
    StoredFont font;
};

void collectCaptions(const QString& file, const ObjectNode& node, const StoredFont& parentFont,
                     bool isWindow, QList<Caption>* out)
{
    const StoredFont font = parentFont.inside(node);
    const QString text = textProperty(node, QStringLiteral("Caption"));
    // The window's caption is the title, drawn by the desktop; menu items are measured on
    // their bar.
    if (!isWindow && !text.isEmpty() && node.className.compare(QLatin1String("TMenuItem"), Qt::CaseInsensitive) != 0)
        out->append({QFileInfo(file).fileName() + QStringLiteral(": ") + node.name, node.className, text,
                     intProperty(node, QStringLiteral("Width"), 0), intProperty(node, QStringLiteral("Height"), 0),
                     font});
    for (const ObjectNode& child : node.children)
        collectCaptions(file, child, font, false, out);
}

struct Memo {
    QString where;   // file: memo
    QStringList lines;
    int width = 0;
    int height = 0;
    StoredFont font;
};

void collectMemos(const QString& file, const ObjectNode& node, const StoredFont& parentFont, QList<Memo>* out)
{
    const StoredFont font = parentFont.inside(node);
    if (node.className.compare(QLatin1String("TMemo"), Qt::CaseInsensitive) == 0) {
        QStringList lines;
        if (const Value* v = storedValue(node, QStringLiteral("Lines.Strings")))
            for (const Value& line : v->list)
                lines << line.text;
        out->append({QFileInfo(file).fileName() + QStringLiteral(": ") + node.name, lines,
                     intProperty(node, QStringLiteral("Width"), 0), intProperty(node, QStringLiteral("Height"), 0), font});
    }
    for (const ObjectNode& child : node.children)
        collectMemos(file, child, font, out);
}

void applyFont(TControl* control, const StoredFont& font)
{
    control->SetParentFont(false);
    control->Font()->SetName(font.name);
    control->Font()->SetHeight(font.height);
}

// The width the caption takes and the room the control gives it inside its own margins.
struct Fit {
    int needed = 0;
    int room = 0;
};

Fit measure(TControl* control)
{
    if (auto* button = qobject_cast<TButton*>(control)) {
        // The push button's margins as its size hint counts them: the style's padding
        // around an empty label (without the minimum width some styles add for text).
        QPushButton* b = button->Button();
        QStyleOptionButton option;
        option.initFrom(b);
        const int margins = b->style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), b).width();
        return {b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width(), b->width() - margins};
    }
    if (auto* panel = qobject_cast<TPanel*>(control)) {
        // The caption lies inside the bevels and the border.
        int edge = panel->BorderWidth();
        if (panel->BevelOuter() != Forms::bvNone)
            edge += panel->BevelWidth();
        if (panel->BevelInner() != Forms::bvNone)
            edge += panel->BevelWidth();
        return {QFontMetrics(panel->font()).horizontalAdvance(panel->Caption()), panel->width() - 2 * edge};
    }
    return {-1, -1};
}

// A window frame of up to this many pixels each side still leaves the menu bar room for
// every command on one row.
constexpr int kSideFrame = 4;

} // namespace

class CaptionFitTest : public QObject {
    Q_OBJECT

private slots:
    // The windows are laid out for text 13 pixels high at the design size (TextHeight),
    // and the design face's stand-in gives that, so no window is scaled.
    void textHeightAsDesigned_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString& file : StoredForms())
            QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
    }
    void textHeightAsDesigned()
    {
        QFETCH(QString, file);
        const ObjectNode root = parseForm(file);
        const StoredFont font = StoredFont().inside(root);
        TFont stored;
        stored.SetName(font.name);
        stored.SetHeight(font.height);
        QCOMPARE(QFontInfo(stored.ToQFont()).family(), QString::fromLatin1(TFont::StandInFamily));
        QCOMPARE(QFontMetrics(stored.ToQFont()).height(), intProperty(root, QStringLiteral("TextHeight"), 0));
    }

    // Every caption of every stored window inside its control's margins.
    void captionFitsItsControl_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("fontName");
        QTest::addColumn<int>("fontHeight");
        QList<Caption> captions;
        for (const QString& file : StoredForms())
            collectCaptions(file, parseForm(file), StoredFont(), true, &captions);
        QVERIFY(!captions.isEmpty());
        for (const Caption& c : std::as_const(captions))
            QTest::newRow(qPrintable(c.where))
                << c.className << c.text << c.width << c.height << c.font.name << c.font.height;
    }
    void captionFitsItsControl()
    {
        QFETCH(QString, className);
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, fontName);
        QFETCH(int, fontHeight);
        TForm window(nullptr);
        const TClassRegistry::Entry entry = TClassRegistry::Find(className);
        QVERIFY2(entry.isWidget(), qPrintable(className));
        auto* control = qobject_cast<TControl*>(entry.create(&window));
        QVERIFY(control);
        applyFont(control, {fontName, fontHeight});
        control->SetBounds(0, 0, width, height);
        control->SetCaption(text);
        const Fit fit = measure(control);
        QVERIFY2(fit.room >= 0, qPrintable(QStringLiteral("no measure for a caption of %1").arg(className)));
        QVERIFY2(fit.needed <= fit.room, qPrintable(QStringLiteral("\"%1\" needs %2 pixels, its %3 gives %4")
                                                        .arg(text).arg(fit.needed).arg(className).arg(fit.room)));
    }

    // Every line of text of every stored memo shows whole, unwrapped, at the memo's stored
    // size: lines lie the design face's line height apart, which the stand-in's own (a
    // pixel more) would cut the last of. An empty line shows nothing either way.
    void memoLinesShowWhole_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("fontName");
        QTest::addColumn<int>("fontHeight");
        QList<Memo> memos;
        for (const QString& file : StoredForms())
            collectMemos(file, parseForm(file), StoredFont(), &memos);
        QVERIFY(!memos.isEmpty());
        for (const Memo& m : std::as_const(memos))
            QTest::newRow(qPrintable(m.where)) << m.lines << m.width << m.height << m.font.name << m.font.height;
    }
    void memoLinesShowWhole()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, fontName);
        QFETCH(int, fontHeight);
        QVERIFY(!lines.isEmpty());
        TForm window(nullptr);
        auto* memo = new TMemo(&window);
        applyFont(memo, {fontName, fontHeight});
        memo->SetBounds(0, 0, width, height);
        memo->SetLines(lines);
        window.resize(width, height);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextEdit* editor = memo->Editor();
        const QRect seen = editor->viewport()->rect();
        QTextBlock block = editor->document()->firstBlock();
        QCOMPARE(editor->document()->blockCount(), lines.size());
        for (int i = 0; i < lines.size(); ++i, block = block.next()) {
            if (lines[i].isEmpty())
                continue;
            QTextLayout* layout = block.layout();
            QCOMPARE(layout->lineCount(), 1);   // not wrapped
            const QTextLine line = layout->lineAt(0);
            const QPointF at = layout->position() + line.position();
            const QRectF ink(at.x(), at.y(), line.naturalTextWidth(), line.ascent() + line.descent());
            QVERIFY2(QRectF(seen).contains(ink),
                     qPrintable(QStringLiteral("line %1 \"%2\" lies at %3,%4 %5 x %6, the memo shows %7 x %8")
                                    .arg(i + 1).arg(lines[i]).arg(ink.x()).arg(ink.y()).arg(ink.width())
                                    .arg(ink.height()).arg(seen.width()).arg(seen.height())));
        }
    }

    // A window's menu commands on one row of its bar at the stored outer width, inside a
    // frame of up to kSideFrame pixels each side; the bar still wraps when narrower.
    void menuCommandsOnOneRow_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString& file : StoredForms())
            if (storedValue(parseForm(file), QStringLiteral("Menu")))
                QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
    }
    void menuCommandsOnOneRow()
    {
        QFETCH(QString, file);
        const ObjectNode root = parseForm(file);
        const StoredFont font = StoredFont().inside(root);
        TForm window(nullptr);
        window.Font()->SetName(font.name);
        window.Font()->SetHeight(font.height);
        auto* menu = new TMainMenu(&window);
        QStringList captions;
        for (const ObjectNode& child : root.children)
            if (child.className == QLatin1String("TMainMenu"))
                for (const ObjectNode& item : child.children) {
                    auto* menuItem = new TMenuItem(&window);
                    menuItem->SetCaption(textProperty(item, QStringLiteral("Caption")));
                    menu->Add(menuItem);
                    captions.append(menuItem->Caption());
                }
        QVERIFY(!captions.isEmpty());
        window.SetMenu(menu);
        TMenuBar* bar = window.MenuBar();
        QVERIFY(bar);
        const int clientWidth = intProperty(root, QStringLiteral("Width"), 0) - 2 * kSideFrame;
        window.resize(clientWidth, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(bar->width(), clientWidth);
        const QList<QAction*> actions = bar->actions();
        QCOMPARE(actions.size(), captions.size());
        const int row = bar->actionGeometry(actions.first()).top();
        for (int i = 0; i < actions.size(); ++i) {
            const QRect r = bar->actionGeometry(actions[i]);
            QVERIFY2(r.top() == row && r.right() < clientWidth,
                     qPrintable(QStringLiteral("\"%1\" does not fit on the first row of %2 pixels")
                                    .arg(captions[i]).arg(clientWidth)));
        }
        // Narrower than the commands: the last one wraps to a second row.
        window.resize(bar->actionGeometry(actions.last()).left(), 300);
        QVERIFY(bar->actionGeometry(actions.last()).top() > row);
    }

    // On a machine without the stand-in the design face is drawn with the system's sans,
    // as before. CaptionFitTestWithoutStandIn runs this with a font set that lacks it
    // (PGTESZT_TEST_FONTS=without-stand-in); with the machine's own fonts there is nothing
    // to check here.
    void withoutStandInTheSystemSans()
    {
        const QString standIn = QString::fromLatin1(TFont::StandInFamily);
        const bool fontSetWithout = qEnvironmentVariable("PGTESZT_TEST_FONTS") == u"without-stand-in";
        if (!fontSetWithout)
            QSKIP("runs as CaptionFitTestWithoutStandIn, on a font set without the stand-in");
        QVERIFY2(!QFontDatabase::hasFamily(standIn),
                 "the font set without the stand-in still offers it: FONTCONFIG_FILE was not honoured");
        const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        QCOMPARE(TFont::SubstituteFamily(QString::fromLatin1(TFont::DefaultName)), system);
        const QFont font = TFont().ToQFont();
        QCOMPARE(font.family(), system);
        QCOMPARE(font.pixelSize(), 11);
        QVERIFY(QFontMetrics(font).height() > 0);

        // The face found is kept, but not past a change of the fonts: the stand-in installed
        // now is drawn from now on, and the system sans again once it is gone.
        const int added = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"));
        QVERIFY2(added >= 0, "the stand-in's file (fonts-cantarell) could not be added");
        QCOMPARE(TFont::SubstituteFamily(QString::fromLatin1(TFont::DefaultName)), standIn);
        QCOMPARE(TFont().ToQFont().family(), standIn);
        QVERIFY(QFontDatabase::removeApplicationFont(added));
        QCOMPARE(TFont::SubstituteFamily(QString::fromLatin1(TFont::DefaultName)), system);
    }
};

PGTESZT_FORMS_TEST_MAIN(CaptionFitTest)
#include "CaptionFitTest.moc"
