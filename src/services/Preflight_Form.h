#pragma once
// The issues dialog shown before an operation goes on (loading a backup,
// writing a change list): the list of gathered issues with an icon per kind,
// the description of the selected one, and "Save" (go on) / "Cancel".
// altCancel issues keep "Save" disabled; every altConfirm issue must be
// answered Yes when "Save" is pressed. Window thread only.
//
// TPreflightPresenter plugs the dialog into the model's presenter seam
// (Alerts.h): install one with SetAlertPresenter (for every model) or a
// model's SetPresenter.

#include "Alerts.h"
#include "Base_Form1.h"
#include "ImageList.h"

#include <QImage>
#include <functional>

class QEventLoop;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace lumeno {

class TPreflightForm : public TBaseForm {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 371;
    static constexpr int kClientHeight = 300;

    // A dialog without owner is a top-level window of its own.
    explicit TPreflightForm(QWidget *owner = nullptr);
    ~TPreflightForm() override;

    // Shows `Alerts` (a copy is kept) and selects the first one.
    void Load(const TAlertArray &Alerts);

    // Shows the dialog application-modal and returns when it closes: mrOk when
    // the operator chose to go on, mrCancel otherwise (Cancel, Escape, the
    // close box).
    int ShowModal();
    // Runs once the modal loop has started, with the dialog on screen (lets
    // tests press its buttons). Empty: nothing.
    std::function<void(TPreflightForm &)> OnShow;
    // Ends the modal run (or hides the dialog) with `result`.
    void SetModalResult(int result);
    int ModalResult() const { return FModalResult; }

    // Handlers, public so that tests can drive them.
    void FormCreate();
    void lvAlertsChange();
    void lvAlertsClick();
    void btnSaveClick();
    void btnCancelClick();

    QTreeWidget *lvAlerts() const { return FlvAlerts; }
    QPlainTextEdit *memDescr() const { return FmemDescr; }
    QPushButton *btnSave() const { return FbtnSave; }
    QPushButton *btnCancel() const { return FbtnCancel; }
    const TImageList &imgAlerts() const { return FimgAlerts; }
    const TAlertArray &Alerts() const { return FAlerts; }

    // The three list icons (warning, cancel, question), 16 x 16, drawn here.
    static QImage AlertIcon(TAlertType type);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void LayoutControls();

    TAlertArray FAlerts;
    TImageList FimgAlerts{16, 16};
    QLabel *FlbIssues = nullptr;
    QTreeWidget *FlvAlerts = nullptr;
    QLabel *FlbDescr = nullptr;
    QPlainTextEdit *FmemDescr = nullptr;
    QPushButton *FbtnSave = nullptr;
    QPushButton *FbtnCancel = nullptr;
    int FModalResult = mrNone;
    QEventLoop *FModalLoop = nullptr;
};

// Shows a model's issues in a TPreflightForm: a new dialog per call, loaded,
// shown modally and freed. Goes on exactly when the dialog ends with OK.
class TPreflightPresenter : public IAlertPresenter {
public:
    // Handed to every dialog as its OnShow.
    std::function<void(TPreflightForm &)> OnShown;

    bool Present(TAlertArray &alerts) override;
};

} // namespace lumeno
