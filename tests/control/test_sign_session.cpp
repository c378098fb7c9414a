// The sign session against the virtual sign over its pseudo-terminal: queued
// operations run in order with their own results, a lost line fails only the
// operation it hit and the next one opens the port again, Close() lets other
// programs have the port, and the kinds of failure as real outcomes give them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ProcessCounts.h"
#include "QtWait.h"
#include "SignProcess.h"
#include "SignSession.h"

using namespace lumeno;

namespace {

using testsupport::DescriptorsOfThisProcess;
using testsupport::ThreadsOfThisProcess;
using testsupport::WaitUntil;

// The port held as another program holds it: opened and locked for itself.
class TPortHolder {
public:
    explicit TPortHolder(const std::string &path)
    {
        FFd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        Held = FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
    }
    ~TPortHolder()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TPortHolder(const TPortHolder &) = delete;
    TPortHolder &operator=(const TPortHolder &) = delete;
    bool Held = false;

private:
    int FFd = -1;
};

// A text change that needs no read first: text item 3 becomes `text`.
TDVCommandList TextChange(const QString &text)
{
    THWDataValidator before, after;
    after.AssignValues(before);
    after.SetText(2, text);
    TDVCommandList list;
    before.isDifferent(&after, &list);
    return list;
}

class SignSession : public ::testing::Test {
protected:
    // Starts a virtual sign with the sample configuration and points Port()
    // at its terminal.
    void StartSign(const std::vector<std::string> &faults = {}) { StartSign(FSign, faults); }
    void StartSign(testsupport::TSignProcess &sign, const std::vector<std::string> &faults)
    {
        std::vector<std::string> args = {"--sample"};
        args.insert(args.end(), faults.begin(), faults.end());
        ASSERT_TRUE(sign.Start(LUMENO_SIGN_BIN, args, FDir.path().toStdString(), "/dev/null"));
        PointPortAt(sign.Path());
    }
    // The port the sessions use: a link of the test's own, so that it can
    // lead to another sign (or nowhere) from one moment to the next.
    std::string Port() const { return FDir.filePath(QStringLiteral("port")).toStdString(); }
    void PointPortAt(const std::string &target)
    {
        const std::string next = Port() + ".next";
        ::unlink(next.c_str());
        ASSERT_EQ(::symlink(target.c_str(), next.c_str()), 0);
        ASSERT_EQ(::rename(next.c_str(), Port().c_str()), 0);
    }
    void TearDown() override
    {
        FSign.Stop();
        FSpare.Stop();
    }

    QTemporaryDir FDir;
    testsupport::TSignProcess FSign;
    testsupport::TSignProcess FSpare;
};

TEST_F(SignSession, QueuedOperationsRunInOrderEachWithItsOwnResult)
{
    StartSign();
    TSignSession s;
    std::tm when{};
    when.tm_year = 2031 - 1900;
    when.tm_mon = 4;
    when.tm_mday = 6;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    struct TSeen {
        std::string Step;
        bool Ok;
        int Id;
        TSignOpKind Kind;
        QString Text3;
        TLED_Clock Clock;
    };
    std::vector<TSeen> seen;
    const auto note = [&](const char *step) {
        return [&, step](bool ok) {
            seen.push_back({step, ok, s.Result().Id, s.Result().Kind, s.Model().Text(2), s.Model().Clock});
        };
    };
    // Everything queued at once, before any of it has run.
    s.ConnectAsync(Port(), br57600, 2000, note("connect"));
    s.FullReadAsync(note("read"));
    s.WriteAsync(TextChange(QStringLiteral("queued")), note("write"));
    s.RunAsync(StepsOf(SetClockPlan(when)), TSignOpKind::Clock, "Setting clock", note("set clock"));
    s.FullReadAsync(note("read again"));
    s.RunAsync(StepsOf(ReadClockPlan()), TSignOpKind::Clock, "Reading clock", note("read clock"));
    EXPECT_EQ(s.Pending(), 6u);
    EXPECT_TRUE(seen.empty()) << "no callback runs inside the queuing call";
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 6; }));

    const std::vector<std::string> order = {"connect", "read", "write", "set clock", "read again", "read clock"};
    const TSignOpKind kinds[] = {TSignOpKind::Read, TSignOpKind::Write, TSignOpKind::Clock, TSignOpKind::Read,
                                 TSignOpKind::Clock};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].Step);
        EXPECT_EQ(seen[i].Step, order[i]);
        EXPECT_TRUE(seen[i].Ok);
        if (i == 0)
            continue;
        EXPECT_EQ(seen[i].Kind, kinds[i - 1]);
        for (size_t j = 1; j < i; ++j)
            EXPECT_NE(seen[i].Id, seen[j].Id) << "each callback sees its own result";
    }
    // The first read saw the sample, the read queued behind the write the
    // written text, and the clock read the clock just set.
    EXPECT_NE(seen[1].Text3, QStringLiteral("queued"));
    EXPECT_EQ(seen[4].Text3, QStringLiteral("queued"));
    const TLED_Clock &c = seen[5].Clock;
    EXPECT_EQ(c.Year, 31);
    EXPECT_EQ(c.Month, 5);
    EXPECT_EQ(c.Day, 6);
    EXPECT_EQ(c.Hour, 7);
    EXPECT_EQ(c.Min, 8);
    EXPECT_EQ(s.Pending(), 0u);
}

