#pragma once

#include <QByteArray>
#include <QString>

namespace engine {

// Overwrites a secret (a password) before letting it go, then clears the variable. The
// whole allocation is overwritten, free space included, since editing may have left
// earlier copies there. A buffer shared with another variable is only released: that
// variable's owner wipes it.
void wipe(QString& secret);
void wipe(QByteArray& secret);

} // namespace engine
