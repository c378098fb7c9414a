// lumeno-window-soak: the real main window and action bar (offscreen)
// against the real virtual sign, cycle after cycle:
//   connect and read, edit a text and save, back up, restore the reference
//   backup, disconnect;
// with line faults on some cycles and the sign killed mid-cycle (and started
// again) on others. It checks that
//   - every step ends within its bound and the window then shows a status
//     that matches what happened, with its controls enabled as the rules say;
//   - a backup file exists only after a complete read and matches what the
//     sign held (lumeno-cli diff against a copy of the sign's state);
//   - a restore reported as verified left the sign holding the reference;
//   - after every cycle a restore on a clean line gives the reference back
//     exactly (the sign's state file), so no data is lost;
//   - no listener message record is left unreleased once the window is idle;
//   - resident memory after the last cycle is within --rss-mb of that after
//     the tenth.
// With --clock-reads N it instead leaves the clock's auto refresh running
// for N clock reads (driven without the one-second pause) and checks the
// memory growth and the message records.
// Every choice comes from the base seed and the cycle number; --first lets a
// long run go on in chunks whose cycles are those of one long run.

#include "CycleSeed.h"
#include "QtWait.h"
#include "Actions.h"
#include "COMConn.h"
#include "GlyphButton.h"
#include "Main.h"
#include "SignProcess.h"
#include "SignState.h"
#include "StatusBarUpdater.h"
#include "ToolRun.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace lumeno;
namespace fs = std::filesystem;

namespace {

// Under AddressSanitizer freed memory waits in its quarantine (up to 256 MB)
// instead of going back, so resident memory grows by design; leaks are then
// found by its leak checker instead of by this figure.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryFigureMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryFigureMeaningful = false;
#else
constexpr bool kMemoryFigureMeaningful = true;
#endif
#else
constexpr bool kMemoryFigureMeaningful = true;
#endif

using testsupport::WaitUntil;

struct TOptions {
    int Cycles = 20;
    int First = 0;
    uint64_t Seed = 20261213;
    long ClockReads = 0;
    double RssMb = 2.0;
    int BoundMs = 60000;
    int TimeoutMs = 300; // the window's per-command time-out
    bool Verbose = false;
};

const char *const kUsage = R"(Usage: lumeno-window-soak [--cycles N] [--first N] [--seed S] [--rss-mb MB]
                          [--timeout MS] [--bound MS] [--verbose]
       lumeno-window-soak --clock-reads N [--rss-mb MB]
Runs the Lumeno window offscreen against lumeno-sign: connect, read, edit and
save, backup, restore, disconnect, with line faults and a killed sign on some
cycles; or N clock reads of the auto refresh. Exit 0 when every check held.
)";

double ResidentMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool SameSign(const TSignState &a, const TSignState &b)
{
    return a.Settings == b.Settings && a.Texts == b.Texts && a.Graphs == b.Graphs && a.Firmware == b.Firmware;
}

bool LoadState(const fs::path &path, TSignState &s)
{
    std::string why;
    return TSignState::Parse(testsupport::ReadText(path), s, why);
}

// One virtual sign on a pseudo-terminal.
class TSign {
public:
    bool Start(const std::vector<std::string> &args, const fs::path &log)
    {
        return FProc.Start(LUMENO_SIGN_BIN, args, std::string(), log.string(), 15000) && !FProc.Path().empty();
    }
    QString Path() const { return QString::fromStdString(FProc.Path()); }
    void Kill() { FProc.Kill(); }
    void Stop() { FProc.Stop(5000); }
    ~TSign() { FProc.Stop(5000); }

private:
    testsupport::TSignProcess FProc;
};

struct TFault {
    std::string Kind;
    std::vector<std::string> Args;
};

