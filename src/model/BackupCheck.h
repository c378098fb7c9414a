#pragma once
// Checking a backup document before it is used (restore, diff, preview, an
// upload to the service): the document is loaded into a model, every issue
// the load raises is gathered, and the outcome is one of three: accepted,
// needing confirmation (issues only an operator's yes lets through), or
// refused (a file that cannot be read, is no backup, or is damaged).
//
// Nothing is shown or printed here: each client presents the issues in its
// own way (the command line on standard error, the service in its answer)
// from the same check. The model's presenter is replaced for the load, so
// neither its own nor the module-wide presenter is asked.

#include <string>
#include <vector>

#include <QString>

#include "Alerts.h"
#include "DataValidator.h"

namespace lumeno {

enum class TBackupVerdict {
    Accepted,          // usable as it is (info issues at most)
    NeedsConfirmation, // usable only once the confirmation issues are answered yes
    Refused,           // never usable
};

struct TBackupCheck {
    TBackupVerdict Verdict = TBackupVerdict::Refused;
    // Every issue of the load, in the order raised.
    TAlertArray Issues;
    // Refused or needing confirmation: the loader's one-line reason (the first
    // issue's title and explanation, or why the file could not be read); it
    // may be empty for a refusal. Empty when accepted.
    std::string Reason;

    // Whether the document may be used; `confirmed`: every confirmation issue
    // was answered yes.
    bool Usable(bool confirmed) const
    {
        return Verdict == TBackupVerdict::Accepted || (confirmed && Verdict == TBackupVerdict::NeedsConfirmation);
    }
    // The titles of the issues that need confirmation, in order.
    std::vector<std::string> ConfirmationNames() const;
    // Each issue as one line: "[confirm] Previous Version!: <explanation>".
    std::vector<std::string> IssueLines() const;
};

// Loads the backup document `bytes` (UTF-8 or any encoding the XML reader
// detects) into `model` and checks it. Confirmation issues are taken as
// answered yes while loading, so that an accepted or confirmable document is
// loaded completely; Verdict tells whether they still need an answer.
TBackupCheck CheckBackupText(const std::string &bytes, THWDataValidator &model);
// The same for the file at `path` (a file that cannot be read is refused).
TBackupCheck CheckBackupFile(const QString &path, THWDataValidator &model);

} // namespace lumeno