TEST_F(SignSession, LostLineFailsItsOperationAndTheNextOpensThePortAgain)
{
    // A sign that hangs up in the middle of the read, and a healthy one the
    // port leads to from then on.
    StartSign(FSpare, {});
    const std::string spare = FSpare.Path();
    StartSign({"--hangup-after", "3"});
    TSignSession s;
    ASSERT_TRUE(s.Connect(Port(), br57600, 2000)) << s.Error();
    // The next operation is queued from the callback of the one that lost
    // the line, before the old connection has necessarily closed its port.
    std::vector<TSignResult> results;
    s.FullReadAsync([&](bool) {
        results.push_back(s.Result());
        EXPECT_FALSE(s.IsOpen());
        PointPortAt(spare);
        s.FullReadAsync([&](bool) { results.push_back(s.Result()); });
    });
    ASSERT_TRUE(WaitUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0].Failure(), TSignFailure::LineLost) << results[0].FailureText();
    EXPECT_EQ(results[1].Failure(), TSignFailure::None) << results[1].FailureText();
    EXPECT_TRUE(s.IsOpen());

    // Nobody on the port: the next operation tries to open it and fails as a
    // lost line with the reason of the open; once a sign answers there again,
    // the one after succeeds, without a Connect of its own.
    s.Close();
    PointPortAt(FDir.filePath(QStringLiteral("nothing")).toStdString());
    EXPECT_FALSE(s.Run(StepsOf(ReadClockPlan()), TSignOpKind::Clock, "Reading clock"));
    EXPECT_EQ(s.Result().Failure(), TSignFailure::LineLost);
    ASSERT_FALSE(s.Result().Failures.empty());
    EXPECT_NE(s.Result().Failures.front().find("cannot open " + Port()), std::string::npos)
        << s.Result().Failures.front();
    PointPortAt(spare);
    EXPECT_TRUE(s.FullRead()) << s.FailureText();
    EXPECT_FALSE(s.Firmware().isEmpty());
}

TEST_F(SignSession, ThePortIsSharedOnlyWhenLetGo)
{
    StartSign();
    TSignSession s;
    {
        // Another program holds the port: the open is refused as busy.
        TPortHolder other(Port());
        ASSERT_TRUE(other.Held);
        EXPECT_FALSE(s.Connect(Port(), br57600, 2000));
        EXPECT_EQ(s.OpenError(), EBUSY) << s.Error();
        EXPECT_FALSE(s.IsOpen());
    }
    ASSERT_TRUE(s.Connect(Port(), br57600, 2000)) << s.Error();
    EXPECT_EQ(s.OpenError(), 0);
    {
        // While the session has the port, nobody else gets it.
        TPortHolder other(Port());
        EXPECT_FALSE(other.Held);
    }
    s.Close();
    EXPECT_FALSE(s.IsOpen());
    {
        TPortHolder other(Port());
        EXPECT_TRUE(other.Held) << "Close() let go of the port";
    }
    // The next operation opens the port again by itself.
    EXPECT_TRUE(s.Run(StepsOf(ReadClockPlan()), TSignOpKind::Clock, "Reading clock")) << s.FailureText();
    EXPECT_TRUE(s.IsOpen());
}

TEST_F(SignSession, FailureKindsOfRealOutcomes)
{
    const struct {
        const char *what;
        std::vector<std::string> faults;
        bool write; // a text write; else the complete read
        TSignFailure kind;
    } cases[] = {
        {"healthy read", {}, false, TSignFailure::None},
        {"refused write", {"--error-rate", "1"}, true, TSignFailure::Refused},
        {"silent line", {"--drop-rate", "1"}, false, TSignFailure::SilentLine},
        {"a value that never arrives", {"--short-graphic", "2"}, false, TSignFailure::NoAnswer},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartSign(c.faults);
        TSignSession s;
        ASSERT_TRUE(s.Connect(Port(), br57600, 500)) << s.Error();
        const bool ok = c.write ? s.Write(TextChange(QStringLiteral("refused"))) : s.FullRead();
        EXPECT_EQ(ok, c.kind == TSignFailure::None);
        EXPECT_EQ(s.Result().Failure(), c.kind) << FailureName(s.Result().Failure()) << ": " << s.FailureText();
        FSign.Stop();
    }
}

} // namespace


TEST_F(SignSession, AnIdleSessionHoldsNoThreadAndNoDescriptor)
{
    StartSign();
    {
        // Threads that tools start once (a sanitizer's own) come first.
        TSignSession warm;
        ASSERT_TRUE(warm.Connect(Port(), br57600, 2000)) << warm.Error();
    }
    const int threads = ThreadsOfThisProcess(), fds = DescriptorsOfThisProcess();
    TSignSession s;
    s.SetLine(Port(), br57600, 2000);
    EXPECT_EQ(ThreadsOfThisProcess(), threads) << "a session that has not worked yet";
    EXPECT_EQ(DescriptorsOfThisProcess(), fds);

    // While it works, it has its connection; Close() gives everything back.
    EXPECT_TRUE(s.Run(StepsOf(ReadClockPlan()), TSignOpKind::Clock, "Reading clock")) << s.FailureText();
    EXPECT_GT(ThreadsOfThisProcess(), threads);
    s.Close();
    EXPECT_EQ(s.Controller(), nullptr);
    EXPECT_EQ(ThreadsOfThisProcess(), threads);
    EXPECT_EQ(DescriptorsOfThisProcess(), fds);

    // A port that cannot be opened leaves nothing behind either, once the
    // failure has been handled.
    PointPortAt(FDir.filePath(QStringLiteral("nowhere")).toStdString());
    EXPECT_FALSE(s.Run(StepsOf(ReadClockPlan()), TSignOpKind::Clock, "Reading clock"));
    EXPECT_TRUE(WaitUntil([&] { return ThreadsOfThisProcess() == threads && DescriptorsOfThisProcess() == fds; }));

    // And the next operation works again.
    PointPortAt(FSign.Path());
    EXPECT_TRUE(s.Run(StepsOf(ReadClockPlan()), TSignOpKind::Clock, "Reading clock")) << s.FailureText();
}