TFault MakeFault(int cycle, std::mt19937_64 &rng)
{
    static const char *const kinds[] = {"clean", "drop", "corrupt", "error", "clean", "silent", "hangup", "kill"};
    TFault f;
    f.Kind = kinds[static_cast<size_t>(cycle) % std::size(kinds)];
    auto pick = [&](std::initializer_list<const char *> v) { return std::string(*(v.begin() + rng() % v.size())); };
    if (f.Kind == "drop")
        f.Args = {"--drop-rate", pick({"0.02", "0.1", "0.3"})};
    else if (f.Kind == "corrupt")
        f.Args = {"--corrupt-rate", pick({"0.02", "0.1", "0.3"})};
    else if (f.Kind == "error")
        f.Args = {"--error-rate", pick({"0.05", "0.2", "1"})};
    else if (f.Kind == "silent")
        f.Args = {"--silent-after", std::to_string(rng() % 40)};
    else if (f.Kind == "hangup")
        f.Args = {"--hangup-after", std::to_string(rng() % 40)};
    return f;
}

class TWindowSoak {
public:
    explicit TWindowSoak(const TOptions &o) : O(o) {}
    ~TWindowSoak() { delete Form; }

    bool Setup();
    void Cycle(int i);
    bool ClockRun();
    long Problems() const { return FProblems; }
    std::map<std::string, long> Counts;

private:
    void Problem(int cycle, const std::string &what)
    {
        std::cerr << "cycle " << cycle << ": " << what << "\n";
        ++FProblems;
    }
    QString Status() const { return Form->SBU->StatusBarInfo.TextA; }
    std::string Trail() const { return Statuses.join(QStringLiteral(" > ")).toStdString(); }
    bool Connect(const TSign &sign);
    // Waits until the controller has nothing queued and the last status shown
    // is one an operation ends with; false after the bound
    // (Statuses holds what was shown since the operation began.)
    bool Settle(int ms);
    // Waits until the controller has nothing queued.
    bool Idle(int ms);
    bool Disconnect(int cycle);
    void CheckIdle(int cycle, const char *when);
    bool CleanRestore(int cycle);
    fs::path P(const char *name) const { return fs::path(Dir.path().toStdString()) / name; }

    TOptions O;
    QTemporaryDir Dir;
    TMainForm *Form = nullptr;
    QStringList Statuses;
    QStringList Messages;
    TSignState RefSign;
    long FProblems = 0;
};

bool TWindowSoak::Connect(const TSign &sign)
{
    Form->FCOM->Queue().SetDelay(2);
    Form->FCOM->Queue().SetTimeout(O.TimeoutMs);
    TActionsForm *bar = Form->ActionsForm();
    bar->cbCOMS()->setEditText(sign.Path());
    bar->cbCOMSChange();
    if (Form->FCOM->Connected() != stDisconnected)
        return false;
    bar->_ac_ConnectionConnectExecute();
    return true;
}

bool TWindowSoak::Settle(int ms)
{
    static const QStringList ends = {QStringLiteral("Ready"),
                                     QStringLiteral("Read incomplete: "),
                                     QStringLiteral("No answer from"),
                                     QStringLiteral("Disconnected"),
                                     QStringLiteral("Changes Saved"),
                                     QStringLiteral("Save failed: "),
                                     QStringLiteral("Restore verified"),
                                     QStringLiteral("Restore not verified")};
    return WaitUntil(
        [&]() {
            if (Form->Controller() && Form->Controller()->Busy())
                return false;
            if (Statuses.isEmpty())
                return false;
            const QString s = Statuses.last();
            return std::any_of(ends.begin(), ends.end(), [&](const QString &e) { return s.startsWith(e); });
        },
        ms);
}

bool TWindowSoak::Idle(int ms)
{
    return WaitUntil([&]() { return !Form->Controller() || !Form->Controller()->Busy(); }, ms);
}

