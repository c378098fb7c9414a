/*
 * Queues work under a mutex and wakes the owner's event loop through an eventfd watched by a
 * QSocketNotifier, which then runs everything queued.
 */
#include "PostQueue.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace lumeno {

TPostQueue::TPostQueue()
{
    FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWakeFd >= 0) {
        FWake = std::make_unique<QSocketNotifier>(FWakeFd, QSocketNotifier::Read);
        QObject::connect(FWake.get(), &QSocketNotifier::activated, FWake.get(), [this] { RunPosted(); });
    }
}

TPostQueue::~TPostQueue()
{
    FWake.reset();
    if (FWakeFd >= 0)
        ::close(FWakeFd);
    std::lock_guard<std::mutex> lock(FMutex);
    FPosted.clear();
}

void TPostQueue::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FPosted.push_back(std::move(work));
    }
    const uint64_t one = 1;
    // Each write adds 1 to the eventfd counter, so several posts may wake the loop only once;
    // RunPosted's read resets the counter and runs all of them.
    if (FWakeFd >= 0)
        (void)!::write(FWakeFd, &one, sizeof one);
}

void TPostQueue::RunPosted()
{
    uint64_t count = 0;
    (void)!::read(FWakeFd, &count, sizeof count);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Swapped out so the work runs without the mutex and can post again.
        work.swap(FPosted);
    }
    for (auto &w : work)
        w();
}

} // namespace lumeno
