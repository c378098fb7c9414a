// The Find Sign dialog, opened from the action bar in a small host window
// with a real connection, against virtual signs (lumeno-sign) at their own
// line speeds: it finds a sign, choosing it sets the bar's port and speed and
// the settings record, and the port the window holds is never opened.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "QtWait.h"
#include "Actions.h"
#include "COMConn.h"
#include "DataValidator.h"
#include "FindSign_Form.h"
#include "GlyphButton.h"
#include "IDataBaseModule.h"
#include "SignProcess.h"

using namespace lumeno;

namespace {

constexpr int kLongWaitMs = 30000; // generous for busy CI machines

bool WaitUntil(const std::function<bool()> &done, int ms = kLongWaitMs)
{
    return testsupport::WaitUntil(done, ms);
}

// Just enough of a window for the bar: a connection, a model and the
// settings record; nothing is read from the sign.
class TFindHost : public QWidget, public IActionsHost {
public:
    TFindHost()
    {
        resize(TActionsForm::kDesignWidth, 40);
        FCOM = std::make_unique<TCOMConn>();
        FCOM->SetConnectAttempts(1);
        FConfig = DefaultConfigData();
        Bar = new TActionsForm(this, this);
        Bar->setGeometry(0, 0, width(), TActionsForm::kBarHeight);
    }
    ~TFindHost() override
    {
        delete Bar;
        FCOM->Terminate();
        FCOM->WaitFor();
    }
    TCOMConn *COM() override { return FCOM.get(); }
    THWDataValidator *HWDV() override { return &FHWDV; }
    TSignController *Controller() override { return nullptr; }
    TStatusBarUpdater *StatusBar() override { return nullptr; }
    TConfigData &Config() override { return FConfig; }
    void RefreshCOM() override { Bar->SetPorts(Ports); }
    void RenewValidator() override {}
    void ExecuteCommand(const TDVCommandList *) override {}
    void OnDVPopulate(TDataValidator &, int) override {}
    void OnDVCollect(TDataValidator &, int) override {}
    QWidget *HostWindow() override { return this; }
    bool LastReadComplete() const override { return true; }
    int LastReadFailures() const override { return 0; }

    TActionsForm *Bar = nullptr;
    QList<TSerialPortEntry> Ports;

private:
    std::unique_ptr<TCOMConn> FCOM;
    THWDataValidator FHWDV;
    TConfigData FConfig;
};

class TSign {
public:
    TSign(const QString &dir, const QString &name) : FDir(dir), FName(name) {}
    bool Start(const QStringList &extra)
    {
        FrameLog = FDir + "/" + FName + ".frames";
        std::vector<std::string> args{"--frame-log", FrameLog.toStdString()};
        for (const QString &a : extra)
            args.push_back(a.toStdString());
        if (!FProc.Start(LUMENO_SIGN_BIN, args, FDir.toStdString(), "/dev/null", 10000))
            return false;
        Path = QString::fromStdString(FProc.Path());
        Link = FDir + "/lumeno/sign-" + QString::number(FProc.Pid());
        return QFileInfo(Link).isSymLink();
    }
    int FramesReceived() const
    {
        QFile f(FrameLog);
        return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count('\n')) : 0;
    }
    QString Path; // the terminal
    QString Link; // its published link, as discovery lists it
    QString FrameLog;

private:
    QString FDir, FName;
    testsupport::TSignProcess FProc;
};

class FindSign : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Host = std::make_unique<TFindHost>();
        Host->show();
    }
    void TearDown() override { Host.reset(); }

    // Opens the dialog through the bar and waits for the end of its search.
    TFindSignForm *SearchFromBar()
    {
        TFindSignForm *dlg = Host->Bar->ShowFindSign();
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return nullptr;
        EXPECT_TRUE(dlg->Searching());
        EXPECT_TRUE(WaitUntil([dlg] { return !dlg->Searching(); })) << "the search never ended";
        return dlg;
    }
    int RowOf(TFindSignForm *dlg, const QString &port)
    {
        for (int i = 0; i < dlg->lvPorts()->topLevelItemCount(); ++i)
            if (dlg->lvPorts()->topLevelItem(i)->text(TFindSignForm::colPort) == port)
                return i;
        return -1;
    }
    QString ResultOf(TFindSignForm *dlg, const QString &port)
    {
        const int row = RowOf(dlg, port);
        return row < 0 ? QStringLiteral("(not listed)")
                       : dlg->lvPorts()->topLevelItem(row)->text(TFindSignForm::colResult);
    }

    QTemporaryDir FDir;
    std::unique_ptr<TFindHost> Host;
};

} // namespace