bool TWindowSoak::Disconnect(int cycle)
{
    if (Form->FCOM->Connected() != stDisconnected)
        Form->ActionsForm()->_ac_ConnectionConnectExecute();
    if (!WaitUntil([&]() { return Form->FCOM->Connected() == stDisconnected && Status() == "Disconnected"; },
                   O.BoundMs)) {
        Problem(cycle, "the window did not disconnect: " + Trail());
        return false;
    }
    // The rules for a window without a sign: nothing to edit, no clock refresh.
    if (Form->ngTexts->isEnabled() || Form->cbSetMode->isEnabled() || Form->btnReadClock->isEnabled() ||
        Form->ClockTimer.isActive())
        Problem(cycle, "controls stay enabled after the disconnect");
    CheckIdle(cycle, "after the disconnect");
    return true;
}

void TWindowSoak::CheckIdle(int cycle, const char *when)
{
    // Events still queued for the window hold their records; let them arrive.
    WaitUntil([&]() { return Form->FCOM->Info().inuse == 0; }, 2000);
    const TConnectionInfo info = Form->FCOM->Info();
    if (info.inuse != 0)
        Problem(cycle, std::to_string(info.inuse) + " message record(s) unreleased " + when);
}

bool TWindowSoak::Setup()
{
    if (!Dir.isValid())
        return false;
    TBaseForm::SetMessageBoxHandler([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
        Messages << text;
        return static_cast<int>(text == QStringLiteral("Backup before Restore?") ? mrNo : mrOk);
    });
    Form = new TMainForm();
    Form->SettingsFile = QString::fromStdString(P("led.ini").string());
    Form->OfferFindSign = false;
    Form->OnStatusShown = [this](const QString &text, TStatusStyle) {
        if (Statuses.isEmpty() || Statuses.last() != text)
            Statuses << text;
    };
    Form->Init();
    Form->show();
    Form->PostInit();
    QCoreApplication::processEvents();

    // The reference: the sample sign, backed up through the action bar.
    RefSign = TSignState::Sample("SOAK-FW 1.0");
    testsupport::WriteText(P("sign.state"), RefSign.Serialize());
    TSign sign;
    if (!sign.Start({"--state", P("sign.state").string()}, P("sign.log")) || !Connect(sign) || !Settle(O.BoundMs) ||
        Status() != "Ready") {
        std::cerr << "set-up: the window did not read the sign: " << Trail() << "\n";
        return false;
    }
    TActionsForm *bar = Form->ActionsForm();
    bar->SaveDialog = [this](QWidget *, const QString &) {
        return QString::fromStdString(P("reference.xml").string());
    };
    bar->_ac_BackupLEDExecute();
    if (!fs::exists(P("reference.xml"))) {
        std::cerr << "set-up: no reference backup: " << Messages.join(" | ").toStdString() << "\n";
        return false;
    }
    return Disconnect(0);
}

bool TWindowSoak::CleanRestore(int cycle)
{
    TSign clean;
    if (!clean.Start({"--state", P("sign.state").string()}, P("sign-clean.log"))) {
        Problem(cycle, "the clean sign did not start");
        return false;
    }
    Statuses.clear();
    if (!Connect(clean) || !Settle(O.BoundMs) || Status() != "Ready") {
        Problem(cycle, "no complete read on a clean line: " + Trail());
        Disconnect(cycle);
        return false;
    }
    TActionsForm *bar = Form->ActionsForm();
    bar->OpenDialog = [this](QWidget *) { return QString::fromStdString(P("reference.xml").string()); };
    bar->_ac_RestoreLEDExecute();
    Idle(O.BoundMs);
    const bool verified = Status() == "Restore verified";
    Disconnect(cycle);
    clean.Stop();
    TSignState now;
    if (!verified || !LoadState(P("sign.state"), now) || !SameSign(now, RefSign)) {
        ++Counts["data lost"];
        Problem(cycle, "a restore on a clean line did not give the reference back: " + Trail());
        return false;
    }
    return true;
}

