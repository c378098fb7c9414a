// The sign session against the virtual sign over its pseudo-terminal: queued
// operations run in order with their own results, a lost line fails only the
// operation it hit and the next one opens the port again, Close() lets other
// programs have the port, and the kinds of failure as real outcomes give them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "QtWait.h"
#include "SignProcess.h"
#include "SignSession.h"

using namespace lumeno;

namespace {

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
    // Starts a virtual sign with the sample configuration behind the link
    // Port(), which stays the same for every sign the test starts.
    void StartSign(const std::vector<std::string> &faults = {})
    {
        std::vector<std::string> args = {"--sample", "--link", Port()};
        args.insert(args.end(), faults.begin(), faults.end());
        ASSERT_TRUE(FSign.Start(LUMENO_SIGN_BIN, args, FDir.path().toStdString(), "/dev/null"));
    }
    std::string Port() const { return FDir.filePath(QStringLiteral("sign")).toStdString(); }
    void TearDown() override { FSign.Stop(); }

    QTemporaryDir FDir;
    testsupport::TSignProcess FSign;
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
    // The sign hangs up in the middle of the read and goes away.
    StartSign({"--hangup-after", "3"});
    TSignSession s;
    ASSERT_TRUE(s.Connect(Port(), br57600, 2000)) << s.Error();
    EXPECT_FALSE(s.FullRead());
    EXPECT_EQ(s.Result().Failure(), TSignFailure::LineLost) << s.FailureText();
    EXPECT_FALSE(s.IsOpen());
    ASSERT_EQ(FSign.WaitExit(10000), 0);

    // Nobody on the port: the next operation tries to open it and fails as a
    // lost line with the reason of the open.
    EXPECT_FALSE(s.Run(StepsOf(ReadClockPlan()), TSignOpKind::Clock, "Reading clock"));
    EXPECT_EQ(s.Result().Failure(), TSignFailure::LineLost);
    ASSERT_FALSE(s.Result().Failures.empty());
    EXPECT_NE(s.Result().Failures.front().find("cannot open " + Port()), std::string::npos)
        << s.Result().Failures.front();

    // A sign answers again on the same port: the next operation opens it and
    // succeeds, without a Connect of its own.
    StartSign();
    EXPECT_TRUE(s.FullRead()) << s.FailureText();
    EXPECT_EQ(s.Result().Failure(), TSignFailure::None);
    EXPECT_TRUE(s.IsOpen());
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