TEST_F(FindSign, FindsTheSignAtItsSpeedAndChoosingItSetsPortAndSpeed)
{
    TSign sign(FDir.path(), "a");
    ASSERT_TRUE(sign.Start({"--line-speed", "19200", "--firmware", "LMN-SIGN 4.11a"}));
    const QString missing = FDir.path() + "/no-such-port";
    Host->Ports = {{sign.Link, "Virtual sign"}, {missing, QString()}};
    Host->Bar->SetPorts(Host->Ports);

    QPointer<TFindSignForm> dlg = SearchFromBar();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(ResultOf(dlg, sign.Link), "sign found at 19200 bit/s, firmware LMN-SIGN 4.11a");
    EXPECT_EQ(ResultOf(dlg, missing), "not found (no such port)");
    EXPECT_EQ(dlg->pbSearch()->value(), dlg->pbSearch()->maximum());
    EXPECT_EQ(dlg->pbSearch()->maximum(), 2 * 15);
    EXPECT_EQ(dlg->lbStatus()->text(), "One sign found.");
    // The one found sign is selected; the missing port cannot be chosen.
    EXPECT_TRUE(dlg->btnUse()->isEnabled());
    dlg->lvPorts()->setCurrentItem(dlg->lvPorts()->topLevelItem(RowOf(dlg, missing)));
    EXPECT_FALSE(dlg->btnUse()->isEnabled());
    dlg->lvPorts()->setCurrentItem(dlg->lvPorts()->topLevelItem(RowOf(dlg, sign.Link)));
    ASSERT_TRUE(dlg->btnUse()->isEnabled());

    EXPECT_EQ(Host->Bar->cbCOMSpeed()->currentText(), "0 bps");
    dlg->btnUse()->click();
    EXPECT_EQ(Host->Bar->cbCOMS()->currentText(), sign.Link);
    EXPECT_EQ(Host->Bar->cbCOMSpeed()->currentText(), "19200 bps");
    EXPECT_EQ(Host->Config().ComPort(), sign.Link);
    EXPECT_EQ(int(Host->Config().CONN_COM_SPEED), 19200); // a copy: the packed field is not aligned
    EXPECT_TRUE(WaitUntil([&] { return dlg.isNull(); })) << "the dialog stays after the choice";
}

TEST_F(FindSign, ThePortTheWindowHoldsIsNeverOpened)
{
    TSign held(FDir.path(), "held");
    ASSERT_TRUE(held.Start({}));
    TSign other(FDir.path(), "other");
    ASSERT_TRUE(other.Start({"--line-speed", "9600"}));
    // The window is connected through the terminal path; the list names the
    // same device by its link.
    TCOMConn *com = Host->COM();
    com->SetPort(held.Path.toStdString());
    com->SetBaudrate(br57600);
    ASSERT_TRUE(com->Connect());
    ASSERT_TRUE(WaitUntil([com] { return com->Connected() == stConnected; }));
    Host->Ports = {{held.Link, QString()}, {other.Link, QString()}};
    Host->Bar->SetPorts(Host->Ports);

    QPointer<TFindSignForm> dlg = SearchFromBar();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(ResultOf(dlg, held.Link), "in use by this window");
    EXPECT_TRUE(dlg->RowHeld(RowOf(dlg, held.Link)));
    EXPECT_EQ(ResultOf(dlg, other.Link), "sign found at 9600 bit/s, firmware LUMENO-VS 1.0");
    EXPECT_EQ(dlg->pbSearch()->maximum(), 15) << "only the searched port counts";
    // The held row cannot be chosen, and the held sign never got a frame.
    dlg->lvPorts()->setCurrentItem(dlg->lvPorts()->topLevelItem(RowOf(dlg, held.Link)));
    EXPECT_FALSE(dlg->btnUse()->isEnabled());
    EXPECT_EQ(held.FramesReceived(), 0);
    EXPECT_EQ(com->Connected(), stConnected);
    dlg->btnClose()->click();
    EXPECT_TRUE(WaitUntil([&] { return dlg.isNull(); }));
    com->Disconnect();
}