void TWindowSoak::Cycle(int i)
{
    const uint64_t seed = testsupport::CycleSeed(O.Seed, i);
    std::mt19937_64 rng(seed);
    const TFault fault = MakeFault(i, rng);
    const bool clean = fault.Kind == "clean";
    const bool kill = fault.Kind == "kill";
    ++Counts["cycles " + fault.Kind];
    std::vector<std::string> args = {"--state", P("sign.state").string(), "--seed", std::to_string(seed)};
    args.insert(args.end(), fault.Args.begin(), fault.Args.end());
    const fs::path backup = P("backup.xml");
    fs::remove(backup);
    fs::remove(P("at-backup.state"));
    Messages.clear();
    Statuses.clear();

    TSign sign;
    if (!sign.Start(args, P("sign.log")) || !Connect(sign)) {
        Problem(i, "could not start the sign or connect");
        return;
    }
    // A killed sign: at a random moment of the read or of what follows.
    const int killAt = kill ? static_cast<int>(rng() % 5) : -1;
    auto maybeKill = [&](int step) {
        if (step != killAt)
            return false;
        QThread::msleep(static_cast<unsigned long>(rng() % 30));
        sign.Kill();
        ++Counts["signs killed"];
        return true;
    };
    bool killed = maybeKill(0);
    if (!Settle(O.BoundMs)) {
        Problem(i, "the read did not end: " + Trail());
        Disconnect(i);
        return;
    }
    const QString afterRead = Status();
    const bool complete = afterRead == "Ready";
    // The rules after a read: a complete one is editable and has no edits;
    // a silent line leaves nothing to edit.
    if (complete && (!Form->LastReadComplete() || !Form->ngTexts->isEnabled()))
        Problem(i, "\"Ready\" but the read is not complete or the grid is off");
    if (!complete && Form->LastReadComplete())
        Problem(i, "status \"" + afterRead.toStdString() + "\" after a complete read");
    if (afterRead.startsWith("No answer from") && Form->ngTexts->isEnabled())
        Problem(i, "the grid is on although the sign never answered");
    if (clean && !complete)
        Problem(i, "a clean line gave \"" + afterRead.toStdString() + "\": " + Trail());
    ++Counts[complete ? "reads complete" : "reads failed"];

    if (complete) {
        // Edit one text and save.
        const int row = static_cast<int>(rng() % 10);
        const QString text = QStringLiteral("Soak %1 %2").arg(i).arg(rng() % 100000);
        Form->ngTexts->item(row, 6)->setText(text);
        TActionsForm *bar = Form->ActionsForm();
        bar->UpdateActions();
        if (!bar->_ac_SaveChanges->isEnabled()) {
            Problem(i, "an edited text does not enable Save");
        } else {
            killed = maybeKill(1) || killed;
            Statuses.clear();
            bar->_ac_SaveChangesExecute();
            if (!Settle(O.BoundMs))
                Problem(i, "the save did not end: " + Trail());
            const QString afterSave = Status();
            ++Counts[afterSave == "Changes Saved" ? "saves done" : "saves failed"];
            if (clean && afterSave != "Changes Saved")
                Problem(i, "a save on a clean line gave \"" + afterSave.toStdString() + "\"");
            if (afterSave == "Changes Saved") {
                bar->UpdateActions();
                if (bar->_ac_SaveChanges->isEnabled())
                    Problem(i, "\"Changes Saved\" but Save stays enabled");
                TSignState now;
                if (LoadState(P("sign.state"), now)) {
                    const auto &rec = now.Texts[static_cast<size_t>(row)];
                    const std::string want = text.toStdString();
                    if (rec[LED_REC_TEXTLEN] != want.size() ||
                        !std::equal(want.begin(), want.end(), rec.begin() + LED_REC_TEXT))
                        Problem(i, "\"Changes Saved\" but the sign does not hold the text");
                }
            }
        }
        // Back up (the bar reads the sign again first).
        if (Form->FCOM->Connected() == stConnected) {
            bar->SaveDialog = [&](QWidget *, const QString &) {
                killed = maybeKill(2) || killed;
                return QString::fromStdString(backup.string());
            };
            bar->_ac_BackupLEDExecute();
            Idle(O.BoundMs);
            if (fs::exists(backup)) {
                ++Counts["backups written"];
                std::error_code ec;
                fs::copy_file(P("sign.state"), P("at-backup.state"), fs::copy_options::overwrite_existing, ec);
                if (Status() != "Backup Done")
                    Problem(i, "a backup file was written but the status says \"" + Status().toStdString() + "\"");
            } else {
                ++Counts["backups refused"];
                if (clean)
                    Problem(i, "no backup on a clean line: " + Messages.join(" | ").toStdString());
            }
        }
        // Restore the reference.
        if (Form->FCOM->Connected() == stConnected) {
            bar->OpenDialog = [&](QWidget *) {
                killed = maybeKill(3) || killed;
                return QString::fromStdString(P("reference.xml").string());
            };
            bar->_ac_RestoreLEDExecute();
            Idle(O.BoundMs);
            const bool verified = Status() == "Restore verified";
            ++Counts[verified ? "restores verified" : "restores not verified"];
            if (clean && !verified)
                Problem(i, "a restore on a clean line gave \"" + Status().toStdString() + "\"");
            TSignState now;
            if (verified && (!LoadState(P("sign.state"), now) || !SameSign(now, RefSign)))
                Problem(i, "\"Restore verified\" but the sign does not hold the reference");
        }
    }
    maybeKill(4);
    Disconnect(i);
    sign.Stop();
    (void)killed;
    const std::string trail = Trail();

    // A backup written under faults must match what the sign held then.
    if (fs::exists(backup)) {
        TSign copy;
        if (!copy.Start({"--state", P("at-backup.state").string()}, P("sign-copy.log"))) {
            Problem(i, "the sign with the copied state did not start");
        } else {
            const auto d =
                testsupport::RunTool(LUMENO_CLI_BIN, {"diff", backup.string(), "--port", copy.Path().toStdString()},
                                     fs::path(Dir.path().toStdString()), O.BoundMs);
            if (d.Code != 0) {
                ++Counts["wrong backups"];
                Problem(i, "the backup does not match what the sign held (diff " + std::to_string(d.Code) +
                               "): " + d.Out + d.Err);
            }
        }
    }
    CleanRestore(i);
    if (O.Verbose)
        std::cout << "cycle " << i << " (" << fault.Kind << "): " << trail << "\n" << std::flush;
}

