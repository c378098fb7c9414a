// The window and TLS addresses: the Secure Connection dialog from the port
// box's context menu, its checks, the files kept per address in the settings
// file, the dialog opening by itself when a TLS address without settings is
// connected, the handshake's failure in the status bar, and Find Sign leaving
// a TLS address alone. No sign needed: the server is a silent loopback
// listener.
#include "MainWindowFixture.h"

#include "DBModuleINI.h"
#include "Loopback.h"
#include "SecureConnection_Form.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace lumeno;
using namespace lumeno::testsupport;

namespace {

class MainWindowTls : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        // A server that takes the connection and never answers.
        ASSERT_TRUE(FSilent.Ok());
        HostPort = QString::fromStdString(FSilent.HostPort());
        Address = QStringLiteral("rfc2217+tls://") + HostPort;
    }
    QString WriteFile(const QString &name, int mode)
    {
        const QString path = Dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN CERTIFICATE-----\n");
        f.close();
        EXPECT_EQ(::chmod(path.toLocal8Bit().constData(), static_cast<mode_t>(mode)), 0);
        return path;
    }
    TActionsForm *Bar() const { return Form->ActionsForm(); }
    void TypePort(const QString &port)
    {
        Bar()->cbCOMS()->setEditText(port);
        Bar()->cbCOMSChange();
    }

    QString HostPort, Address;

private:
    testsupport::TLoopbackListener FSilent{64}; // room for every attempt of the connection
};

} // namespace

TEST_F(MainWindowTls, SecureConnectionDialogChecksAndKeepsTheFilesPerAddress)
{
    TypePort(Address);
    // The port box's context menu holds the entry beside the editor's own.
    std::unique_ptr<QMenu> menu(Bar()->BuildPortMenu());
    EXPECT_TRUE(menu->actions().contains(Bar()->_ac_SecureConnection));
    EXPECT_GT(menu->actions().size(), 3);

    Bar()->_ac_SecureConnection->trigger();
    QPointer<TSecureConnectionForm> dlg = Bar()->SecureConnectionForm();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Address(), Address);
    const QString ca = WriteFile(QStringLiteral("ca.crt"), 0644);
    const QString cert = WriteFile(QStringLiteral("client.crt"), 0644);
    const QString open = WriteFile(QStringLiteral("open.key"), 0644);
    const QString groupWritable = WriteFile(QStringLiteral("groupw.key"), 0660);
    const QString key = WriteFile(QStringLiteral("client.key"), 0640);
    const struct {
        const char *Name;
        QString Ca, Cert, Key;
        QString Says;
    } refused[] = {
        {"certificate without key", ca, cert, QString(), QStringLiteral("needs its key")},
        {"key without certificate", QString(), QString(), key, QStringLiteral("needs its key")},
        {"missing CA file", Dir.filePath(QStringLiteral("none.crt")), QString(), QString(),
         QStringLiteral("cannot be read")},
        {"key others can read", ca, cert, open, open + QStringLiteral(" is refused")},
        {"key the group can write", ca, cert, groupWritable, groupWritable + QStringLiteral(" is refused")},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.Name);
        dlg->CaEdit()->setText(c.Ca);
        dlg->CertEdit()->setText(c.Cert);
        dlg->KeyEdit()->setText(c.Key);
        dlg->accept();
        ASSERT_TRUE(dlg) << "a refused OK keeps the dialog open";
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->ShownProblem().contains(c.Says)) << dlg->ShownProblem().toStdString();
    }
    TTlsFiles kept;
    EXPECT_FALSE(Bar()->KeptTlsFiles(Address, kept)) << "nothing kept before an accepted OK";
    // A group-readable key is fine.
    dlg->CaEdit()->setText(QStringLiteral(" ") + ca + QStringLiteral(" "));
    dlg->CertEdit()->setText(cert);
    dlg->KeyEdit()->setText(key);
    dlg->accept();
    EXPECT_TRUE(WaitUntil([&] { return dlg.isNull(); }));
    ASSERT_TRUE(Bar()->KeptTlsFiles(Address, kept));
    EXPECT_EQ(kept, (TTlsFiles{ca.toStdString(), cert.toStdString(), key.toStdString()}));
    TTlsFiles other;
    EXPECT_FALSE(Bar()->KeptTlsFiles(QStringLiteral("tls://") + HostPort, other)) << "kept per address";
    // In the settings file, and shown again when the dialog is opened again.
    QFile settings(Form->SettingsFile);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains(QStringLiteral("[Secure %1]").arg(Address).toUtf8()));
    TSecureConnectionForm *again = Bar()->ShowSecureConnection(Address);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->CaEdit()->text(), ca);
    EXPECT_EQ(again->KeyEdit()->text(), key);
    again->reject();

    // A plain address gets a message, no dialog.
    EXPECT_EQ(Bar()->ShowSecureConnection(QStringLiteral("ttyUSB0")), nullptr);
    ASSERT_FALSE(Messages.isEmpty());
    EXPECT_TRUE(Messages.last().contains(QStringLiteral("TLS addresses")));
}

