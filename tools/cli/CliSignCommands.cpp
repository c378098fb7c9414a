// The commands on one sign's configuration: read, backup, restore, diff, the
// clock, and the changes of texts, the display mode and the defaults.

#include <ctime>
#include <iostream>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include "CliBackup.h"
#include "CliCommands.h"
#include "ConfigText.h"
#include "SignValues.h"
#include "TextCodec.h"
#include "Translations.h"

namespace lumeno {

namespace {

// Loads the backup file of restore and diff (its issues on standard error);
// false (message printed) when it is refused.
bool LoadBackupArgument(const TArgs &a, THWDataValidator &model)
{
    // The yes flag is handed on to LoadBackupForUse. On refusal only the refusal text is printed,
    // so the caller has only to pick the exit code.
    std::string refusal;
    if (LoadBackupForUse(a.Positional[0], a.Flags.count("yes") > 0, model, std::string(), refusal))
        return true;
    Err(refusal);
    return false;
}

// Restore and diff: the backup file is loaded and checked before the sign's
// port is opened. -1 or the exit code.
int LoadBackupAndOpen(const TArgs &a, THWDataValidator &file, TRunner &r)
{
    // The backup is loaded and checked before the port is opened, so a refused file ends with
    // exFile and never touches the sign. -1 means "go on": callers treat any value >= 0 as an exit
    // code, so every exit code must be non-negative.
    if (!LoadBackupArgument(a, file))
        return exFile;
    if (!r.Open())
        return exSign;
    return -1;
}

} // namespace

int CmdRead(const TArgs &a, const TLinkSettings &l)
{
    TRunner r(l);
    // Read runs only once Open has succeeded, and either failure ends with exSign.
    if (!r.Open() || !r.Read())
        return exSign;
    const THWDataValidator &model = r.Model();
    // With the json flag the model and firmware text go out as indented JSON; otherwise they go
    // out as the lines of ConfigLines.
    if (a.Flags.count("json"))
        std::cout
            << QJsonDocument(ConfigJson(model, r.Session().Firmware())).toJson(QJsonDocument::Indented).toStdString();
    else
        std::cout << ConfigLines(model, r.Session().Firmware());
    std::cout.flush();
    return exDone;
}

int CmdBackup(const TArgs &a, const TLinkSettings &l)
{
    // No argument gives the dated name in the working directory, and an existing folder gives the
    // dated name inside it. For example, "backups" as a folder gives "backups/Backup_LED_…". Any
    // other path is used as given.
    QString path = a.Positional.empty() ? QString() : QString::fromLocal8Bit(a.Positional[0].c_str());
    // Backup_LED_dd_mmm_yyyy_hh_nn.xml for the current local time.
    const QString dated = BackupFileName(QDateTime::currentDateTime());
    if (path.isEmpty())
        path = dated;
    else if (QFileInfo(path).isDir())
        path = QDir(path).filePath(dated);
    const QFileInfo target(path);
    // The target folder is checked before the port is opened, so a bad path costs no read of the
    // sign.
    if (!target.absoluteDir().exists()) {
        Err(LumenoCli::tr("cannot write %1: the folder does not exist").arg(Q(Utf8(path))));
        return exFile;
    }
    TRunner r(l);
    if (!r.Open())
        return exSign;
    // A failed read writes no file, so an incomplete model never becomes a backup.
    if (!r.Read()) {
        Err(LumenoCli::tr("no backup written"));
        return exSign;
    }
    std::string error;
    if (!SaveBackupFile(path, r.Model(), BACKUP_ROOT, &error)) {
        Err(LumenoCli::tr("cannot write the backup: %1").arg(Q(error)));
        return exFile;
    }
    std::cout << LumenoCli::tr("Backup written to %1").arg(path).toStdString() << std::endl;
    return exDone;
}

int CmdRestore(const TArgs &a, const TLinkSettings &l)
{
    THWDataValidator fileModel;
    TRunner r(l);
    if (int rc = LoadBackupAndOpen(a, fileModel, r); rc >= 0)
        return rc;
    // Restore writes the file's values and reads the sign back. The result is then judged in
    // order: write failures first, then an incomplete read-back, then values that differ.
    const bool ok = r.Session().Restore(fileModel);
    const TSignResult &result = r.Session().Result();
    if (!result.WriteFailures.empty()) {
        Err(LumenoCli::tr("writing the sign failed: %1").arg(Q(result.WriteFailureText())));
        return exSign;
    }
    if (!result.Complete()) {
        Err(r.ReadFailure());
        return exSign;
    }
    const std::vector<std::string> diffs = DiffItems(r.Model(), fileModel);
    // A Restore that is not Ok() but shows no differences still fails, printing only the heading
    // line.
    if (!ok || !diffs.empty()) {
        Err(LumenoCli::tr("the sign does not hold the backup's values after the restore:"));
        for (const std::string &d : diffs)
            std::cerr << "  " << d << "\n";
        return exSign;
    }
    std::cout << LumenoCli::tr("Restored %1 to the sign and checked it").arg(Q(a.Positional[0])).toStdString()
              << std::endl;
    return exDone;
}

int CmdDiff(const TArgs &a, const TLinkSettings &l)
{
    THWDataValidator fileModel;
    TRunner r(l);
    if (int rc = LoadBackupAndOpen(a, fileModel, r); rc >= 0)
        return rc;
    // Unlike restore, the differences go to standard output and the exit code is exDiffers, so a
    // script can tell "differs" from a sign failure (exSign).
    if (!r.Read())
        return exSign;
    const std::vector<std::string> diffs = DiffItems(r.Model(), fileModel);
    if (diffs.empty()) {
        std::cout << LumenoCli::tr("The sign holds the values of %1").arg(Q(a.Positional[0])).toStdString()
                  << std::endl;
        return exDone;
    }
    for (const std::string &d : diffs)
        std::cout << d << "\n";
    std::cout.flush();
    return exDiffers;
}

int CmdReadClock(const TArgs &a, const TLinkSettings &l)
{
    TRunner r(l);
    if (!r.Open())
        return exSign;
    // The clock plan runs as one Clock operation, and its answer lands in the model's Clock, which
    // is printed below.
    if (!r.Run(StepsOf(ReadClockPlan()), TSignOpKind::Clock, TrText("LumenoCli", "Reading clock"),
               TrText("LumenoCli", "reading the clock")))
        return exSign;
    const THWDataValidator &model = r.Model();
    if (a.Flags.count("json"))
        std::cout << QJsonDocument(ClockJson(model.Clock)).toJson(QJsonDocument::Indented).toStdString();
    else
        std::cout << ClockText(model.Clock) << "\n";
    std::cout.flush();
    return exDone;
}

int CmdSetClock(const TArgs &a, const TLinkSettings &l)
{
    std::tm tm{};
    // A bad time argument ends here with its exit code, before any port is opened.
    if (int rc = ClockTimeFromArgs(a, tm); rc >= 0)
        return rc;
    TRunner r(l);
    if (!r.Open())
        return exSign;
    if (!r.Run(StepsOf(SetClockPlan(tm)), TSignOpKind::Clock, TrText("LumenoCli", "Setting clock"),
               TrText("LumenoCli", "setting the clock")))
        return exSign;
    std::cout << LumenoCli::tr("Clock set to %1").arg(Q(ClockTimeText(tm))).toStdString() << std::endl;
    return exDone;
}

int CmdSetText(const TArgs &a, const TLinkSettings &l)
{
    int n = 0;
    TItemOptions o;
    // ParseItemArgs checks the item number against LED_TEXT_COUNT and fills the options. The
    // number it gives is 1-based, so the model is edited at n - 1.
    if (int rc = ParseItemArgs(a, LED_TEXT_COUNT, "text", n, o); rc >= 0)
        return rc;
    const QString text = QString::fromLocal8Bit(a.Positional[1].c_str());
    const std::vector<uint8_t> bytes = QStringToCp1252(text);
    // The limit is measured in CP1252 bytes after conversion, not in QString characters.
    if (bytes.size() > LED_MAX_TEXT_LEN)
        return Usage(LumenoCli::tr("the text has %n characters; a text item holds at most %1", nullptr,
                                   static_cast<int>(bytes.size()))
                         .arg(LED_MAX_TEXT_LEN));
    // The hint about characters is only a warning on standard error, and the write still goes on.
    if (const QString hint = UnsupportedCharactersHint(text); !hint.isEmpty())
        Err(Utf8(hint));
    // Only the chosen text item and its options change in the model that ReadEditWrite hands to
    // this edit.
    return ReadEditWrite(l, [&](THWDataValidator &m) {
        m.SetText(n - 1, text);
        ApplyItemOptions(o, {TItemRef::Text, n - 1}, m);
    });
}

int CmdSetMode(const TArgs &a, const TLinkSettings &l)
{
    uint8_t mode = 0;
    // ParseMode takes either a name or a number in 0..15. Only DisplayMode is changed.
    if (!ParseMode(a.Positional[0], mode))
        return Usage(
            LumenoCli::tr("invalid mode \"%1\" (consecutive list, clock, text 1..text 10, graphic 1..graphic 4, 0..15)")
                .arg(Q(a.Positional[0])));
    return ReadEditWrite(l, [&](THWDataValidator &m) { m.DisplayMode = mode; });
}

int CmdSetDefaults(const TArgs &a, const TLinkSettings &l)
{
    // -1 marks an option that was not given, a value a parsed uint8_t never takes. For example,
    // with only --speed, brightness stays -1 and DefaultBrightness is left as the model holds it.
    int speed = -1, brightness = -1;
    uint8_t v = 0;
    auto it = a.Values.find("speed");
    if (it != a.Values.end()) {
        if (!ParseSpeed(it->second, false, v))
            return Usage(LumenoCli::tr("invalid --speed \"%1\" (very slow, slow, medium, fast, very fast, 0..4)")
                             .arg(Q(it->second)));
        speed = v;
    }
    it = a.Values.find("brightness");
    if (it != a.Values.end()) {
        if (!ParseBrightness(it->second, false, v))
            return Usage(
                LumenoCli::tr("invalid --brightness \"%1\" (10%, 20%, 40%, 60%, 80%, 100%, 0..99)").arg(Q(it->second)));
        brightness = v;
    }
    // With neither option there is nothing to write, so the command is refused before the sign is
    // opened.
    if (speed < 0 && brightness < 0)
        return Usage(LumenoCli::tr("set-defaults needs --speed and/or --brightness"));
    return ReadEditWrite(l, [&](THWDataValidator &m) {
        if (speed >= 0)
            m.DefaultSpeed = static_cast<uint8_t>(speed);
        if (brightness >= 0)
            m.DefaultBrightness = static_cast<uint8_t>(brightness);
    });
}

} // namespace lumeno