bool TWindowSoak::ClockRun()
{
    TSign sign;
    Statuses.clear();
    if (!sign.Start({"--state", P("sign.state").string()}, P("sign.log")) || !Connect(sign) || !Settle(O.BoundMs) ||
        Status() != "Ready") {
        std::cerr << "clock: no complete read: " << Trail() << "\n";
        return false;
    }
    // The same handlers as the one-second refresh, without its pause.
    long ticks = 0;
    QObject::connect(&Form->ClockTimer, &QTimer::timeout, [&]() { ++ticks; });
    Form->ClockTimer.setInterval(0);
    Form->cbUpdateClock->setChecked(true);
    Form->cbUpdateClockClick();
    const long warm = std::min<long>(1000, O.ClockReads / 10);
    double rssWarm = 0;
    QElapsedTimer t;
    t.start();
    long last = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (ticks < O.ClockReads) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ticks != last) {
            last = ticks;
            quiet.restart();
            // The refresh may have counted a read before this loop began, so a
            // run shorter than ten reads (warm 0) still takes its first figure.
            if (rssWarm == 0 && ticks >= warm)
                rssWarm = ResidentMb();
        } else if (quiet.elapsed() > 5000) {
            std::cerr << "clock: the refresh stopped after " << ticks << " reads: " << Trail() << "\n";
            return false;
        }
    }
    Form->cbUpdateClock->setChecked(false);
    WaitUntil([&]() { return !Form->Controller()->Busy(); }, O.BoundMs);
    Form->ClockTimer.stop();
    CheckIdle(0, "after the clock reads");
    const double rssEnd = ResidentMb();
    const double seconds = t.elapsed() / 1000.0;
    std::cout << "clock: " << ticks << " clock reads in " << static_cast<long>(seconds + 0.5) << " s ("
              << static_cast<long>(ticks / std::max(seconds, 0.001)) << " per second); resident " << rssWarm
              << " MB after " << warm << " reads, " << rssEnd << " MB at the end (growth " << rssEnd - rssWarm
              << " MB); message records in the pool " << Form->FCOM->Info().msgcnt << ", unreleased "
              << Form->FCOM->Info().inuse << "\n";
    if (!kMemoryFigureMeaningful)
        std::cout << "clock: memory growth not checked under a sanitizer\n";
    else if (rssEnd - rssWarm >= O.RssMb) {
        std::cerr << "clock: resident memory grew by " << rssEnd - rssWarm << " MB\n";
        ++FProblems;
    }
    if (Status() != "Ready" || !Form->LastReadComplete())
        Problem(0, "the window left \"Ready\" during the clock reads: " + Trail());
    Disconnect(0);
    return FProblems == 0;
}

