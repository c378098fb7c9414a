/*
 * A dialog that searches every listed port for a sign at every line speed and lets the operator
 * pick one that answered; choosing one emits SignChosen with the port and speed. FRows and the
 * tree's top-level items are kept in the same order, so a row index is an item index. Ports held
 * by the calling window are shown but never searched. Start runs a TSignFinder whose worker
 * reports are queued to the window thread and tagged with the finder that made them; Cancel,
 * closing and destruction stop the finder and wait for it.
 */
#include "FindSign_Form.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumeno {

namespace {

const QColor kFoundColour(0, 128, 0);
const QColor kQuietColour(110, 110, 110);

// The name becomes a device path, then symlinks are resolved; a path that does not exist has no
// canonical form, so the plain path is used. "ttyUSB0" and "/dev/ttyUSB0" compare equal, and so do
// a virtual sign link and its target.
QString CanonicalDevice(const QString &name)
{
    const QString path = SerialPortDevicePath(name);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

TFindSignForm::TFindSignForm(const QList<TSerialPortEntry> &ports, const QStringList &heldPorts, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FindSignForm"));
    setWindowTitle(tr("Find Sign"));

    auto *intro = new QLabel(tr("Every port is tried at every line speed. Choose a found sign to use "
                                "its port and speed."),
                             this);
    intro->setWordWrap(true);

    FlvPorts = new QTreeWidget(this);
    FlvPorts->setObjectName(QStringLiteral("lvPorts"));
    FlvPorts->setAccessibleName(tr("Ports and results"));
    FlvPorts->setColumnCount(2);
    FlvPorts->setHeaderLabels({tr("Port"), tr("Result")});
    FlvPorts->setRootIsDecorated(false);
    FlvPorts->setUniformRowHeights(true);
    FlvPorts->setSelectionMode(QAbstractItemView::SingleSelection);
    FlvPorts->header()->setStretchLastSection(true);

    FpbSearch = new QProgressBar(this);
    FpbSearch->setObjectName(QStringLiteral("pbSearch"));
    FpbSearch->setTextVisible(true);

    FlbStatus = new QLabel(this);
    FlbStatus->setObjectName(QStringLiteral("lbStatus"));

    FbtnUse = new QPushButton(tr("Use This Sign"), this);
    FbtnUse->setObjectName(QStringLiteral("btnUse"));
    FbtnUse->setDefault(true);
    FbtnSearchAgain = new QPushButton(tr("Search Again"), this);
    FbtnSearchAgain->setObjectName(QStringLiteral("btnSearchAgain"));
    FbtnClose = new QPushButton(tr("Close"), this);
    FbtnClose->setObjectName(QStringLiteral("btnClose"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FbtnUse);
    buttons->addWidget(FbtnSearchAgain);
    buttons->addWidget(FbtnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(FlvPorts, 1);
    layout->addWidget(FpbSearch);
    layout->addWidget(FlbStatus);
    layout->addLayout(buttons);
    resize(720, 280);

    // Rows and tree items are appended together, which keeps row i at top-level item i.
    for (const TSerialPortEntry &p : ports) {
        TRow row;
        row.Port = p.Name;
        row.Result.Port = p.Name.toStdString();
        // A port is held when it names the same device as any of the held ports.
        for (const QString &held : heldPorts)
            row.Held = row.Held || SamePort(p.Name, held);
        FRows.push_back(row);
        auto *item = new QTreeWidgetItem(FlvPorts);
        item->setText(colPort, p.Name);
        if (!p.Description.isEmpty())
            item->setToolTip(colPort, p.Description);
    }
    for (int i = 0; i < static_cast<int>(FRows.size()); ++i)
        ShowRow(i);
    // The port names decide the first column's width, within limits that
    // leave the results their room.
    FlvPorts->resizeColumnToContents(colPort);
    // The width gets 12 pixels of margin and is clamped: content 90 gives 120, 250 gives 262, 400
    // gives 300.
    FlvPorts->setColumnWidth(colPort, qBound(120, FlvPorts->columnWidth(colPort) + 12, 300));

    connect(FbtnUse, &QPushButton::clicked, this, [this] { btnUseClick(); });
    connect(FbtnSearchAgain, &QPushButton::clicked, this, [this] { Start(); });
    // reject goes through done(), which cancels any running search.
    connect(FbtnClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(FlvPorts, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(FlvPorts, &QTreeWidget::itemDoubleClicked, this, [this] { btnUseClick(); });
    UpdateProgress();
    UpdateButtons();
}

// Waiting for the workers keeps them from calling back into a destroyed dialog; Qt drops queued
// calls whose context object is gone.
TFindSignForm::~TFindSignForm()
{
    StopFinder();
}

bool TFindSignForm::SamePort(const QString &a, const QString &b)
{
    // An empty name matches nothing, so an empty held entry marks no row.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return CanonicalDevice(a) == CanonicalDevice(b);
}

QString TFindSignForm::ResultText(const TFindResult &r)
{
    switch (r.State) {
    case TFindState::Waiting: return tr("waiting");
    case TFindState::Searching:
        return tr("trying %1 bit/s (%2 of %3)")
            .arg(r.TryingBaud)
            .arg(r.SpeedsTried + 1)
            .arg(TSignFinder::SearchSpeeds().size());
    case TFindState::Found:
        return tr("sign found at %1 bit/s, ").arg(r.Baud) +
               (r.HasFirmware ? tr("firmware ") + QString::fromStdString(r.Firmware) : tr("no firmware text"));
    case TFindState::NoSign: return tr("no sign at any speed");
    case TFindState::Unusable: return QString::fromStdString(r.Error);
    case TFindState::Cancelled: return tr("search stopped");
    }
    return QString();
}

TFindResult TFindSignForm::RowResult(int row) const
{
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return TFindResult();
    return FRows[static_cast<size_t>(row)].Result;
}

bool TFindSignForm::RowHeld(int row) const
{
    return row >= 0 && row < static_cast<int>(FRows.size()) && FRows[static_cast<size_t>(row)].Held;
}

void TFindSignForm::ShowRow(int row)
{
    QTreeWidgetItem *item = FlvPorts->topLevelItem(row);
    if (!item)
        return;
    const TRow &r = FRows[static_cast<size_t>(row)];
    // Held rows never show as found, even when an earlier result says so.
    const bool found = !r.Held && r.Result.State == TFindState::Found;
    item->setText(colResult, r.Held ? tr("in use by this window") : ResultText(r.Result));
    const bool quiet = r.Held || r.Result.State == TFindState::NoSign || r.Result.State == TFindState::Waiting;
    // Green for found, grey for held, no sign and waiting, and the normal text colour for
    // searching, unusable and cancelled.
    const QColor colour = found ? kFoundColour : quiet ? kQuietColour : FlvPorts->palette().color(QPalette::Text);
    item->setForeground(colResult, colour);
}

void TFindSignForm::StopFinder()
{
    if (!FFinder)
        return;
    // Wait blocks the window thread until the workers end, so resetting the finder afterwards
    // cannot race them.
    FFinder->Cancel();
    FFinder->Wait();
    FFinder.reset();
}

void TFindSignForm::Start()
{
    StopFinder();
    std::vector<std::string> ports;
    for (size_t i = 0; i < FRows.size(); ++i) {
        TRow &r = FRows[i];
        // Results are cleared on each run; held rows keep FinderIndex -1, so no report ever
        // matches them.
        r.Result = TFindResult();
        r.Result.Port = r.Port.toStdString();
        r.FinderIndex = -1;
        if (!r.Held) {
            // FinderIndex is the port's position in the list handed to the finder: rows [A held,
            // B, C] give B 0 and C 1.
            r.FinderIndex = static_cast<int>(ports.size());
            ports.push_back(r.Port.toStdString());
        }
        ShowRow(static_cast<int>(i));
    }
    FFinder = std::make_unique<TSignFinder>();
    FFinder->SetPorts(ports);
    FFinder->SetTimeoutMs(FTimeoutMs);
    // The reports come from the worker threads; they are handed to the window
    // thread. A finder that was replaced or destroyed has been waited for, and
    // the reports it left in the queue are recognised by the finder they name.
    TSignFinder *finder = FFinder.get();
    FFinder->OnProgress = [this, finder](size_t index, const TFindResult &result) {
        QMetaObject::invokeMethod(
            this,
            [this, finder, index, result] {
                // Reports from a finder that was stopped and replaced are dropped here.
                if (FFinder.get() == finder)
                    RowChanged(index, result);
            },
            Qt::QueuedConnection);
    };
    FFinder->OnFinished = [this, finder] {
        QMetaObject::invokeMethod(
            this,
            [this, finder] {
                if (FFinder.get() == finder)
                    SearchDone();
            },
            Qt::QueuedConnection);
    };
    FSearching = true;
    FlbStatus->setText(tr("Searching %n ports…", nullptr, static_cast<int>(ports.size())));
    UpdateProgress();
    UpdateButtons();
    // The finder starts only after the callbacks and FSearching are set, so its first report finds
    // the dialog in the searching state.
    FFinder->Start();
}

void TFindSignForm::Cancel()
{
    // Without a running search this does nothing, so done() after a finished search leaves results
    // alone and emits SearchFinished only once.
    if (!FSearching)
        return;
    StopFinder();
    FSearching = false;
    for (size_t i = 0; i < FRows.size(); ++i) {
        TRow &r = FRows[i];
        // Final results stay as they are; only rows still waiting or searching become cancelled.
        if (!r.Held && !r.Result.Final()) {
            r.Result.State = TFindState::Cancelled;
            ShowRow(static_cast<int>(i));
        }
    }
    FlbStatus->setText(tr("Search stopped."));
    UpdateProgress();
    UpdateButtons();
    emit SearchFinished();
}

void TFindSignForm::RowChanged(size_t finderIndex, const TFindResult &result)
{
    for (size_t i = 0; i < FRows.size(); ++i) {
        // Linear search for the row that has this finder index; a report with no matching row
        // changes no row.
        if (FRows[i].FinderIndex != static_cast<int>(finderIndex))
            continue;
        FRows[i].Result = result;
        ShowRow(static_cast<int>(i));
        break;
    }
    UpdateProgress();
    UpdateButtons();
}

void TFindSignForm::SearchDone()
{
    // The queued reports of the workers all came before this one.
    FSearching = false;
    int found = 0;
    int lastFound = -1;
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (!FRows[i].Held && FRows[i].Result.State == TFindState::Found) {
            ++found;
            lastFound = static_cast<int>(i);
        }
    }
    if (found == 0)
        FlbStatus->setText(tr("No sign answered. Check the cable and the sign's power."));
    else if (found == 1)
        FlbStatus->setText(tr("One sign found."));
    else
        FlbStatus->setText(tr("%n signs found: choose one.", nullptr, found));
    // The single found sign is selected for the operator unless a row is already selected.
    if (found == 1 && FlvPorts->selectedItems().isEmpty())
        FlvPorts->setCurrentItem(FlvPorts->topLevelItem(lastFound));
    UpdateProgress();
    UpdateButtons();
    emit SearchFinished();
}

void TFindSignForm::UpdateProgress()
{
    const int perPort = static_cast<int>(TSignFinder::SearchSpeeds().size());
    int total = 0;
    int done = 0;
    for (const TRow &r : FRows) {
        if (r.Held)
            continue;
        total += perPort;
        // A finished row counts all its speeds: with 3 speeds, one port finished and one with 1
        // speed tried, the range is 0..6 and the value is 4.
        done += r.Result.Final() ? perPort : r.Result.SpeedsTried;
    }
    FpbSearch->setRange(0, total > 0 ? total : 1);
    // With no searchable port the bar is empty while searching and full otherwise.
    FpbSearch->setValue(total > 0 ? done : (FSearching ? 0 : 1));
}

void TFindSignForm::UpdateButtons()
{
    const int row = FlvPorts->currentItem() ? FlvPorts->indexOfTopLevelItem(FlvPorts->currentItem()) : -1;
    const bool usable =
        row >= 0 && !RowHeld(row) && RowResult(row).State == TFindState::Found && !FlvPorts->selectedItems().isEmpty();
    FbtnUse->setEnabled(usable);
    FbtnSearchAgain->setEnabled(!FSearching);
    FbtnClose->setText(FSearching ? tr("Cancel") : tr("Close"));
}

void TFindSignForm::btnUseClick()
{
    const int row = FlvPorts->currentItem() ? FlvPorts->indexOfTopLevelItem(FlvPorts->currentItem()) : -1;
    // Checked again here because a double click reaches this method without going through the
    // button's enabled state.
    if (row < 0 || RowHeld(row) || RowResult(row).State != TFindState::Found)
        return;
    const TRow &r = FRows[static_cast<size_t>(row)];
    // Port and speed are taken before Cancel, which rewrites unfinished rows and refreshes the
    // view.
    const QString port = r.Port;
    const quint32 baud = r.Result.Baud;
    Cancel();
    emit SignChosen(port, baud);
    // accept calls done(), whose Cancel is now a no-op because FSearching is false.
    accept();
}

void TFindSignForm::done(int result)
{
    // Closing ends the search; its workers are waited for.
    Cancel();
    QDialog::done(result);
}

} // namespace lumeno
