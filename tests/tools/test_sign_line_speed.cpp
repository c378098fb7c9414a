// The virtual sign's line speed (--line-speed): the real program, driven by
// the project's serial driver, answers only at its speed, drops what arrives
// at any other, and logs the speed it sees under --verbose.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "CPDrv.h"
#include "LED_Commands.h"
#include "PALED.h"
#include "SignProcess.h"
#include "ToolRun.h"

using namespace lumeno;
namespace fs = std::filesystem;

namespace {

// How long "no answer" is watched for; an answer comes within milliseconds.
constexpr uint32_t kQuietMs = 300;
constexpr uint32_t kAnswerMs = 3000;

using testsupport::ReadText;

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

// A sign with `args` in a scratch folder and the driver opened on it.
class SignLineSpeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lumeno-sign-speed-XXXXXX";
        Dir = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        Port.Disconnect();
        Sign.Stop();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    void Start(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--frame-log", (Dir / "frames.log").string()});
        ASSERT_TRUE(Sign.Start(LUMENO_SIGN_BIN, args, Dir.string(), (Dir / "stderr").string()));
        Port.SetPortName(Sign.Path());
        Port.SetHwFlow(hfNONE);
        ASSERT_TRUE(Port.Connect()) << Port.LastError();
    }

    // Sends `bytes` at `rate`.
    void SendAt(TBaudRate rate, const std::vector<uint8_t> &bytes)
    {
        Port.SetBaudRate(rate);
        ASSERT_EQ(Port.SendData(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    }

    // A read-firmware request at `rate`; the answer's bytes (none when the
    // sign keeps quiet for kQuietMs).
    std::vector<uint8_t> AskAt(TBaudRate rate, bool expectAnswer)
    {
        SendAt(rate, Request());
        Port.SetInputTimeout(expectAnswer ? kAnswerMs : kQuietMs);
        std::vector<uint8_t> answer(8 + 13);
        answer.resize(Port.ReadData(answer.data(), static_cast<uint32_t>(answer.size())));
        return answer;
    }

    static std::vector<uint8_t> Request()
    {
        TpaLED codec;
        return codec.FormatCommand(MakeCommandBody(cmdReadFW, nullptr, 0));
    }

    size_t FramesLogged() const { return Lines(ReadText(Dir / "frames.log")).size(); }
    std::string Stderr() const { return ReadText(Dir / "stderr"); }

    fs::path Dir;
    testsupport::TSignProcess Sign;
    TCommPortDriver Port;
};

} // namespace

TEST_F(SignLineSpeed, AnswersOnlyAtItsSpeed)
{
    struct Try {
        TBaudRate Rate;
        bool Answers;
    };
    struct Case {
        std::vector<std::string> Args;
        std::vector<Try> Tries;
    } cases[] = {
        {{"--line-speed", "19200"}, {{br57600, false}, {br19200, true}, {br115200, false}, {br19200, true}}},
        // A free rate, set through termios2 by the driver.
        {{"--line-speed", "14400"}, {{br9600, false}, {br14400, true}, {br128000, false}}},
        // Without the option every speed is understood.
        {{}, {{br300, true}, {br256000, true}, {br14400, true}}},
    };
    for (const Case &c : cases) {
        Start(c.Args);
        size_t answered = 0;
        for (const Try &t : c.Tries) {
            const std::vector<uint8_t> answer = AskAt(t.Rate, t.Answers);
            const std::string where = "rate " + std::to_string(BaudRateToValue(t.Rate)) +
                                      (c.Args.empty() ? " (any speed)" : " (sign at " + c.Args[1] + ")");
            if (t.Answers) {
                ASSERT_EQ(answer.size(), 21u) << where;
                EXPECT_EQ(answer[3], 0x8C) << where;
                ++answered;
            } else {
                EXPECT_TRUE(answer.empty()) << where;
            }
        }
        // Only the frames heard at the right speed reached the decoder.
        EXPECT_EQ(FramesLogged(), answered);
        Port.Disconnect();
        Sign.Stop();
        fs::remove(Dir / "frames.log");
    }
}

TEST_F(SignLineSpeed, BytesAtAnotherSpeedAreDroppedNotKept)
{
    Start({"--line-speed", "19200"});
    const std::vector<uint8_t> request = Request();
    // The first half of a frame at the wrong speed, the rest at the right
    // one: had the first half been kept, the two would make a whole frame.
    SendAt(br57600, std::vector<uint8_t>(request.begin(), request.begin() + 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendAt(br19200, std::vector<uint8_t>(request.begin() + 4, request.end()));
    Port.SetInputTimeout(kQuietMs);
    uint8_t buf[64];
    EXPECT_EQ(Port.ReadData(buf, sizeof buf), 0u);
    EXPECT_EQ(FramesLogged(), 0u);
    // A whole frame at the right speed is answered.
    EXPECT_EQ(AskAt(br19200, true).size(), 21u);
    EXPECT_EQ(FramesLogged(), 1u);
}

TEST_F(SignLineSpeed, VerboseLogsEachChangeOfSpeed)
{
    Start({"--line-speed", "19200", "--verbose"});
    AskAt(br57600, false);
    AskAt(br57600, false);
    AskAt(br19200, true);
    AskAt(br14400, false);
    std::vector<std::string> speeds;
    for (const std::string &line : Lines(Stderr()))
        if (line.find("line speed") != std::string::npos)
            speeds.push_back(line);
    const std::vector<std::string> expected = {
        "lumeno-sign: line speed 57600 bit/s",
        "lumeno-sign: line speed 19200 bit/s",
        "lumeno-sign: line speed 14400 bit/s",
    };
    EXPECT_EQ(speeds, expected) << Stderr();
}

TEST_F(SignLineSpeed, RefusesABadSpeed)
{
    for (const char *bad : {"0", "-5", "fast", "4000001"}) {
        testsupport::TSignProcess p;
        EXPECT_FALSE(p.Start(LUMENO_SIGN_BIN, {"--line-speed", bad}, Dir.string(), (Dir / "bad").string(), 3000))
            << bad;
        EXPECT_EQ(p.WaitExit(3000), 2) << bad;
        EXPECT_NE(ReadText(Dir / "bad").find("--line-speed"), std::string::npos) << bad;
    }
}
