/*
 * Runs read, backup, restore, diff or set-clock on the signs of a fleet file, several at a time,
 * inside one Qt event loop. CmdFleet checks the subcommand's arguments and builds TFleetOptions;
 * RunFleet loads the fleet file and checks the folder; TFleetRun does the work. Each sign is a
 * TJob that goes from Waiting to Running to a final outcome. A session's callbacks chain connect,
 * operation and Finish, and Finish schedules the next start. Results print per sign as each ends,
 * then come a summary and the exit code.
 */
#include "CliFleet.h"
#include "CliBackup.h"
#include "CliCommands.h"
#include "Translations.h"

#include "CPDrv.h"
#include "ConfigText.h"
#include "FleetFile.h"
#include "LED_Commands.h"
#include "SignSession.h"
#include "SignValues.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QTimer>

namespace lumeno {

namespace {

// The subcommand words: CmdFleet matches its second argument against these, and ShowBar prints
// them.
const char *CommandName(TFleetCommand c)
{
    switch (c) {
    case TFleetCommand::Read: return "read";
    case TFleetCommand::Backup: return "backup";
    case TFleetCommand::Restore: return "restore";
    case TFleetCommand::Diff: return "diff";
    case TFleetCommand::SetClock: return "set-clock";
    }
    return "";
}

// Waiting and Running are the only states that are not final; the other four decide the summary
// counts and the exit code.
enum class TOutcome { Waiting, Running, Done, Differs, SignFailed, FileFailed };

// One sign's state. Session exists only from Start until the deferred reset after Finish; File and
// Config are filled only for the commands noted beside them.
struct TJob {
    TFleetSign Sign;
    std::unique_ptr<TSignSession> Session;
    std::unique_ptr<THWDataValidator> File;   // restore, diff: the sign's backup file
    std::unique_ptr<THWDataValidator> Config; // read: what the sign holds
    QString Firmware;
    QElapsedTimer Clock;
    TOutcome Outcome = TOutcome::Waiting;
    std::string Error;
    double Fraction = 0; // steps done of the running operation
};

class TFleetRun {
public:
    // FMaxRunning is --jobs when given, else the fleet size capped at kFleetDefaultJobs; an empty
    // fleet gives 0, and nothing starts.
    TFleetRun(const TFleetOptions &o, const std::vector<TFleetSign> &signs) : FOpt(o)
    {
        for (const TFleetSign &s : signs) {
            FJobs.emplace_back(std::make_unique<TJob>());
            FJobs.back()->Sign = s;
        }
        const int count = static_cast<int>(FJobs.size());
        FMaxRunning = o.Jobs > 0 ? o.Jobs : std::min(count, kFleetDefaultJobs);
        // read prints configurations on standard output; the lines about the
        // signs then go to standard error.
        FLines = o.Command == TFleetCommand::Read ? &std::cerr : &std::cout;
    }

    // Backups are loaded before LaunchMore, so refused files are already final and get skipped.
    // The loop runs only when some job started; if every job ended at loading, no Finish would
    // ever quit it.
    int Run()
    {
        if (FOpt.Command == TFleetCommand::Restore || FOpt.Command == TFleetCommand::Diff)
            for (size_t i = 0; i < FJobs.size(); ++i)
                LoadBackup(i);
        LaunchMore();
        if (FRunning > 0)
            FLoop.exec();
        FProgress.Clear();
        PrintResults();
        return ExitCode();
    }

private:
    // A sign's backup is NAME.xml in the DIR folder; backup writes it there, and restore and diff
    // read it.
    QString BackupPath(const TJob &job) const
    {
        return QDir(QString::fromLocal8Bit(FOpt.Dir.c_str()))
            .filePath(QString::fromStdString(job.Sign.Name) + QStringLiteral(".xml"));
    }
    static std::string Local(const QString &s) { return s.toLocal8Bit().toStdString(); }

