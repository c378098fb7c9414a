// Command queue thread: order, pauses, markers, responses, time-outs, Clear.
#include "ConsecutiveQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace lumeno;

namespace {

using Clock = std::chrono::steady_clock;

// Records what the queue thread hands to the handlers.
struct Log {
    struct Item {
        char what; // 'c' command sent, 'r' response, 'm' marker, 't' time-out
        std::vector<uint8_t> data;
        Clock::time_point at;
    };
    void Add(char what, const std::vector<uint8_t> &data)
    {
        {
            std::lock_guard<std::mutex> lock(mx);
            items.push_back({what, data, Clock::now()});
        }
        cv.notify_all();
    }
    bool WaitCount(size_t n, int ms = 10000)
    {
        std::unique_lock<std::mutex> lock(mx);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return items.size() >= n; });
    }
    std::vector<Item> Items()
    {
        std::lock_guard<std::mutex> lock(mx);
        return items;
    }
    std::string Trace()
    {
        std::string s;
        for (const auto &i : Items()) {
            s += i.what;
            if (!i.data.empty())
                s += std::to_string(i.data[0]);
            s += ' ';
        }
        return s;
    }
    std::mutex mx;
    std::condition_variable cv;
    std::vector<Item> items;
};

// A queue with handlers that log; a response completes its command unless
// keepCycle is set.
struct QueueFixture : ::testing::Test {
    void Make(int delay, int timeout, int retries = 0)
    {
        q = std::make_unique<TConsecutiveQueue>(true);
        q->SetDelay(delay);
        q->SetTimeout(timeout);
        q->SetRetries(retries);
        q->OnCommandAsync = [this](TConsecutiveQueue &cq, TCQCommand &c) {
            if (!c.isSystem)
                log.Add('c', c.Data);
            countAtSend.push_back(cq.CommandCount());
        };
        q->OnResponseAsync = [this](TConsecutiveQueue &, TCQCommand &req, TCQCommand *resp) {
            if (resp == nullptr) {
                log.Add('m', req.Data);
                return;
            }
            log.Add('r', resp->Data);
            if (!keepCycle.load())
                req.Cycle = false;
        };
        q->OnTimeoutAsync = [this](TConsecutiveQueue &, TCQCommand &req, TCQCommand *) { log.Add('t', req.Data); };
    }
    void TearDown() override
    {
        if (q) {
            q->Terminate();
            q->WaitFor();
        }
    }
    std::unique_ptr<TConsecutiveQueue> q;
    Log log;
    std::vector<uint32_t> countAtSend; // queue thread only until joined
    std::atomic<bool> keepCycle{false};
};

int64_t MsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

} // namespace

TEST_F(QueueFixture, EmptyQueueCallsNoHandler)
{
    Make(20, 100);
    q->Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(log.Items().empty());
    EXPECT_EQ(q->CommandCount(), 0u);
    EXPECT_EQ(q->State(), cqsIdle);
}

TEST_F(QueueFixture, MarkersFollowFireAndForgetCommandsInOrderWithPauses)
{
    Make(60, 1000);
    q->AddCommand(std::vector<uint8_t>{1}, false, false, false);
    q->AddCommand(std::vector<uint8_t>{2}, false, false, false);
    const uint8_t extra[] = {0xAA, 0xBB};
    q->AddSystemCommand(1000, extra, sizeof extra);
    q->AddCommand(std::vector<uint8_t>{3}, false, false, false);
    q->Start();
    ASSERT_TRUE(log.WaitCount(4));
    const auto items = log.Items();
    ASSERT_EQ(log.Trace(), "c1 c2 m232 c3 ");
    // The marker carries its number (little-endian) and its data.
    EXPECT_EQ(items[2].data, (std::vector<uint8_t>{0xE8, 0x03, 0x00, 0x00, 0xAA, 0xBB}));
    // After a fire-and-forget command the next one waits at least the pause.
    EXPECT_GE(MsBetween(items[0].at, items[1].at), 55);
    EXPECT_GE(MsBetween(items[1].at, items[2].at), 55);
}

