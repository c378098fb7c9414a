#pragma once
// TPostQueue: work handed from any thread to the thread that owns the queue,
// run there from its Qt event loop, in the order posted. The work goes
// through a queue of our own under a mutex, and only a wake-up through an
// eventfd crosses to the owner's thread, so every hand-over is ordered by
// that mutex (also for ThreadSanitizer, which cannot see Qt's own locks).
// Work still queued when the queue is destroyed is dropped, never run.
//
// Thread-safety: constructor, destructor and Valid on the owner's thread
// (which runs a Qt event loop); Post from any thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace lumeno {

class TPostQueue {
public:
    TPostQueue();
    ~TPostQueue();
    TPostQueue(const TPostQueue &) = delete;
    TPostQueue &operator=(const TPostQueue &) = delete;

    // False when the eventfd could not be made (nothing posted would run).
    bool Valid() const { return FWakeFd >= 0; }
    // Any thread: runs `work` on the owner's thread, from its event loop.
    void Post(std::function<void()> work);

private:
    void RunPosted();

    int FWakeFd = -1;
    std::unique_ptr<QSocketNotifier> FWake;
    std::mutex FMutex; // guards FPosted
    std::deque<std::function<void()>> FPosted;
};

} // namespace lumeno