    // Loads and checks the sign's backup file before the sign is contacted;
    // a refused file ends the sign at once.
    void LoadBackup(size_t i)
    {
        TJob &job = *FJobs[i];
        const QString path = BackupPath(job);
        // The clock is started so that Finish can print an elapsed time for a job that never ran.
        if (!QFileInfo(path).isFile()) {
            job.Clock.start();
            Finish(i, TOutcome::FileFailed, FillText(TrText("LumenoCli", "no backup file %1"), {Local(path)}));
            return;
        }
        job.File = std::make_unique<THWDataValidator>();
        std::string refusal;
        if (!LoadBackupForUse(Local(path), FOpt.Yes, *job.File, job.Sign.Name + ": ", refusal)) {
            job.Clock.start();
            // The job is still Waiting, so Finish only records the outcome and prints the line;
            // FRunning is untouched.
            Finish(i, TOutcome::FileFailed, refusal);
        }
    }

    void LaunchMore()
    {
        // The scan runs from the front, so signs start in fleet-file order; running and finished
        // jobs are passed over.
        for (size_t i = 0; i < FJobs.size() && FRunning < FMaxRunning; ++i)
            if (FJobs[i]->Outcome == TOutcome::Waiting)
                Start(i);
    }

    void Start(size_t i)
    {
        TJob &job = *FJobs[i];
        // Outcome becomes Running before any callback can fire, so Finish sees wasRunning and
        // frees the slot.
        job.Outcome = TOutcome::Running;
        job.Clock.start();
        ++FRunning;
        job.Session = std::make_unique<TSignSession>();
        TSignSession &s = *job.Session;
        s.SetConnectTimeout(FOpt.ConnectTimeoutMs);
        s.SetTlsFiles(job.Sign.Tls);
        // The callbacks hold the index, not a reference to the job; FJobs is not resized after
        // construction, so i keeps naming this job. The fraction is capped at 1.
        s.SetProgress([this, i](int done, int total, const std::string &) {
            if (total > 0)
                FJobs[i]->Fraction = std::min(1.0, static_cast<double>(done) / total);
            ShowBar();
        });
        // A positive per-sign time-out from the fleet file wins over the --timeout value.
        const int timeout = job.Sign.TimeoutMs > 0 ? job.Sign.TimeoutMs : FOpt.TimeoutMs;
        // On a failed connection the job ends with the session's error; on success the operation
        // is started, each async step chained from the one before.
        s.ConnectAsync(job.Sign.Port, job.Sign.Rate, timeout, [this, i](bool ok) {
            if (!ok)
                Finish(i, TOutcome::SignFailed, FJobs[i]->Session->Error());
            else
                Operate(i);
        });
        ShowBar();
    }

    void Operate(size_t i)
    {
        TJob &job = *FJobs[i];
        TSignSession &s = *job.Session;
        switch (FOpt.Command) {
        case TFleetCommand::Read:
        case TFleetCommand::Backup:
        // Read, backup and diff all begin with a full read; AfterRead tells them apart.
        case TFleetCommand::Diff: s.FullReadAsync([this, i](bool ok) { AfterRead(i, ok); }); break;
        case TFleetCommand::Restore: s.RestoreAsync(*job.File, [this, i](bool ok) { AfterRestore(i, ok); }); break;
        case TFleetCommand::SetClock:
            // Every sign gets the same FOpt.Time, fixed once in CmdFleet, not the time at which
            // that sign is reached.
            s.RunAsync(StepsOf(SetClockPlan(FOpt.Time)), TSignOpKind::Clock, "Setting clock", [this, i](bool ok) {
                if (!ok) {
                    Finish(i, TOutcome::SignFailed,
                           FillText(TrText("LumenoCli", "setting the clock failed: %1"),
                                    {FJobs[i]->Session->FailureText()}));
                    return;
                }
                Finish(i, TOutcome::Done, FillText(TrText("LumenoCli", "clock set to %1"), {ClockTimeText(FOpt.Time)}));
            });
            break;
        }
    }

    // The message for a failed read: a line that never answered says so.
    std::string ReadFailure(const TJob &job) const
    {
        const TSignResult &r = job.Session->Result();
        // Silent marks a read that got no answer at all, so the message names the port and speed
        // instead of a failed step.
        if (r.Silent)
            return FillText(TrText("LumenoCli", "no answer from the sign on %1 at %2 bit/s"),
                            {job.Sign.Port, std::to_string(BaudRateToValue(job.Sign.Rate))});
        return r.FailureText();
    }

