// Serial driver against a real pseudo-terminal.
#include "CPDrv.h"
#include "PtyPeer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <termios.h>

using namespace lumeno;
using linktest::Bytes;
using linktest::PtyPeer;

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets a fresh pseudo-terminal pair and a driver aimed at its slave side. Members are
// destroyed in reverse order, so the driver closes its port before the peer goes.
struct DriverOnPty : ::testing::Test {
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against a pty that could
        // not be created.
        ASSERT_TRUE(peer.Ok());
        drv.SetPortName(peer.SlavePath());
    }
    PtyPeer peer;
    TCommPortDriver drv;
};

} // namespace

TEST(Driver, ClosedPortReportsAndTouchesNothing)
{
    TCommPortDriver drv;
    EXPECT_FALSE(drv.Connected());
    // With no port open, both counts read 65535 rather than 0. Reads and writes return 0, and
    // ReadAvailable returns -1, the same value it gives for a lost line.
    EXPECT_EQ(drv.CountRX(), 65535);
    EXPECT_EQ(drv.OutFreeSpace(), 65535);
    uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(drv.ReadData(buf, sizeof buf), 0u);
    // The first byte is still 1, which shows the failed read left the caller's buffer untouched.
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(drv.SendDataEx(buf, sizeof buf, 100), 0u);
    EXPECT_FALSE(drv.FlushBuffers(true, true));
    EXPECT_EQ(drv.ReadAvailable(buf, 4), -1);
}

