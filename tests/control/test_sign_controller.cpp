// The sign controller against the virtual sign: how operations end, what
// their failures name, and that several queued operations keep their own
// results.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include "QtWait.h"
#include "COMConn.h"
#include "SignController.h"
#include "SignProcess.h"

using namespace lumeno;

namespace {

using testsupport::WaitUntil;

// The fixture starts the virtual sign with "--sample" plus the test's own flags in a temporary
// directory. It connects to the sign's port and collects every Finished result, in the order they
// arrive, into Results.
class SignController : public ::testing::Test {
protected:
    // The sign process starts first so that its port path exists. The controller is listening and
    // both signal handlers are connected before Connect, so the connected status is not missed.
    // timeoutMs sets the queue's time-out.
    void Start(const std::vector<std::string> &signArgs, int timeoutMs = 2000)
    {
        std::vector<std::string> args = {"--sample"};
        args.insert(args.end(), signArgs.begin(), signArgs.end());
        ASSERT_TRUE(FSign.Start(LUMENO_SIGN_BIN, args, FDir.path().toStdString(), "/dev/null"));
        FConn.SetConnectAttempts(0);
        FConn.Queue().SetDelay(5);
        FConn.Queue().SetTimeout(timeoutMs);
        FConn.SetPort(FSign.Path());
        FConn.SetBaudrate(br57600);
        FController = std::make_unique<TSignController>(&FConn, &FModel);
        FController->SetPortName(FSign.Path());
        FController->Listen();
        QObject::connect(FController.get(), &TSignController::Finished,
                         [this](const TSignResult &r) { Results.push_back(r); });
        QObject::connect(FController.get(), &TSignController::Status, [this](int s, int32_t) {
            if (s == stConnected)
                Connected = true;
        });
        ASSERT_TRUE(FConn.Connect());
        ASSERT_TRUE(WaitUntil([this] { return Connected; }));
    }
    // The controller goes first, then the connection thread is stopped and joined, and only then
    // is the sign process stopped.
    void TearDown() override
    {
        FController.reset();
        FConn.Terminate();
        FConn.WaitFor();
        FSign.Stop();
    }
    // Returns null until Finished has been emitted for that id.
    const TSignResult *ResultOf(int id) const
    {
        for (const TSignResult &r : Results)
            if (r.Id == id)
                return &r;
        return nullptr;
    }