    void AfterRead(size_t i, bool ok)
    {
        TJob &job = *FJobs[i];
        TSignSession &s = *job.Session;
        if (!ok) {
            Finish(i, TOutcome::SignFailed, ReadFailure(job));
            return;
        }
        switch (FOpt.Command) {
        case TFleetCommand::Read:
            job.Config = std::make_unique<THWDataValidator>();
            // Config is a model the job owns, because the session is reset after Finish while
            // PrintResults needs the values at the end.
            job.Config->AssignValues(s.Model());
            job.Firmware = s.Firmware();
            Finish(i, TOutcome::Done, TrText("LumenoCli", "read"));
            return;
        case TFleetCommand::Backup: {
            const QString path = BackupPath(job);
            std::string error;
            if (!SaveBackupFile(path, s.Model(), BACKUP_ROOT, &error))
                Finish(i, TOutcome::FileFailed,
                       FillText(TrText("LumenoCli", "cannot write the backup %1: %2"), {Local(path), error}));
            else
                Finish(i, TOutcome::Done, TrText("LumenoCli", "backup written"));
            return;
        }
        case TFleetCommand::Diff: {
            // DiffItems gives one line per differing item; Finish prints them indented under the
            // sign's line.
            const std::vector<std::string> diffs = DiffItems(s.Model(), *job.File);
            const std::string file = Local(BackupPath(job));
            if (diffs.empty()) {
                Finish(i, TOutcome::Done, FillText(TrText("LumenoCli", "holds the values of %1"), {file}));
                return;
            }
            const int count = static_cast<int>(diffs.size());
            const std::string text =
                FillText(TrCount("LumenoCli", "differs from %1 in %n items", nullptr, count), {file});
            Finish(i, TOutcome::Differs, text, diffs);
            return;
        }
        // Restore and set-clock never reach AfterRead.
        default: return;
        }
    }

    void AfterRestore(size_t i, bool ok)
    {
        TJob &job = *FJobs[i];
        TSignSession &s = *job.Session;
        const TSignResult &result = s.Result();
        // The checks run in order: failed writes, then an incomplete read-back, then the
        // comparison with the file; only the first one that fails is reported.
        if (!result.WriteFailures.empty()) {
            Finish(i, TOutcome::SignFailed,
                   FillText(TrText("LumenoCli", "writing the sign failed: %1"), {result.WriteFailureText()}));
            return;
        }
        if (!result.Complete()) {
            Finish(i, TOutcome::SignFailed,
                   FillText(TrText("LumenoCli", "reading the sign back failed: %1"), {ReadFailure(job)}));
            return;
        }
        const std::vector<std::string> diffs = DiffItems(s.Model(), *job.File);
        // Even with no write failures and a complete read-back, ok being false still fails the
        // sign, with any differing items listed.
        if (!ok || !diffs.empty()) {
            Finish(i, TOutcome::SignFailed,
                   TrText("LumenoCli", "the sign does not hold the backup's values after the restore"), diffs);
            return;
        }
        Finish(i, TOutcome::Done, TrText("LumenoCli", "restored and checked"));
    }

    void Finish(size_t i, TOutcome outcome, const std::string &text, const std::vector<std::string> &details = {})
    {
        TJob &job = *FJobs[i];
        // A job that never ran only gets its line; only a running job frees a slot and schedules
        // the next start.
        const bool wasRunning = job.Outcome == TOutcome::Running;
        job.Outcome = outcome;
        if (outcome == TOutcome::SignFailed || outcome == TOutcome::FileFailed)
            job.Error = text;
        char took[32];
        // Example: 1500 ms elapsed prints " (1.5 s)".
        std::snprintf(took, sizeof took, " (%.1f s)", static_cast<double>(job.Clock.elapsed()) / 1000.0);
        // The progress line is cleared first so that the result line is not mixed into it on the
        // terminal.
        FProgress.Clear();
        *FLines << job.Sign.Name << ": " << text << took << "\n";
        for (const std::string &d : details)
            *FLines << "  " << d << "\n";
        FLines->flush();
        if (!wasRunning)
            return;
        --FRunning;
        // The session ends outside its own callback; then the next sign starts.
        QTimer::singleShot(0, &FContext, [this, i] {
            FJobs[i]->Session.reset();
            LaunchMore();
            // When FRunning is still 0 after LaunchMore, no job is waiting either, because
            // LaunchMore would have started one, so the run is over.
            if (FRunning == 0)
                FLoop.quit();
            else
                ShowBar();
        });
    }

