// Port discovery against real pseudo-terminals published the way a running
// virtual sign publishes its link.

#include "COM_API.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

using namespace lumeno;

namespace {

// A pseudo-terminal whose slave side stands for a virtual sign's port.
struct Pty {
    // master stays -1 and slave stays empty when any step fails; SetUp asserts the slave path was
    // found.
    int master = -1;
    QString slave;
    Pty()
    {
        // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty()
    {
        // Closing the master ends the pseudo-terminal, so the slave path behind a link stops
        // working.
        if (master >= 0)
            ::close(master);
    }
};

class PortDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value and whether it was set are kept so TearDown can restore or unset it.
        FHad = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        FOld = qgetenv("XDG_RUNTIME_DIR");
        // Pointing XDG_RUNTIME_DIR at the temporary folder makes the link folder <runtime>/lumeno,
        // the folder VirtualSignLinkFolder must report.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        links = runtime.filePath("lumeno");
        ASSERT_TRUE(QDir().mkpath(links));
        ASSERT_FALSE(pty.slave.isEmpty());
    }
    void TearDown() override
    {
        if (FHad)
            qputenv("XDG_RUNTIME_DIR", FOld);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // The entries after the system's own ports: the virtual signs.
    static QStringList VirtualNames(bool onlyOpenable)
    {
        QStringList names;
        // Entries given as absolute paths are the links in the link folder; bare names belong to
        // the system.
        for (const QString &n : ListSerialPorts(onlyOpenable))
            if (n.startsWith('/'))
                names << n;
        return names;
    }

    QTemporaryDir runtime;
    QString links;
    Pty pty;

private:
    bool FHad = false;
    QByteArray FOld;
};

TEST_F(PortDiscoveryTest, PublishedSignsAreListedAfterTheSystemPortsByLinkPath)
{
    Pty second;
    ASSERT_TRUE(QFile::link(pty.slave, links + "/b-sign"));
    ASSERT_TRUE(QFile::link(second.slave, links + "/a-sign"));
    // A dangling link and a regular file sit beside the two good links; since "stale" and
    // "state.txt" sort after "b-sign", the last two entries show that neither is listed.
    ASSERT_TRUE(QFile::link("/dev/lumeno-no-such-device", links + "/stale")); // sign gone
    QFile plain(links + "/state.txt");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    EXPECT_EQ(VirtualSignLinkFolder(), links);
    const QList<TSerialPortEntry> all = ListSerialPortEntries(false);
    ASSERT_GE(all.size(), 2);
    // Order follows the link name, so a-sign, linked second, comes first.
    EXPECT_EQ(all[all.size() - 2].Name, links + "/a-sign");
    EXPECT_EQ(all[all.size() - 1].Name, links + "/b-sign");
    // The description of a virtual entry names the pty the link points to.
    EXPECT_TRUE(all.back().Description.contains(pty.slave)) << all.back().Description.toStdString();
    EXPECT_EQ(VirtualNames(true), QStringList({links + "/a-sign", links + "/b-sign"}));
}

TEST_F(PortDiscoveryTest, APortLockedByAnotherProgramIsOnlyLeftOutWhenProbing)
{
    ASSERT_TRUE(QFile::link(pty.slave, links + "/sign"));
    const int holder = ::open(pty.slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    // An exclusive, non-blocking flock on the slave stands for another program holding the sign's
    // port.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Unprobed listing still shows the locked link; only a probe drops it.
    EXPECT_EQ(VirtualNames(false), QStringList({links + "/sign"}));
    EXPECT_TRUE(VirtualNames(true).isEmpty());
    EXPECT_FALSE(IsSerialPortOpenable(links + "/sign"));
    ::close(holder);
    // Closing the holder releases the lock, so the same link probes as openable again.
    EXPECT_TRUE(IsSerialPortOpenable(links + "/sign"));
}

TEST_F(PortDiscoveryTest, NoLinkFolderMeansNoVirtualSigns)
{
    ASSERT_TRUE(QDir(links).removeRecursively());
    EXPECT_TRUE(VirtualNames(false).isEmpty());
    EXPECT_TRUE(ListVirtualSignPorts().isEmpty());
}

TEST(PortNames, DevicePathsAndProbesOfMissingPorts)
{
    EXPECT_EQ(SerialPortDevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialPortDevicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_FALSE(IsSerialPortOpenable(""));
    EXPECT_FALSE(IsSerialPortOpenable("ttyLumenoMissing"));
    EXPECT_FALSE(IsSerialPortOpenable("/nonexistent/port"));
}

TEST(PortNames, LinkFolderWithoutRuntimeDirIsPerUserInTmp)
{
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR the folder is per user in /tmp, named after the numeric user id.
    EXPECT_EQ(VirtualSignLinkFolder(), QString("/tmp/lumeno-%1").arg(::getuid()));
    // If the variable was unset before, it stays unset, which already matches the start.
    if (had)
        qputenv("XDG_RUNTIME_DIR", old);
}

} // namespace
