// The project's serial driver against the real lumeno-sign: the port opens
// by the sign's link, talks, closes and opens again.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "CPDrv.h"
#include "LED_Commands.h"
#include "PALED.h"

using namespace lumeno;
namespace fs = std::filesystem;

namespace {

// lumeno-sign started with a --link; stopped with SIGTERM at the end.
class TLinkedSign {
public:
    explicit TLinkedSign(const std::string &link)
    {
        FPid = ::fork();
        if (FPid == 0) {
            ::freopen("/dev/null", "w", stdout);
            ::execl(LUMENO_SIGN_BIN, LUMENO_SIGN_BIN, "--link", link.c_str(), "--sample", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 300 && !fs::is_symlink(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~TLinkedSign()
    {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }

private:
    pid_t FPid = -1;
};

std::vector<uint8_t> Exchange(TCommPortDriver &port, uint8_t code)
{
    TpaLED codec;
    const auto frame = codec.FormatCommand(MakeCommandBody(code, nullptr, 0));
    EXPECT_EQ(port.SendData(frame.data(), static_cast<uint32_t>(frame.size())), frame.size());
    std::vector<uint8_t> answer(8 + LED_SETTINGS_SIZE);
    answer.resize(port.ReadData(answer.data(), static_cast<uint32_t>(answer.size())));
    return answer;
}

} // namespace

TEST(SignWithDriver, PortOpensByLinkTalksClosesAndOpensAgain)
{
    char tmpl[] = "/tmp/lumeno-sign-drv-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    // The sign publishes its link under XDG_RUNTIME_DIR: keep it in the scratch folder.
    const char *oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const std::string link = (dir / "sign").string();
    {
        TLinkedSign sign(link);
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(TCommPortDriver::ProbePort(link), 0);
        for (int round = 0; round < 2; ++round) {
            TCommPortDriver port;
            port.SetPortName(link);
            port.SetBaudRate(br57600);
            port.SetInputTimeout(3000);
            ASSERT_TRUE(port.Connect()) << "round " << round << ", error " << port.LastError();
            // While the tool holds the port, a second program of ours is kept out.
            EXPECT_NE(TCommPortDriver::ProbePort(link), 0);
            const std::vector<uint8_t> answer = Exchange(port, cmdReadSettings);
            ASSERT_EQ(answer.size(), 13u) << "round " << round;
            EXPECT_EQ(answer[3], 0x8A);
            port.Disconnect();
        }
    }
    if (oldRuntime)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(dir, ec);
}