    void ShowBar()
    {
        if (!FProgress.On())
            return;
        // Finished jobs count 1, running jobs their Fraction, and waiting jobs 0; for example, 4
        // signs with one finished and one half done give 1.5 of 4.
        double done = 0;
        int finished = 0;
        for (const auto &j : FJobs) {
            if (j->Outcome == TOutcome::Running)
                done += j->Fraction;
            else if (j->Outcome != TOutcome::Waiting) {
                done += 1;
                ++finished;
            }
        }
        const int total = static_cast<int>(FJobs.size());
        FProgress.Show(std::string("fleet ") + CommandName(FOpt.Command) + " " + TProgressLine::Bar(done, total) + " " +
                       std::to_string(finished) + "/" + std::to_string(total) + " signs, " + std::to_string(FRunning) +
                       " running");
    }

    // Configurations print only after all signs end, in fleet-file order; the text form leaves out
    // failed signs, while JSON lists them with ok false and their error.
    void PrintResults()
    {
        int done = 0, differ = 0, failed = 0;
        for (const auto &j : FJobs) {
            done += j->Outcome == TOutcome::Done;
            differ += j->Outcome == TOutcome::Differs;
            failed += j->Outcome == TOutcome::SignFailed || j->Outcome == TOutcome::FileFailed;
        }
        if (FOpt.Command == TFleetCommand::Read) {
            if (FOpt.Json) {
                QJsonArray signs;
                for (const auto &j : FJobs) {
                    QJsonObject o;
                    o["name"] = QString::fromStdString(j->Sign.Name);
                    o["ok"] = j->Config != nullptr;
                    if (j->Config)
                        o["config"] = ConfigJson(*j->Config, j->Firmware);
                    else
                        o["error"] = QString::fromStdString(j->Error);
                    signs.append(o);
                }
                QJsonObject all;
                all["signs"] = signs;
                std::cout << QJsonDocument(all).toJson(QJsonDocument::Indented).toStdString();
            } else {
                bool first = true;
                for (const auto &j : FJobs) {
                    if (!j->Config)
                        continue;
                    std::cout << (first ? "" : "\n") << "[" << j->Sign.Name << "]\n"
                              << ConfigLines(*j->Config, j->Firmware);
                    first = false;
                }
            }
            std::cout.flush();
        }
        // Only diff produces Differs, so only its summary splits the finished signs into equal and
        // differing.
        const std::string summary =
            FOpt.Command == TFleetCommand::Diff
                ? FillText(TrText("LumenoCli", "%1 equal, %2 differ, %3 failed"),
                           {std::to_string(done), std::to_string(differ), std::to_string(failed)})
                : FillText(TrText("LumenoCli", "%1 done, %2 failed"), {std::to_string(done), std::to_string(failed)});
        *FLines << summary << std::endl;
    }

    int ExitCode() const
    {
        bool sign = false, file = false, differs = false;
        for (const auto &j : FJobs) {
            sign = sign || j->Outcome == TOutcome::SignFailed;
            file = file || j->Outcome == TOutcome::FileFailed;
            differs = differs || j->Outcome == TOutcome::Differs;
        }
        // Any sign failure gives exSign, else any file failure gives exFile, else any difference
        // gives exDiffers; a run with both sign and file failures exits with exSign.
        return sign ? exSign : file ? exFile : differs ? exDiffers : exDone;
    }