bool ParseArgs(int argc, char **argv, TOptions &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (a == "--cycles" && hasValue)
                o.Cycles = std::stoi(argv[++i]);
            else if (a == "--first" && hasValue)
                o.First = std::stoi(argv[++i]);
            else if (a == "--seed" && hasValue)
                o.Seed = std::stoull(argv[++i]);
            else if (a == "--clock-reads" && hasValue)
                o.ClockReads = std::stol(argv[++i]);
            else if (a == "--rss-mb" && hasValue)
                o.RssMb = std::stod(argv[++i]);
            else if (a == "--timeout" && hasValue)
                o.TimeoutMs = std::stoi(argv[++i]);
            else if (a == "--bound" && hasValue)
                o.BoundMs = std::stoi(argv[++i]);
            else if (a == "--verbose")
                o.Verbose = true;
            else
                return false;
        } catch (const std::exception &) {
            return false;
        }
    }
    return o.Cycles >= 0 && o.First >= 0 && o.ClockReads >= 0 && o.BoundMs > 0 && o.TimeoutMs > 0;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions o;
    if (!ParseArgs(argc, argv, o)) {
        std::cerr << kUsage;
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QElapsedTimer took;
    took.start();
    TWindowSoak soak(o);
    if (!soak.Setup())
        return 2;
    if (o.ClockReads > 0)
        return soak.ClockRun() ? 0 : 1;

    double rssTenth = 0;
    for (int n = 0; n < o.Cycles; ++n) {
        soak.Cycle(o.First + n);
        if (n + 1 == std::min(10, o.Cycles))
            rssTenth = ResidentMb();
    }
    const double rssEnd = ResidentMb();
    std::cout << "window soak: base seed " << o.Seed << ", cycles " << o.First << "-" << o.First + o.Cycles - 1 << " ("
              << o.Cycles << ") in " << took.elapsed() / 1000 << " s\n";
    for (const auto &[k, v] : soak.Counts)
        std::cout << "  " << k << ": " << v << "\n";
    std::cout << "  resident memory: " << rssTenth << " MB after the tenth cycle, " << rssEnd
              << " MB after the last (growth " << rssEnd - rssTenth << " MB, limit " << o.RssMb << " MB)\n";
    long problems = soak.Problems();
    if (!kMemoryFigureMeaningful)
        std::cout << "  memory growth not checked under a sanitizer\n";
    else if (o.Cycles >= 10 && rssEnd - rssTenth > o.RssMb) {
        std::cerr << "resident memory grew by " << rssEnd - rssTenth << " MB\n";
        ++problems;
    }
    std::cout << "  problems: " << problems << "\n" << (problems == 0 ? "PASS" : "FAIL") << "\n";
    return problems == 0 ? 0 : 1;
}
