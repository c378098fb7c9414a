#pragma once
// Issues gathered by the configuration model (loading a backup, building a
// change list) and the seam through which they are shown before an operation
// goes on.
//
// The model cannot depend on Qt Widgets, so it never opens a dialog itself:
// it hands its issue list to an IAlertPresenter. The window installs its
// preflight dialog, the command-line tool a TTextAlertPresenter, tests a
// scripted presenter. A model may carry its own presenter; otherwise the
// module-wide default (SetAlertPresenter) is used.
//
// Without any presenter the list is judged by a fixed rule: the operation
// may go on only when the list holds neither an altCancel issue (which can
// never be continued) nor an altConfirm issue (which nobody could confirm).
// altInfo issues alone let it go on.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace lumeno {

enum TAlertType : uint8_t {
    altNone = 0,    // never stored in a list
    altInfo = 1,    // shown only
    altCancel = 2,  // the operation cannot go on
    altConfirm = 3, // the operation goes on only when the operator says yes
};

struct TAlert {
    TAlertType AlertType = altNone;
    std::string Name;        // short title (UTF-8)
    std::string Description; // explanation (UTF-8)
    bool Confirmed = false;
};

using TAlertArray = std::vector<TAlert>;

// Appends an issue with Confirmed false; an altNone issue is not stored.
void AddAlert(TAlertArray &Alerts, TAlertType AlertType, const std::string &Name, const std::string &Description);
// Appends a copy of the type, name and description of `Alert` by the same rule.
void AddAlert(TAlertArray &Alerts, const TAlert &Alert);

bool HasAlertOfType(const TAlertArray &Alerts, TAlertType AlertType);

class IAlertPresenter {
public:
    virtual ~IAlertPresenter();
    // Shows a non-empty issue list. Returns true when the operation may go on
    // (the operator pressed OK and confirmed every altConfirm issue); must
    // return false whenever the list holds an altCancel issue.
    virtual bool Present(TAlertArray &alerts) = 0;
};

// Module-wide default presenter (not owned; nullptr removes it). Models live
// on one thread (the window's or the tool's main thread); set this from there.
void SetAlertPresenter(IAlertPresenter *presenter);
IAlertPresenter *GetAlertPresenter();

// Decides a non-empty list with `presenter`, or with the fixed rule above when
// `presenter` is null. An empty list is always true and shows nothing.
bool PresentAlerts(TAlertArray &alerts, IAlertPresenter *presenter);

// Presenter for text consoles: prints every issue to `out`; any altCancel
// refuses; every altConfirm issue needs an explicit yes, given either once for
// all by `assumeYes` or asked on `in` (an answer "y" or "yes", any case).
// Without assumeYes and without an input stream, confirm issues refuse.
class TTextAlertPresenter : public IAlertPresenter {
public:
    TTextAlertPresenter(std::ostream &out, bool assumeYes);
    TTextAlertPresenter(std::ostream &out, std::istream &in);
    bool Present(TAlertArray &alerts) override;

private:
    std::ostream &FOut;
    std::istream *FIn = nullptr;
    bool FAssumeYes = false;
};

// "info", "cancel", "confirm" (or "none").
const char *AlertTypeText(TAlertType AlertType);

} // namespace lumeno
