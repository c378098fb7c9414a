// The port the window selects at start: a preferred port (lumeno --port, the
// demo start with a virtual sign) is selected in the port list when the
// settings remember no port or only a virtual sign's link that is gone, and a
// remembered port wins otherwise. Real settings files, a real virtual sign
// publishing its link in a private runtime folder.
#include "Actions.h"
#include "COMConn.h"
#include "Main.h"
#include "SignProcess.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <string>

using namespace lumeno;

namespace {

class MainWindowPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        TBaseForm::SetMessageBoxHandler([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
            Messages << text;
            return static_cast<int>(mrOk);
        });
        FHadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        FRuntime = qgetenv("XDG_RUNTIME_DIR");
        Runtime = Dir.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        qputenv("XDG_RUNTIME_DIR", Runtime.toUtf8());
        ASSERT_TRUE(Sign.Start(LUMENO_SIGN_BIN, {}, Runtime.toStdString(), std::string()));
        Link = Runtime + QStringLiteral("/lumeno/sign-") + QString::number(Sign.Pid());
        ASSERT_TRUE(QFile::exists(Link));
    }
    void TearDown() override
    {
        Sign.Stop();
        TBaseForm::SetMessageBoxHandler(nullptr);
        if (FHadRuntime)
            qputenv("XDG_RUNTIME_DIR", FRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // Starts a window on a settings file holding `stored` as its port (none
    // when empty) with `preferred` given; returns the port box's text.
    QString StartWindow(const QString &stored, const QString &preferred, int *index = nullptr)
    {
        const QString settings = Dir.filePath(QStringLiteral("led.ini"));
        QFile::remove(settings);
        if (!stored.isEmpty()) {
            QFile f(settings);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Application]\nComPort=" + stored.toUtf8() + "\n");
        }
        TMainForm form;
        form.SettingsFile = settings;
        form.PreferredPort = preferred;
        form.Init();
        form.show();
        form.PostInit();
        QCoreApplication::processEvents();
        QComboBox *ports = form.ActionsForm()->cbCOMS();
        if (index)
            *index = ports->currentIndex();
        return ports->currentText();
    }

    QTemporaryDir Dir;
    QStringList Messages;
    QString Runtime;
    QString Link;
    testsupport::TSignProcess Sign;

private:
    bool FHadRuntime = false;
    QByteArray FRuntime;
};

TEST_F(MainWindowPort, PreferredPortIsSelectedOnlyWhenNoUsablePortIsRemembered)
{
    const QString goneLink = Runtime + QStringLiteral("/lumeno/sign-999999999");
    struct Case {
        const char *What;
        QString Stored;
        QString Expected;
    };
    const Case cases[] = {
        {"no settings file", QString(), Link},
        {"no port remembered", QStringLiteral("N/A"), Link},
        {"the link of a virtual sign that has ended", goneLink, Link},
        {"a remembered serial port", QStringLiteral("ttyS7"), QStringLiteral("ttyS7")},
        {"a remembered sign server", QStringLiteral("socket://127.0.0.1:4001"),
         QStringLiteral("socket://127.0.0.1:4001")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        int index = -1;
        EXPECT_EQ(StartWindow(c.Stored, Link, &index), c.Expected);
        if (c.Expected == Link) {
            EXPECT_GT(index, 0) << "the running sign is an entry of the list, not typed text";
        }
    }
}

TEST_F(MainWindowPort, WithoutPreferredPortNothingIsSelected)
{
    int index = -1;
    const QString shown = StartWindow(QString(), QString(), &index);
    EXPECT_TRUE(shown.isEmpty() || shown == QLatin1String("N/A")) << shown.toStdString();
    EXPECT_NE(shown, Link);
}

TEST_F(MainWindowPort, PreferredPortIsRememberedAndConnects)
{
    const QString settings = Dir.filePath(QStringLiteral("led.ini"));
    {
        TMainForm form;
        form.SettingsFile = settings;
        form.PreferredPort = Link;
        form.Init();
        form.show();
        form.PostInit();
        QCoreApplication::processEvents();
        // Only Connect is left to press.
        form.ActionsForm()->_ac_ConnectionConnectExecute();
        QElapsedTimer t;
        t.start();
        while (form.FCOM->Connected() != stConnected && t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        EXPECT_EQ(form.FCOM->Connected(), stConnected) << Messages.join(QStringLiteral(" | ")).toStdString();
    }
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("ComPort=" + Link.toUtf8()));
}

} // namespace
