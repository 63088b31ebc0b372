#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace engine {

// One section of the alias configuration: its name, driver and configured parameters
// ("USER NAME", "HOST", "PORT", "DATABASE", "SSLMODE", ...), keys as written in the file.
class Alias {
public:
    QString name;
    QString driver;
    QList<QPair<QString, QString>> params;  // in file order, DRIVER excluded

    // Value of a parameter, key compared without regard to case; null QString when absent.
    QString value(const QString& key) const;
    bool has(const QString& key) const;
};

} // namespace engine