TEST_F(FindSign, OpensFromTheRefreshButtonsMenuAndCtrlF)
{
    Host->Ports = {};
    QAction *find = Host->Bar->_ac_FindSign;
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->text(), "Find Sign…");
    EXPECT_TRUE(Host->Bar->btnRefreshCOM()->actions().contains(find));
    EXPECT_EQ(Host->Bar->btnRefreshCOM()->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_NE(Host->Bar->btnRefreshCOM()->toolTip().indexOf("Find Sign"), -1);

    Host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
    QTest::keyClick(Host.get(), Qt::Key_F, Qt::ControlModifier);
    QPointer<TFindSignForm> dlg = Host->Bar->FindSignForm();
    ASSERT_TRUE(dlg) << "Ctrl+F opened no dialog";
    EXPECT_EQ(dlg->windowTitle(), "Find Sign");
    // A second request raises the open dialog instead of making another one.
    find->trigger();
    EXPECT_EQ(Host->Bar->FindSignForm(), dlg.data());
    ASSERT_TRUE(WaitUntil([&] { return !dlg->Searching(); }));
    EXPECT_EQ(dlg->lbStatus()->text(), "No sign answered. Check the cable and the sign's power.");
    dlg->close();
    EXPECT_TRUE(WaitUntil([&] { return dlg.isNull(); }));
}

TEST_F(FindSign, ClosingDuringTheSearchStopsIt)
{
    TSign sign(FDir.path(), "slow");
    // At 256000 the sign is the last speed tried: the search runs a while.
    ASSERT_TRUE(sign.Start({"--line-speed", "256000"}));
    Host->Ports = {{sign.Link, QString()}};
    Host->Bar->SetPorts(Host->Ports);
    QPointer<TFindSignForm> dlg = Host->Bar->ShowFindSign();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(WaitUntil([&] { return dlg->RowResult(0).State == TFindState::Searching; }));
    dlg->btnClose()->click(); // "Cancel" while searching
    EXPECT_TRUE(WaitUntil([&] { return dlg.isNull(); }));
    // The port is free again at once: the window can use it.
    EXPECT_EQ(TCommPortDriver::ProbePort(sign.Path.toStdString()), 0);
}

// --- screenshot (written only when LUMENO_SCREENSHOT_DIR is set) ---------------------

TEST_F(FindSign, Screenshot)
{
    const QByteArray dir = qgetenv("LUMENO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "LUMENO_SCREENSHOT_DIR not set";
    TSign a(FDir.path(), "a");
    ASSERT_TRUE(a.Start({"--line-speed", "19200", "--firmware", "LMN-SIGN 4.11a"}));
    TSign b(FDir.path(), "b");
    ASSERT_TRUE(b.Start({"--line-speed", "115200"}));
    const QList<TSerialPortEntry> ports = {{QStringLiteral("ttyS0"), QString()},
                                           {QStringLiteral("ttyUSB3"), QString()},
                                           {a.Link, QStringLiteral("Virtual sign")},
                                           {b.Link, QStringLiteral("Virtual sign")}};
    TFindSignForm dlg(ports, {QStringLiteral("ttyS0")}, Host.get());
    dlg.SetTimeoutMs(100);
    dlg.show();
    dlg.Start();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Searching(); }));
    dlg.lvPorts()->setCurrentItem(dlg.lvPorts()->topLevelItem(2));
    QCoreApplication::processEvents();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    ASSERT_TRUE(dlg.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/find-sign.png")));
}