TEST_F(QueueFixture, PauseBetweenCommandsIsOneDelayNotTwo)
{
    // Each answered command is followed by one pause; a doubled pause would
    // put 800 ms or more between the sends.
    Make(400, 5000);
    q->AddCommand(std::vector<uint8_t>{1}, true, false, false);
    q->AddCommand(std::vector<uint8_t>{2}, true, false, false);
    q->Start();
    ASSERT_TRUE(log.WaitCount(1));
    q->AddResponse(std::vector<uint8_t>{9}.data(), 1);
    ASSERT_TRUE(log.WaitCount(3));
    const auto items = log.Items();
    ASSERT_EQ(log.Trace(), "c1 r9 c2 ");
    const auto gap = MsBetween(items[1].at, items[2].at);
    EXPECT_GE(gap, 395);
    EXPECT_LT(gap, 780);
}

TEST_F(QueueFixture, InFrontRunsFirst)
{
    Make(5, 1000);
    q->AddCommand(std::vector<uint8_t>{1}, false, false, false);
    q->AddCommand(std::vector<uint8_t>{2}, false, false, false);
    q->AddCommand(std::vector<uint8_t>{3}, false, true, false);
    q->Start();
    ASSERT_TRUE(log.WaitCount(3));
    EXPECT_EQ(log.Trace(), "c3 c1 c2 ");
}

TEST_F(QueueFixture, ResponsesCompleteCommandsAndLeftoversGoToTheNext)
{
    Make(5, 5000);
    // A response that arrived while nothing waited is offered to the next command.
    q->AddResponse(std::vector<uint8_t>{0x81}.data(), 1);
    q->AddCommand(std::vector<uint8_t>{1}, true, false, false);
    q->AddCommand(std::vector<uint8_t>{2}, true, false, false);
    q->AddSystemCommand(3);
    q->Start();
    ASSERT_TRUE(log.WaitCount(3));
    q->AddResponse(std::vector<uint8_t>{0x82}.data(), 1);
    ASSERT_TRUE(log.WaitCount(5));
    EXPECT_EQ(log.Trace(), "c1 r129 c2 r130 m3 ");
}

TEST_F(QueueFixture, RetriesSendAgainAfterEachTimeout)
{
    Make(5, 60, 2);
    q->AddCommand(std::vector<uint8_t>{7}, true, false, false);
    q->AddSystemCommand(9);
    q->Start();
    ASSERT_TRUE(log.WaitCount(5));
    const auto items = log.Items();
    EXPECT_EQ(log.Trace(), "c7 c7 c7 t7 m9 ");
    for (int i = 0; i < 2; ++i)
        EXPECT_GE(MsBetween(items[i].at, items[i + 1].at), 60) << "each send waits out the full time-out";
    EXPECT_GE(MsBetween(items[2].at, items[3].at), 60);
}

