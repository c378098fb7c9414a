/*
 * Holds issue lists, the module-wide default presenter and the console presenter. AddAlert appends
 * entries with Confirmed false and drops altNone. PresentAlerts hands a non-empty list to the
 * presenter it is given, or applies the fixed rule when that is null; it never reads the
 * module-wide default itself. TTextAlertPresenter prints every issue, refuses on any altCancel,
 * then walks the altConfirm issues in order and stops at the first one not answered yes.
 */
#include "Alerts.h"
#include "Translations.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <istream>
#include <ostream>

namespace lumeno {

namespace {
// Stored and read atomically; the pointer is not owned, so an installed presenter must outlive its
// installation.
std::atomic<IAlertPresenter *> g_presenter{nullptr};

// Strips leading and trailing whitespace, so the console answer "  y\r" read from CRLF input
// becomes "y".
std::string Trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}
} // namespace

void AddAlert(TAlertArray &Alerts, TAlertType AlertType, const std::string &Name, const std::string &Description)
{
    if (AlertType == altNone)
        return;
    TAlert a;
    a.AlertType = AlertType;
    a.Name = Name;
    a.Description = Description;
    a.Confirmed = false;
    Alerts.push_back(std::move(a));
}

// Only type, name and description are copied: a confirmed source issue is appended with Confirmed
// false, and an altNone one is dropped.
void AddAlert(TAlertArray &Alerts, const TAlert &Alert)
{
    AddAlert(Alerts, Alert.AlertType, Alert.Name, Alert.Description);
}

bool HasAlertOfType(const TAlertArray &Alerts, TAlertType AlertType)
{
    return std::any_of(Alerts.begin(), Alerts.end(), [AlertType](const TAlert &a) { return a.AlertType == AlertType; });
}

IAlertPresenter::~IAlertPresenter() = default;

void SetAlertPresenter(IAlertPresenter *presenter)
{
    g_presenter.store(presenter);
}

IAlertPresenter *GetAlertPresenter()
{
    return g_presenter.load();
}

bool PresentAlerts(TAlertArray &alerts, IAlertPresenter *presenter)
{
    if (alerts.empty())
        return true;
    if (presenter)
        return presenter->Present(alerts);
    // Nobody to show the list to: only lists that need no decision go on.
    return !HasAlertOfType(alerts, altCancel) && !HasAlertOfType(alerts, altConfirm);
}

const char *AlertTypeText(TAlertType AlertType)
{
    switch (AlertType) {
    case altInfo: return "info";
    case altCancel: return "cancel";
    case altConfirm: return "confirm";
    default: return "none";
    }
}

TTextAlertPresenter::TTextAlertPresenter(std::ostream &out, bool assumeYes) : FOut(out), FAssumeYes(assumeYes) {}

TTextAlertPresenter::TTextAlertPresenter(std::ostream &out, std::istream &in) : FOut(out), FIn(&in) {}

bool TTextAlertPresenter::Present(TAlertArray &alerts)
{
    FOut << TrText("Backup", "Issues:") << "\n";
    for (const TAlert &a : alerts)
        FOut << "  [" << AlertTypeText(a.AlertType) << "] " << a.Name << "\n      " << a.Description << "\n";
    if (HasAlertOfType(alerts, altCancel)) {
        FOut << TrText("Backup", "Cannot continue.") << "\n";
        FOut.flush();
        return false;
    }
    // Confirmed is never set here; the return value alone carries the answers. A refused answer
    // returns at once, so later confirm issues are not asked.
    for (TAlert &a : alerts) {
        if (a.AlertType != altConfirm)
            continue;
        FOut << a.Description << "\n" << TrText("Backup", "Continue?") << " ";
        if (FAssumeYes) {
            FOut << TrText("Backup", "yes (assumed)") << "\n";
            continue;
        }
        if (!FIn) {
            FOut << TrText("Backup", "no (nobody to confirm)") << "\n";
            FOut.flush();
            return false;
        }
        FOut << "[y/N] ";
        FOut.flush();
        std::string line;
        // End of input refuses, after ending the open prompt line.
        if (!std::getline(*FIn, line)) {
            FOut << "\n";
            return false;
        }
        // Example: " YES " trims to "YES", lowercases to "yes" and passes; "ye" or an empty line
        // refuses.
        std::string answer = Trimmed(line);
        std::transform(answer.begin(), answer.end(), answer.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (answer != "y" && answer != "yes")
            return false;
    }
    FOut.flush();
    return true;
}

} // namespace lumeno
