/*
 * Classifies a backup load. The model's presenter is swapped for one that records every issue
 * list, the load runs, then the model's validation runs only if the load succeeded, and the old
 * presenter is restored. The verdict is chosen in order: any failure or altCancel refuses, then
 * any altConfirm needs confirmation, else the document is accepted.
 */
#include "BackupCheck.h"

#include <functional>

namespace lumeno {

namespace {

// Keeps every issue list the load presents. A list with a refusing issue
// stops the load, as any presenter must; confirmation issues let it go on.
class TGatheringPresenter : public IAlertPresenter {
public:
    bool Present(TAlertArray &alerts) override
    {
        for (const TAlert &a : alerts)
            AddAlert(Issues, a);
        // Returning true for lists with confirm issues lets the load run to its end, so a
        // confirmable document is loaded completely.
        return !HasAlertOfType(alerts, altCancel);
    }
    TAlertArray Issues;
};

TBackupCheck Check(THWDataValidator &model, const std::function<bool(std::string &)> &load)
{
    TGatheringPresenter gather;
    IAlertPresenter *const before = model.Presenter();
    model.SetPresenter(&gather);
    TBackupCheck check;
    bool ok = load(check.Reason);
    if (ok)
        ok = model.isValid(nullptr, true);
    // Restored before returning: gather lives on this stack frame and must not stay installed in
    // the model.
    model.SetPresenter(before);
    check.Issues = std::move(gather.Issues);
    if (!ok || HasAlertOfType(check.Issues, altCancel)) {
        check.Verdict = TBackupVerdict::Refused;
    } else if (HasAlertOfType(check.Issues, altConfirm)) {
        // front() has an element here because an altConfirm issue exists; the reason is the first
        // issue raised, which may be an info issue ahead of it.
        check.Verdict = TBackupVerdict::NeedsConfirmation;
        // What the loader says when nobody confirms.
        check.Reason = check.Issues.front().Name + " " + check.Issues.front().Description;
    } else {
        check.Verdict = TBackupVerdict::Accepted;
        check.Reason.clear();
    }
    return check;
}

} // namespace

std::vector<std::string> TBackupCheck::ConfirmationNames() const
{
    std::vector<std::string> names;
    for (const TAlert &a : Issues)
        if (a.AlertType == altConfirm)
            names.push_back(a.Name);
    return names;
}

std::vector<std::string> TBackupCheck::IssueLines() const
{
    std::vector<std::string> lines;
    for (const TAlert &a : Issues)
        lines.push_back(std::string("[") + AlertTypeText(a.AlertType) + "] " + a.Name + ": " + a.Description);
    return lines;
}

TBackupCheck CheckBackupText(const std::string &bytes, THWDataValidator &model)
{
    return Check(model, [&](std::string &error) { return LoadBackupText(bytes, model, BACKUP_ROOT, &error); });
}

TBackupCheck CheckBackupFile(const QString &path, THWDataValidator &model)
{
    return Check(model, [&](std::string &error) { return LoadBackupFile(path, model, BACKUP_ROOT, &error); });
}

} // namespace lumeno