    // This refers to the caller's options, which RunFleet keeps alive for the whole run.
    const TFleetOptions &FOpt;
    std::vector<std::unique_ptr<TJob>> FJobs;
    std::ostream *FLines;
    QEventLoop FLoop;
    QObject FContext;
    int FMaxRunning = 1;
    int FRunning = 0;
    TProgressLine FProgress;
};

} // namespace

int RunFleet(const TFleetOptions &options)
{
    TFleetFile fleet;
    // A fleet file that does not load stops the run before the folder or any sign is checked.
    if (!fleet.Load(QString::fromLocal8Bit(options.File.c_str()))) {
        Err(FillText(TrText("LumenoCli", "the fleet file was refused: %1"), {fleet.Error()}));
        return exFile;
    }
    if (options.Command == TFleetCommand::Backup || options.Command == TFleetCommand::Restore ||
        options.Command == TFleetCommand::Diff) {
        // Only backup, restore and diff use DIR; if it is not a folder, that is a file error,
        // exFile, and no sign is contacted.
        if (!QFileInfo(QString::fromLocal8Bit(options.Dir.c_str())).isDir()) {
            Err(FillText(TrText("LumenoCli", "%1 is not a folder"), {options.Dir}));
            return exFile;
        }
    }
    TFleetRun run(options, fleet.Signs());
    return run.Run();
}

int CmdFleet(const TArgs &a, const TLinkSettings &)
{
    TFleetOptions o;
    o.File = a.Positional[0];
    const std::string &cmd = a.Positional[1];
    bool known = false;
    // Each name is compared with all five words; since the words differ, at most one matches.
    for (TFleetCommand c : {TFleetCommand::Read, TFleetCommand::Backup, TFleetCommand::Restore, TFleetCommand::Diff,
                            TFleetCommand::SetClock}) {
        if (cmd == CommandName(c)) {
            o.Command = c;
            known = true;
        }
    }
    if (!known)
        return Usage(
            LumenoCli::tr("fleet: unknown command \"%1\" (read, backup, restore, diff or set-clock)").arg(Q(cmd)));
    const bool needsDir =
        o.Command == TFleetCommand::Backup || o.Command == TFleetCommand::Restore || o.Command == TFleetCommand::Diff;
    // For example, "fleet F backup" fails here for want of DIR, and "fleet F read X" fails on the
    // extra word.
    if (needsDir && a.Positional.size() < 3)
        return Usage(LumenoCli::tr("fleet %1: missing argument DIR").arg(Q(cmd)));
    if (!needsDir && a.Positional.size() > 2)
        return Usage(LumenoCli::tr("fleet %1: unexpected argument \"%2\"").arg(Q(cmd), Q(a.Positional[2])));
    if (needsDir)
        o.Dir = a.Positional[2];
    if (a.Flags.count("json") && o.Command != TFleetCommand::Read)
        return Usage(LumenoCli::tr("fleet %1 does not take --json").arg(Q(cmd)));
    if (a.Flags.count("yes") && o.Command != TFleetCommand::Restore && o.Command != TFleetCommand::Diff)
        return Usage(LumenoCli::tr("fleet %1 does not take --yes").arg(Q(cmd)));
    if (a.Values.count("time") && o.Command != TFleetCommand::SetClock)
        return Usage(LumenoCli::tr("fleet %1 does not take --time").arg(Q(cmd)));
    o.Json = a.Flags.count("json") > 0;
    o.Yes = a.Flags.count("yes") > 0;
    if (const auto it = a.Values.find("jobs"); it != a.Values.end()) {
        long n = 0;
        if (!ParseNumber(it->second, 1, kFleetMaxJobs, n))
            return Usage(
                LumenoCli::tr("invalid --jobs \"%1\" (1 to %2)").arg(Q(it->second), Q(std::to_string(kFleetMaxJobs))));
        o.Jobs = static_cast<int>(n);
    }
    // The link options a fleet takes: a port comes from the file, never --port.
    TArgs link = a;
    // ResolveLink runs on a copy whose --port is "fleet"; only the two time-outs from its result
    // are used, because each sign's port and speed come from the fleet file.
    link.Values["port"] = "fleet";
    TLinkSettings l;
    if (int rc = ResolveLink(link, l); rc >= 0)
        return rc;
    o.TimeoutMs = l.TimeoutMs;
    o.ConnectTimeoutMs = l.ConnectTimeoutMs;
    if (o.Command == TFleetCommand::SetClock)
        if (int rc = ClockTimeFromArgs(a, o.Time); rc >= 0)
            return rc;
    return RunFleet(o);
}

} // namespace lumeno
