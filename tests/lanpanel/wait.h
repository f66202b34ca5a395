#pragma once
// Runs the event loop until a condition holds or the time is up. The default is generous: a
// passing test returns as soon as its condition holds, and a machine busy with a sanitizer build
// beside the suite can take seconds for what takes milliseconds alone.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace lanpanel::testing {

template <typename Pred> bool WaitFor(Pred pred, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace lanpanel::testing