TEST_F(QueueFixture, CommandThatKeepsCyclingEndsByItsTimeout)
{
    Make(5, 150);
    keepCycle = true;
    q->AddCommand(std::vector<uint8_t>{4}, true, false, true);
    q->Start();
    ASSERT_TRUE(log.WaitCount(1));
    for (int i = 0; i < 3; ++i) {
        q->AddResponse(std::vector<uint8_t>{0x84}.data(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(log.WaitCount(5));
    const auto items = log.Items();
    EXPECT_EQ(log.Trace(), "c4 r132 r132 r132 t4 ");
    EXPECT_GE(MsBetween(items[0].at, items[4].at), 150) << "counted from the send, not from the last response";
}

TEST_F(QueueFixture, CommandCountRule)
{
    Make(5, 5000);
    q->AddCommand(std::vector<uint8_t>{1}, false, false, false);
    q->AddCommand(std::vector<uint8_t>{2}, false, false, false);
    q->AddCommand(std::vector<uint8_t>{3}, false, false, false);
    EXPECT_EQ(q->CommandCount(), 0u) << "not counted until the thread looks";
    q->Start();
    ASSERT_TRUE(log.WaitCount(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(q->CommandCount(), 1u) << "keeps its last value once the list is empty";
    q->Terminate();
    q->WaitFor();
    ASSERT_EQ(countAtSend.size(), 3u);
    EXPECT_EQ(countAtSend[0], 3u);
    EXPECT_EQ(countAtSend[2], 1u);
}

TEST_F(QueueFixture, ClearFromAnotherThreadWhileCommandsWait)
{
    // Many rounds of: a command is waiting (or being sent), another thread
    // clears, a fresh command is queued. The fresh command must be sent
    // (not timed out unsent), and nothing freed may be touched (ASan/TSan).
    Make(0, 2000);
    q->Start();
    for (int round = 0; round < 200; ++round) {
        const uint8_t tag = static_cast<uint8_t>(round);
        q->AddCommand(std::vector<uint8_t>{tag, 0}, true, false, false);
        q->AddResponse(std::vector<uint8_t>{tag}.data(), 1);
        std::thread other([&] {
            if (round % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            q->Clear();
        });
        other.join();
        q->AddCommand(std::vector<uint8_t>{tag, 1}, true, false, false);
        // Wait until that command was sent, then answer it.
        bool sent = false;
        for (int i = 0; i < 2000 && !sent; ++i) {
            for (const auto &it : log.Items())
                if (it.what == 'c' && it.data == std::vector<uint8_t>{tag, 1})
                    sent = true;
            if (!sent)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(sent) << "round " << round;
        q->AddResponse(std::vector<uint8_t>{0xFF}.data(), 1);
        for (int i = 0; i < 2000 && q->State() != cqsIdle; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const auto &it : log.Items())
        EXPECT_NE(it.what, 't') << "no command may time out unsent";
}

TEST(Queue, DestructionWhileACommandWaitsIsQuick)
{
    const auto start = Clock::now();
    {
        TConsecutiveQueue q;
        q.AddCommand(std::vector<uint8_t>{1}, true, false, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_LT(MsBetween(start, Clock::now()), 3000);
}

// --- waking: the thread sleeps without a time-out while idle -------------------------

TEST_F(QueueFixture, CommandAddedToAnIdleQueueStartsAtOnceAfterThePause)
{
    // Once the pause after the last command has run out, a new command does
    // not wait for another one (nor for any other idle cycle).
    Make(600, 1000);
    q->Start();
    q->AddCommand(std::vector<uint8_t>{1}, false, false, false);
    ASSERT_TRUE(log.WaitCount(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto added = Clock::now();
    q->AddCommand(std::vector<uint8_t>{2}, false, false, false);
    ASSERT_TRUE(log.WaitCount(2));
    EXPECT_LT(MsBetween(added, log.Items()[1].at), 300);
}

TEST_F(QueueFixture, EveryEntryAddedWhileTheThreadFallsAsleepIsSeen)
{
    // Each entry is added right after the previous one was handled, while
    // the queue thread is on its way back to sleep: a lost wake-up would
    // leave an entry in the list with the thread asleep for good.
    Make(0, 1000);
    q->Start();
    constexpr int kRounds = 300;
    for (int i = 0; i < kRounds; ++i) {
        if (i % 2 == 0)
            q->AddCommand(std::vector<uint8_t>{static_cast<uint8_t>(i)}, false, false, false);
        else
            q->AddSystemCommand(i);
        ASSERT_TRUE(log.WaitCount(static_cast<size_t>(i) + 1, 5000)) << "entry " << i << " was not taken";
    }
}

TEST_F(QueueFixture, ChangesWhileACommandWaitsAreSeenBeforeItsTimeout)
{
    // A long time-out is the only deadline of a waiting command; an entry put
    // in front and a shorter time-out must not wait for it.
    Make(5, 60000);
    q->AddCommand(std::vector<uint8_t>{1}, true, false, false);
    q->Start();
    ASSERT_TRUE(log.WaitCount(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q->AddCommand(std::vector<uint8_t>{2}, true, true, false);
    ASSERT_TRUE(log.WaitCount(2, 3000)) << "the entry in front was not sent";
    q->AddResponse(std::vector<uint8_t>{0x82}.data(), 1);
    // The displaced command is the head again and goes out once more.
    ASSERT_TRUE(log.WaitCount(4, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q->SetTimeout(100);
    ASSERT_TRUE(log.WaitCount(5, 3000)) << "the shorter time-out was not applied";
    EXPECT_EQ(log.Trace(), "c1 c2 r130 c1 t1 ");
}

TEST(Queue, TerminateWhileIdleIsQuick)
{
    for (int delay : {0, 100, 60000}) {
        TConsecutiveQueue q;
        q.SetDelay(delay);
        if (delay == 60000) // asleep in the pause after a command
            q.AddCommand(std::vector<uint8_t>{1}, false, false, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = Clock::now();
        q.Terminate();
        q.WaitFor();
        EXPECT_LT(MsBetween(start, Clock::now()), 1000) << "delay " << delay;
    }
}
