// Waiting in the tests that drive Qt objects: runs the thread's events until
// a condition holds or the time is up.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace lumeno::testsupport {

// Processes events until `done` holds (true) or `ms` have passed (false).
// Generous by default: busy CI machines are slow, and a passing wait ends at
// once.
inline bool WaitUntil(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace lumeno::testsupport