TEST_F(MainWindowTls, ConnectingATlsAddressWithoutSettingsAsksForThemFirst)
{
    TypePort(Address);
    Bar()->_ac_ConnectionConnectExecute();
    QPointer<TSecureConnectionForm> dlg = Bar()->SecureConnectionForm();
    ASSERT_TRUE(dlg) << "the dialog opens by itself";
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->FCOM->Connected(), stDisconnected) << "no connection before the settings";
    dlg->reject();
    EXPECT_TRUE(WaitUntil([&] { return dlg.isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->FCOM->Connected(), stDisconnected) << "Cancel connects nothing";

    // OK with no files (the system's trust store) keeps them and connects:
    // the silent server lets the handshake run out.
    Form->FCOM->SetConnectTimeout(800);
    Bar()->_ac_ConnectionConnectExecute();
    dlg = Bar()->SecureConnectionForm();
    ASSERT_TRUE(dlg);
    dlg->accept();
    const QString says = QStringLiteral("TLS handshake with %1 timed out").arg(HostPort);
    EXPECT_TRUE(WaitUntil([&] { return Form->SBU->StatusBarInfo.TextB.contains(says); }, kWaitMs))
        << Form->SBU->StatusBarInfo.TextB.toStdString();
    TTlsFiles kept;
    EXPECT_TRUE(Bar()->KeptTlsFiles(Address, kept));
    EXPECT_TRUE(kept.Empty());
    // The next connect goes straight on.
    Bar()->_ac_ConnectionConnectExecute();
    EXPECT_FALSE(Bar()->SecureConnectionForm());
}

TEST_F(MainWindowTls, FindSignLeavesATypedTlsAddressAlone)
{
    TypePort(Address);
    QPointer<TFindSignForm> find = Bar()->ShowFindSign();
    ASSERT_TRUE(find);
    for (int row = 0; row < find->lvPorts()->topLevelItemCount(); ++row)
        EXPECT_NE(find->lvPorts()->topLevelItem(row)->text(TFindSignForm::colPort), Address);
    find->close();
}

// --- screenshot (written only when LUMENO_SCREENSHOT_DIR is set) ---------------------

TEST_F(MainWindowTls, Screenshot)
{
    const QByteArray dir = qgetenv("LUMENO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "LUMENO_SCREENSHOT_DIR not set";
    TSecureConnectionForm dlg(QStringLiteral("rfc2217+tls://signbox.example:4443"),
                              TTlsFiles{"/etc/lumeno/site-ca.crt", "/etc/lumeno/client.crt", "/etc/lumeno/client.key"},
                              Form);
    dlg.show();
    dlg.accept(); // the files do not exist here: the reason shows in the dialog
    QCoreApplication::processEvents();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    ASSERT_TRUE(dlg.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/secure-connection.png")));
}
