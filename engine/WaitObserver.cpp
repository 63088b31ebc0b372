/*
 * Keeps one unowned observer pointer, null until set; install replaces it without deleting.
 */
#include "WaitObserver.h"

namespace engine {

namespace {
WaitObserver* current = nullptr;
} // namespace

void WaitObserver::install(WaitObserver* observer)
{
    current = observer;
}

WaitObserver* WaitObserver::installed()
{
    return current;
}

} // namespace engine
