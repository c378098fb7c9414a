/*
 * Loads a backup through the model layer's check, prints any issues the check raises on standard
 * error, and turns a refusal into a one-line message for the caller.
 */
#include "CliBackup.h"

#include <iostream>
#include <sstream>

#include "Alerts.h"
#include "BackupCheck.h"
#include "Translations.h"

namespace lumeno {

bool LoadBackupForUse(const std::string &file, bool yes, THWDataValidator &model, const std::string &prefix,
                      std::string &refusal)
{
    const TBackupCheck check = CheckBackupFile(QString::fromLocal8Bit(file.c_str()), model);
    if (!check.Issues.empty()) {
        std::ostringstream text;
        TAlertArray issues = check.Issues;
        TTextAlertPresenter(text, yes).Present(issues);
        if (prefix.empty()) {
            std::cerr << text.str();
        } else {
            // With a prefix the presenter's text is cut into lines, and each non-blank line is
            // printed after the prefix; the fleet passes "NAME: " here.
            std::istringstream lines(text.str());
            for (std::string line; std::getline(lines, line);)
                if (!line.empty())
                    std::cerr << prefix << line << "\n";
        }
        std::cerr.flush();
    }
    // Usable is asked with `yes`, so --yes can let a file with confirmable issues pass; the issues
    // were printed above in either case.
    if (check.Usable(yes))
        return true;
    refusal = check.Reason.empty()
                  ? FillText(TrText("LumenoCli", "the backup file %1 was refused"), {file})
                  : FillText(TrText("LumenoCli", "the backup file %1 was refused: %2"), {file, check.Reason});
    return false;
}

} // namespace lumeno
