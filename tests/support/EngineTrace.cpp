/*
 * Captures matching debug lines of one logging category by standing in as Qt's message handler.
 * The handler is a plain function without an object, so the constructor and handle share the
 * file-level s_kept, which lines() reads back.
 */
#include "EngineTrace.h"

#include <QLoggingCategory>

namespace {

struct Kept {
    QString wanted;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};
Kept s_kept;

} // namespace

EngineTrace::EngineTrace(const QString& wanted)
{
    // A new trace starts with an empty list; this must precede the handler's installation.
    s_kept = Kept{wanted, {}, nullptr};
    QLoggingCategory::setFilterRules(QStringLiteral("pgteszt.engine.debug=true"));
    m_previous = qInstallMessageHandler(&EngineTrace::handle);
    s_kept.previous = m_previous;
}

EngineTrace::~EngineTrace()
{
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
}

QStringList EngineTrace::lines() const
{
    return s_kept.lines;
}

void EngineTrace::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "pgteszt.engine") == 0) {
        if (message.contains(s_kept.wanted))
            s_kept.lines << message;
        return;
    }
    if (s_kept.previous)
        s_kept.previous(type, context, message);
}
