#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The engine's statement trace (the pgteszt.engine category) while it lives: the lines that
// contain `wanted`, kept, and nothing of the trace printed. Other messages go on as before.
// One at a time.
class EngineTrace {
public:
    explicit EngineTrace(const QString& wanted);
    ~EngineTrace();
    EngineTrace(const EngineTrace&) = delete;
    EngineTrace& operator=(const EngineTrace&) = delete;

    QStringList lines() const;
    int count() const { return int(lines().size()); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QtMessageHandler m_previous = nullptr;
};