TEST(Driver, DefaultsAndDevicePath)
{
    TCommPortDriver drv;
    EXPECT_EQ(drv.PortName(), "/dev/ttyS1");
    EXPECT_EQ(drv.BaudRate(), br9600);
    EXPECT_EQ(drv.BaudRateValue(), 9600u);
    EXPECT_EQ(drv.HwFlow(), hfNONERTSON);
    EXPECT_EQ(drv.InputTimeout(), 200u);
    EXPECT_EQ(drv.OutputTimeout(), 500);
    drv.SetPortName("ttyUSB0");
    EXPECT_EQ(drv.PortName(), "ttyUSB0");
    // Bare names get the /dev/ prefix and absolute paths pass through unchanged, which is why pty
    // slave paths work as port names.
    EXPECT_EQ(TCommPortDriver::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(TCommPortDriver::DevicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(TCommPortDriver::DevicePath(""), "");
}

TEST(Driver, BaudRateAndValueRules)
{
    const struct {
        TBaudRate rate;
        uint32_t value;
    } table[] = {{br110, 110},     {br9600, 9600},     {br14400, 14400},   {br56000, 56000},
                 {br57600, 57600}, {br115200, 115200}, {br128000, 128000}, {br256000, 256000}};
    TCommPortDriver drv;
    // Each fixed enum value must map to its numeric rate and read back as the same enum.
    for (const auto &row : table) {
        drv.SetBaudRate(row.rate);
        EXPECT_EQ(drv.BaudRateValue(), row.value) << int(row.rate);
        EXPECT_EQ(drv.BaudRate(), row.rate);
    }
    // A rate with no enum entry switches the driver to brCustom. Setting brCustom again later
    // keeps the stored 250000.
    drv.SetBaudRateValue(250000);
    EXPECT_EQ(drv.BaudRate(), brCustom);
    EXPECT_EQ(drv.BaudRateValue(), 250000u);
    drv.SetBaudRate(brCustom); // keeps the value
    EXPECT_EQ(drv.BaudRateValue(), 250000u);
}

TEST(Driver, MissingAndBusyPortsFailWithReason)
{
    TCommPortDriver drv;
    drv.SetPortName("/dev/lumeno-no-such-port");
    EXPECT_FALSE(drv.Connect());
    EXPECT_EQ(drv.LastError(), ENOENT);
    // ProbePort reports the same errno that Connect would, without leaving the port open.
    EXPECT_EQ(TCommPortDriver::ProbePort("/dev/lumeno-no-such-port"), ENOENT);

    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    TCommPortDriver a;
    TCommPortDriver b;
    a.SetPortName(peer.SlavePath());
    b.SetPortName(peer.SlavePath());
    ASSERT_TRUE(a.Connect());
    // The second driver is refused with EBUSY only while the first holds the slave. After
    // Disconnect, ProbePort returns 0 and b can connect, so the probe itself must release the
    // port.
    EXPECT_FALSE(b.Connect());
    EXPECT_EQ(b.LastError(), EBUSY);
    EXPECT_EQ(TCommPortDriver::ProbePort(peer.SlavePath()), EBUSY);
    a.Disconnect();
    EXPECT_EQ(TCommPortDriver::ProbePort(peer.SlavePath()), 0);
    EXPECT_TRUE(b.Connect());
}

TEST(Driver, NotATerminalIsRefused)
{
    char path[] = "/tmp/lumeno-drv-XXXXXX";
    // mkstemp creates an ordinary file: opening it works, but it is not a terminal, so Connect
    // must fail with ENOTTY and stay closed.
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    TCommPortDriver drv;
    drv.SetPortName(path);
    EXPECT_FALSE(drv.Connect());
    EXPECT_FALSE(drv.Connected());
    EXPECT_EQ(drv.LastError(), ENOTTY);
    ::unlink(path);
}

TEST_F(DriverOnPty, ConnectTwiceAndPortNameWhileOpen)
{
    ASSERT_TRUE(drv.Connect());
    const int fd = drv.Handle();
    // A second Connect on an open port succeeds and keeps the same descriptor instead of
    // reopening.
    EXPECT_TRUE(drv.Connect());
    EXPECT_EQ(drv.Handle(), fd);
    // SetPortName is ignored while the port is open and takes effect only after Disconnect.
    drv.SetPortName("/dev/other");
    EXPECT_EQ(drv.PortName(), peer.SlavePath());
    drv.Disconnect();
    EXPECT_FALSE(drv.Connected());
    drv.SetPortName("/dev/other");
    EXPECT_EQ(drv.PortName(), "/dev/other");
}

TEST_F(DriverOnPty, LineSettingsReachTheTerminal)
{
    // A pty forces 8 data bits and clears PARENB itself, so only the bits it
    // keeps are checked here: stop bits, the parity kind, flow control, raw mode.
    const struct {
        TParity parity;
        TStopBits stop;
        THwFlowControl hw;
        TSwFlowControl sw;
        // Every bit in cflagSet must be on and every bit in cflagClear must be off. In the rows,
        // ptMARK gives PARODD|CMSPAR, ptSPACE gives CMSPAR alone, and sb1HALFBITS is expected to
        // set CSTOPB.
        tcflag_t cflagSet;
        tcflag_t cflagClear;
    } table[] = {
        {ptNONE, sb1BITS, hfNONE, sfNONE, 0, PARODD | CMSPAR | CSTOPB | CRTSCTS},
        {ptEVEN, sb2BITS, hfNONE, sfNONE, CSTOPB, PARODD | CMSPAR},
        {ptODD, sb1HALFBITS, hfRTSCTS, sfNONE, PARODD | CSTOPB | CRTSCTS, CMSPAR},
        {ptMARK, sb1BITS, hfNONERTSON, sfXONXOFF, PARODD | CMSPAR, CSTOPB | CRTSCTS},
        {ptSPACE, sb1BITS, hfNONE, sfNONE, CMSPAR, PARODD},
    };
    for (const auto &row : table) {
        drv.SetParity(row.parity);
        drv.SetStopBits(row.stop);
        drv.SetHwFlow(row.hw);
        drv.SetSwFlow(row.sw);
        // The settings are changed while closed and applied by Connect. The Disconnect at the end
        // of each pass lets the next row start from a closed port.
        ASSERT_TRUE(drv.Connect());
        termios t{};
        ASSERT_EQ(::tcgetattr(peer.SlaveFd(), &t), 0);
        EXPECT_EQ(t.c_cflag & row.cflagSet, row.cflagSet) << int(row.parity);
        EXPECT_EQ(t.c_cflag & row.cflagClear, 0u) << int(row.parity);
        // Whatever the row, the line must be local, have its receiver enabled, and be in raw
        // (non-canonical, no echo) mode.
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
        // XON/XOFF input and output flags are on only for sfXONXOFF. In that case the start and
        // stop characters must be 0x11 and 0x13.
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) != 0, row.sw == sfXONXOFF);
        if (row.sw == sfXONXOFF) {
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
            EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        }
        drv.Disconnect();
    }
}