    QTemporaryDir FDir;
    testsupport::TSignProcess FSign;
    TCOMConn FConn;
    THWDataValidator FModel;
    std::unique_ptr<TSignController> FController;
    std::vector<TSignResult> Results;
    bool Connected = false;
};

TEST_F(SignController, QueuedOperationsEndInOrderWithTheirOwnResults)
{
    Start({});
    const int read = FController->Read();
    const int clock = FController->ReadClock();
    THWDataValidator edited;
    // The first read has to finish before copying, so that FModel holds the sign's values and the
    // difference list contains only the text change.
    ASSERT_TRUE(WaitUntil([&] { return ResultOf(read) != nullptr; }));
    edited.AssignValues(FModel);
    edited.SetText(4, QStringLiteral("queued"));
    TDVCommandList list;
    ASSERT_TRUE(FModel.isDifferent(&edited, &list));
    const int write = FController->Write(list);
    const int again = FController->Read();
    // The second read is queued behind the write, so it counts as pending after it.
    EXPECT_TRUE(FController->ReadPendingAfter(write));
    ASSERT_TRUE(WaitUntil([&] { return ResultOf(again) != nullptr; }));

    ASSERT_EQ(Results.size(), 4u);
    const std::vector<int> order = {Results[0].Id, Results[1].Id, Results[2].Id, Results[3].Id};
    EXPECT_EQ(order, (std::vector<int>{read, clock, write, again}));
    for (const TSignResult &r : Results)
        EXPECT_TRUE(r.Ok()) << r.Label << ": " << r.FailureText();
    EXPECT_EQ(Results[0].Kind, TSignOpKind::Read);
    EXPECT_EQ(Results[1].Kind, TSignOpKind::Clock);
    EXPECT_EQ(Results[2].Kind, TSignOpKind::Write);
    // The second read brings the written text back from the sign into FModel.
    EXPECT_EQ(FModel.Text(4), QStringLiteral("queued"));
    EXPECT_FALSE(FController->Busy());
    EXPECT_FALSE(FController->Firmware().isEmpty());
}

TEST_F(SignController, FailuresNameTheirStepsAndCountEachCommandOnce)
{
    // Every write refused: each refusal names its step by the tag it carries.
    Start({"--error-rate", "1"});
    const int read = FController->Read();
    ASSERT_TRUE(WaitUntil([&] { return ResultOf(read) != nullptr; }));
    ASSERT_TRUE(ResultOf(read)->Complete());
    THWDataValidator edited;
    edited.AssignValues(FModel);
    edited.SetText(2, QStringLiteral("never"));
    edited.SetGraphicPicture(1, QImage());
    // Flipping the low bit guarantees that the display mode differs, which adds a settings write.
    edited.DisplayMode = static_cast<uint8_t>(FModel.DisplayMode ^ 1);
    TDVCommandList list;
    ASSERT_TRUE(FModel.isDifferent(&edited, &list));
    const int write = FController->Write(list);
    ASSERT_TRUE(WaitUntil([&] { return ResultOf(write) != nullptr; }));
    const TSignResult &r = *ResultOf(write);
    EXPECT_FALSE(r.Complete());
    ASSERT_GE(r.Failures.size(), 2u);
    EXPECT_EQ(r.Failures[0], "the sign refused write settings (status 6)");
    // Text index 2 is named 3 in the message, and the settings write is refused first.
    EXPECT_EQ(r.Failures[1], "the sign refused write text 3 (status 6)");
    // Each refused command adds one failure and counts as one failed step.
    EXPECT_EQ(r.FailedSteps, static_cast<int>(r.Failures.size()));
}

TEST_F(SignController, SilentLineEndsTheReadAtItsFirstCommand)
{
    // The sign drops every command and each command times out after 200 ms.
    Start({"--drop-rate", "1"}, 200);
    QElapsedTimer t;
    t.start();
    const int read = FController->Read();
    const int clock = FController->ReadClock();
    ASSERT_TRUE(WaitUntil([&] { return ResultOf(clock) != nullptr; }));
    EXPECT_LT(t.elapsed(), 3000) << "one time-out, not seventeen";
    const TSignResult &r = *ResultOf(read);
    EXPECT_TRUE(r.Silent);
    EXPECT_FALSE(r.Complete());
    // The read stops at its first command, read firmware.
    EXPECT_EQ(r.Failures.front(), "no answer to read firmware");
    // What was queued behind the read ends too.
    EXPECT_FALSE(ResultOf(clock)->Complete());
    EXPECT_FALSE(FController->Busy());
    // Silence ends the operations but keeps the line connected.
    EXPECT_EQ(FConn.Connected(), stConnected);
}

TEST_F(SignController, LostLineEndsEveryPendingOperation)
{
    // The virtual sign hangs up after the count given by "--hangup-after".
    Start({"--hangup-after", "3"});
    const int read = FController->Read();
    const int clock = FController->ReadClock();
    ASSERT_TRUE(WaitUntil([&] { return ResultOf(clock) != nullptr; }));
    const TSignResult &r = *ResultOf(read);
    EXPECT_TRUE(r.LineLost);
    ASSERT_FALSE(r.Failures.empty());
    EXPECT_NE(r.Failures.back().find("was lost"), std::string::npos) << r.Failures.back();
    // The message names both the lost line and the step that was waiting for an answer.
    EXPECT_NE(r.Failures.back().find("while waiting for read settings"), std::string::npos) << r.Failures.back();
    EXPECT_TRUE(ResultOf(clock)->LineLost);
}

TEST_F(SignController, NotConnectedEndsAtOnce)
{
    Start({});
    FConn.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return FConn.Connected() != stConnected; }));
    const int read = FController->Read();
    // With the line already down, Finished is emitted before Read returns.
    ASSERT_NE(ResultOf(read), nullptr) << "ended inside Read()";
    EXPECT_TRUE(ResultOf(read)->LineLost);
    EXPECT_FALSE(FController->Busy());
}

} // namespace
