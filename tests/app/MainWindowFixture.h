// The main window against the virtual sign: a running lumeno-sign and a
// fixture that starts the window offscreen with its own settings file, with
// the steps the window tests share (connecting, waiting for a status, saving
// through the action bar, the sign's state file).
#pragma once

#include "Actions.h"
#include "COMConn.h"
#include "Main.h"
#include "QtWait.h"
#include "SignProcess.h"
#include "SignState.h"
#include "StatusBarUpdater.h"
#include "Translations.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeno::testsupport {

constexpr int kWaitMs = 20000;

// A running lumeno-sign; its messages are not looked at.
class TSign {
public:
    bool Start(const QStringList &args)
    {
        std::vector<std::string> a;
        for (const QString &arg : args)
            a.push_back(arg.toStdString());
        if (!FProc.Start(LUMENO_SIGN_BIN, a, std::string(), "/dev/null", 15000))
            return false;
        Path = QString::fromStdString(FProc.Path());
        return Path.startsWith(QLatin1Char('/'));
    }
    void Kill() { FProc.Kill(); }
    ~TSign() { FProc.Stop(5000); }
    QString Path;

private:
    testsupport::TSignProcess FProc;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // English with its plural forms ("1 command failed"), as the window
        // shows it, whatever the machine's locale.
        qputenv("LANGUAGE", "");
        qputenv("LC_ALL", "C");
        qputenv("LANG", "C");
        InstallTranslations(QString());
        TBaseForm::SetMessageBoxHandler([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
            Messages << text;
            return static_cast<int>(mrOk);
        });
        Form = new TMainForm();
        Form->SettingsFile = Dir.filePath(QStringLiteral("led.ini"));
        Form->OnStatusShown = [this](const QString &text, TStatusStyle style) {
            if (Statuses.isEmpty() || Statuses.last() != text)
                Statuses << text;
            LastStyle = style;
        };
        Form->Init();
        Form->show();
        Form->PostInit();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        delete Form;
        Form = nullptr;
        TBaseForm::SetMessageBoxHandler(nullptr);
    }

    QString StateFile() const { return Dir.filePath(QStringLiteral("sign.state")); }
    void WriteState(const TSignState &s)
    {
        QFile f(StateFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string text = s.Serialize();
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    TSignState ReadState()
    {
        QFile f(StateFile());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        TSignState s;
        std::string error;
        EXPECT_TRUE(TSignState::Parse(text.toStdString(), s, error)) << error;
        return s;
    }

    // Connects the window to the sign with short pauses and time-outs.
    void ConnectTo(const QString &path, int timeoutMs = 3000)
    {
        Form->FCOM->Queue().SetDelay(10);
        Form->FCOM->Queue().SetTimeout(timeoutMs);
        // Through the action bar: the typed port is stored, Connect uses it.
        TActionsForm *bar = Form->ActionsForm();
        bar->cbCOMS()->setEditText(path);
        bar->cbCOMSChange();
        ASSERT_EQ(Form->AppConfig.ComPort(), path);
        bar->_ac_ConnectionConnectExecute();
    }
    bool WaitStatus(const QString &text, int ms = kWaitMs)
    {
        return WaitUntil([&]() { return Form->SBU->StatusBarInfo.TextA == text; }, ms);
    }
    bool WaitStatusPrefix(const QString &text, int ms = kWaitMs)
    {
        return WaitUntil([&]() { return Form->SBU->StatusBarInfo.TextA.startsWith(text); }, ms);
    }

    // The save path of the action bar: collect into a fresh model, compare,
    // queue the change list, take the saved values as the sign's.
    // The action bar's save (collect into a fresh model, compare into a
    // change list, ExecuteCommand); false when the bar had nothing to save.
    bool SaveEdits()
    {
        TActionsForm *bar = Form->ActionsForm();
        bar->UpdateActions();
        if (!bar->_ac_SaveChanges->isEnabled())
            return false;
        bar->_ac_SaveChangesExecute();
        return true;
    }
    bool HasEdits()
    {
        THWDataValidator edited(TDVAlertEvent{}, {}, [this](TDataValidator &v, int id) { Form->OnDVCollect(v, id); });
        edited.Collect(DV_ALL);
        return Form->FHWDV->isDifferent(&edited, nullptr);
    }

    QString Cell(QTableWidget *grid, int row, int col)
    {
        const QModelIndex i = grid->model()->index(row, col);
        auto *d = qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForIndex(i));
        return d ? d->displayText(i.data(Qt::DisplayRole), QLocale()) : i.data().toString();
    }

    QTemporaryDir Dir;
    TMainForm *Form = nullptr;
    QStringList Statuses;
    QStringList Messages;
    TStatusStyle LastStyle = TStatusStyle::Idle;
};

} // namespace lumeno::testsupport