TEST_F(DriverOnPty, SpeedsWithAndWithoutTermiosConstant)
{
    // 57600 has a constant; 250000 and 14400 go through the free-rate call.
    drv.SetBaudRate(br57600);
    ASSERT_TRUE(drv.Connect());
    termios t{};
    ASSERT_EQ(::tcgetattr(peer.SlaveFd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B57600));
    drv.Disconnect();

    for (uint32_t rate : {250000u, 14400u}) {
        drv.SetBaudRateValue(rate);
        if (!drv.Connect()) {
            // A driver may refuse a free rate; it must say so and stay closed.
            EXPECT_NE(drv.LastError(), 0);
            EXPECT_FALSE(drv.Connected());
            continue;
        }
        ASSERT_EQ(::tcgetattr(peer.SlaveFd(), &t), 0);
        EXPECT_EQ(t.c_cflag & 0010017, 0010000u) << rate; // BOTHER
        // Changing the rate of an open port applies at once.
        drv.SetBaudRate(br9600);
        ASSERT_EQ(::tcgetattr(peer.SlaveFd(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
        drv.Disconnect();
    }
}

TEST_F(DriverOnPty, ReadDataStopsAfterIdleTime)
{
    ASSERT_TRUE(drv.Connect());
    peer.Write({1, 2, 3, 4});
    uint8_t buf[10] = {};
    const auto start = Clock::now();
    // The buffer has room for 10 bytes but only 4 come. ReadData returns once the 200 ms input
    // time-out passes with no further byte, and the 190 ms bound leaves a little clock slack.
    EXPECT_EQ(drv.ReadData(buf, sizeof buf), 4u);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 190);  // waited for the idle time after the last byte
    EXPECT_LT(ms, 5000); // and then gave up
    EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(DriverOnPty, CountAndReadWhatArrived)
{
    ASSERT_TRUE(drv.Connect());
    EXPECT_EQ(drv.CountRX(), 0);
    uint8_t buf[16];
    // An idle open port gives 0 from ReadAvailable and leaves LineFailed false. Compare the -1
    // from a closed or lost port.
    EXPECT_EQ(drv.ReadAvailable(buf, sizeof buf), 0) << "nothing waiting is not a lost line";
    EXPECT_FALSE(drv.LineFailed());
    peer.Write({9, 8, 7});
    // Bytes cross the pty asynchronously, so the count is polled for up to about 1 s (500 × 2 ms).
    for (int i = 0; i < 500 && drv.CountRX() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(drv.CountRX(), 3);
    EXPECT_EQ(drv.ReadData(buf, 3), 3u);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{9, 8, 7}));
    EXPECT_GT(drv.OutFreeSpace(), 0);
    // Free output space on an open pty must be positive and at most 2048.
    EXPECT_LE(drv.OutFreeSpace(), 2048);
}

TEST_F(DriverOnPty, SendDataExWritesEverythingInPieces)
{
    ASSERT_TRUE(drv.Connect());
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes got;
    // The master is drained on another thread. Without it the pty buffer would fill and SendDataEx
    // would stop at its 500 ms time-out.
    std::thread reader([&] { got = peer.ReadExact(data.size(), 10000); });
    EXPECT_EQ(drv.SendDataEx(data.data(), static_cast<uint32_t>(data.size()), 500), 3000u);
    reader.join();
    EXPECT_EQ(got, data);
}

TEST_F(DriverOnPty, SendDataExGivesUpWhenTheLineDoesNotDrain)
{
    ASSERT_TRUE(drv.Connect());
    // Nobody reads the master: the terminal's buffer fills and the write stops
    // after its time-out with what it managed.
    Bytes data(1 << 20, 0x55);
    const auto start = Clock::now();
    const uint32_t sent = drv.SendDataEx(data.data(), static_cast<uint32_t>(data.size()), 100);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(sent, data.size());
    EXPECT_LT(ms, 10000);
}

TEST_F(DriverOnPty, RemovedPortIsALostLine)
{
    ASSERT_TRUE(drv.Connect());
    // Closing the master makes the slave's reads fail. The loop retries up to 100 × 5 ms until
    // ReadAvailable stops returning 0.
    peer.CloseMaster();
    uint8_t buf[8];
    int32_t r = 0;
    for (int i = 0; i < 100 && r == 0; ++i) {
        r = drv.ReadAvailable(buf, sizeof buf);
        if (r == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(drv.LineFailed());
    // Once the line has failed, SendDataEx writes nothing. Disconnect is still needed afterwards
    // to close the driver.
    EXPECT_EQ(drv.SendDataEx(buf, 4, 100), 0u);
    drv.Disconnect();
    EXPECT_FALSE(drv.Connected());
}
