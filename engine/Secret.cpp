/*
 * Both wipe() overloads zero the string's buffer in place through Qt's container internals, then
 * clear it.
 */
#include "Secret.h"

#include <cstring>

namespace engine {

namespace {

template <class DataPointer>
void overwrite(DataPointer& d)
{
    if (d.needsDetach())   // not allocated, or shared
        return;
    // Removing characters from the front moves data() forward, so the allocation can begin before
    // it.
    auto* begin = d.data() - d.freeSpaceAtBegin();
    explicit_bzero(begin, size_t(d.constAllocatedCapacity()) * sizeof(*begin));
}

} // namespace

void wipe(QString& secret)
{
    overwrite(secret.data_ptr());
    secret.clear();
}

void wipe(QByteArray& secret)
{
    overwrite(secret.data_ptr());
    secret.clear();
}

} // namespace engine
