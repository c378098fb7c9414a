#pragma once
// The Find Sign dialog: searches the serial ports for a sign at every speed
// of the speed table (TSignFinder, one worker thread per port) and lists the
// ports with a live result each and a progress bar. A found sign is chosen
// with "Use This Sign" (or a double click); the dialog then reports its port
// and speed through SignChosen and closes. Ports the window itself holds open
// are listed as "in use by this window" and never opened.
//
// Window thread only. The search's reports arrive from the worker threads as
// queued calls; closing or destroying the dialog cancels the search and waits
// for the workers (at most about 50 ms), so nothing arrives afterwards.

#include "COM_API.h"
#include "SignFinder.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumeno {

class TFindSignForm : public QDialog {
    Q_OBJECT
public:
    // Columns of the port list.
    enum : int { colPort = 0, colResult = 1 };

    // `ports` are listed in their order; those that name the same device as
    // one of `heldPorts` are shown as in use and not searched.
    TFindSignForm(const QList<TSerialPortEntry> &ports, const QStringList &heldPorts, QWidget *parent = nullptr);
    ~TFindSignForm() override;

    // Time-out per speed for the next search; 0 (the default): each speed's
    // own default.
    void SetTimeoutMs(uint32_t ms) { FTimeoutMs = ms; }
    // Starts (or starts again) the search of every port that is not held.
    void Start();
    // Stops a running search; the rows keep what was found so far.
    void Cancel();
    bool Searching() const { return FSearching; }

    // The result shown in `row` (Waiting for a held port).
    TFindResult RowResult(int row) const;
    // True when `row` is a port the window holds.
    bool RowHeld(int row) const;
    // The text a result is shown with.
    static QString ResultText(const TFindResult &r);
    // True when both names lead to the same device (links followed).
    static bool SamePort(const QString &a, const QString &b);

    // Chooses the sign of the selected row when it is a found one: emits
    // SignChosen and closes the dialog as accepted.
    void btnUseClick();

    QTreeWidget *lvPorts() const { return FlvPorts; }
    QProgressBar *pbSearch() const { return FpbSearch; }
    QLabel *lbStatus() const { return FlbStatus; }
    QPushButton *btnUse() const { return FbtnUse; }
    QPushButton *btnSearchAgain() const { return FbtnSearchAgain; }
    QPushButton *btnClose() const { return FbtnClose; }

signals:
    // A found sign was chosen.
    void SignChosen(const QString &port, quint32 baud);
    // The search ended (every port has its final result, or it was cancelled).
    void SearchFinished();

protected:
    void done(int result) override;

private:
    struct TRow {
        QString Port;
        bool Held = false;
        int FinderIndex = -1; // position in the finder's list; -1 when held
        TFindResult Result;
    };
    void ShowRow(int row);
    void RowChanged(size_t finderIndex, const TFindResult &result);
    void SearchDone();
    void UpdateProgress();
    void UpdateButtons();
    void StopFinder();

    std::vector<TRow> FRows;
    std::unique_ptr<TSignFinder> FFinder;
    uint32_t FTimeoutMs = 0;
    bool FSearching = false;
    QTreeWidget *FlvPorts = nullptr;
    QProgressBar *FpbSearch = nullptr;
    QLabel *FlbStatus = nullptr;
    QPushButton *FbtnUse = nullptr;
    QPushButton *FbtnSearchAgain = nullptr;
    QPushButton *FbtnClose = nullptr;
};

} // namespace lumeno
