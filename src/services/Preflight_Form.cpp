/*
 * Builds the issues dialog and runs it in a modal loop of its own. Load copies the alerts into
 * FAlerts and fills a flat two-column list (icon, name), storing each row's index into that copy.
 * Save is disabled when any alert is altCancel, and the first row is selected; each later
 * selection change shows that alert's description. ShowModal spins a local QEventLoop until
 * SetModalResult, a close or the dialog's destruction ends it. FModalLoop is shared by all of
 * these so each exit path can quit the loop. TPreflightPresenter turns one such run into a go-on
 * answer.
 */
#include "Preflight_Form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

namespace lumeno {

namespace {

// Left inset of labels and boxes; it also matches the gap Cancel keeps to the right edge (288 + 75
// = 363 = 371 - 8).
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// Pixels of this colour in the icon strip are transparent; the icons are
// drawn on a transparent ground, so it only guards the strip's contract.
const QColor kIconMask(255, 0, 255);

// Warning triangle in 16 x 16 coordinates: a yellow path, with the exclamation mark drawn as two
// black rectangles, so no font is involved.
void DrawWarning(QPainter &p)
{
    QPainterPath tri;
    tri.moveTo(8.0, 1.0);
    tri.lineTo(15.2, 14.5);
    tri.lineTo(0.8, 14.5);
    tri.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 0), 1.0));
    p.setBrush(QColor(255, 210, 0));
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(7.0, 5.0, 2.0, 5.5));
    p.drawRect(QRectF(7.0, 11.5, 2.0, 2.0));
}

// Red disc with a white cross; round caps soften the stroke ends at this small size.
void DrawCancel(QPainter &p)
{
    p.setPen(QPen(QColor(140, 0, 0), 1.0));
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QRectF(0.5, 0.5, 15.0, 15.0));
    QPen cross(Qt::white, 2.2);
    cross.setCapStyle(Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(QPointF(5.0, 5.0), QPointF(11.0, 11.0));
    p.drawLine(QPointF(11.0, 5.0), QPointF(5.0, 11.0));
}

void DrawQuestion(QPainter &p)
{
    p.setPen(QPen(QColor(0, 40, 140), 1.0));
    p.setBrush(QColor(30, 100, 220));
    p.drawEllipse(QRectF(0.5, 0.5, 15.0, 15.0));
    // The question mark as a path: an open hook and a dot, so it does not
    // depend on the fonts installed.
    QPainterPath hook;
    hook.moveTo(5.3, 6.0);
    hook.cubicTo(5.3, 2.6, 10.7, 2.6, 10.7, 5.8);
    hook.cubicTo(10.7, 7.6, 8.0, 7.8, 8.0, 9.8);
    QPen pen(Qt::white, 2.0);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.0, 11.0, 2.0, 2.0));
}

} // namespace

// Paints one icon onto a transparent premultiplied image with antialiasing and returns it as plain
// ARGB32, the format of the strip it is copied into. altInfo maps to the warning triangle, and
// altNone yields a fully transparent image.
QImage TPreflightForm::AlertIcon(TAlertType type)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (type) {
    case altInfo: DrawWarning(p); break;
    case altCancel: DrawCancel(p); break;
    case altConfirm: DrawQuestion(p); break;
    case altNone: break;
    }
    // The painter is ended before the image is converted and returned, so no active painter is
    // left bound to it.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Creates every control at fixed coordinates on a fixed 371 x 300 client area, fills the icon list
// and wires the handlers. LayoutControls then places the boxes and buttons, and FormCreate leaves
// both boxes empty until Load.
TPreflightForm::TPreflightForm(QWidget *owner)
    : TBaseForm(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Issues"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    // With a fixed size, resizeEvent only ever lays out with these same numbers.
    setFixedSize(kClientWidth, kClientHeight);

    // The dialog's own image list: warning, cancel, question, in that order.
    QImage strip(48, 16, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    {
        // The painter lives in its own block so it ends before the strip is handed to AddMasked.
        QPainter p(&strip);
        p.drawImage(0, 0, AlertIcon(altInfo));
        p.drawImage(16, 0, AlertIcon(altCancel));
        p.drawImage(32, 0, AlertIcon(altConfirm));
    }
    // Load picks an icon by position using the alert type's value minus one, so this order
    // (warning 0, cancel 1, question 2) has to stay in step with the type values.
    FimgAlerts.AddMasked(strip, kIconMask);

    FlbIssues = new QLabel(tr("Issues"), this);
    FlbIssues->move(kMargin, 8);
    FlbIssues->adjustSize();

    // Configured as a flat, header-less, read-only list with whole-row single selection rather
    // than a tree.
    FlvAlerts = new QTreeWidget(this);
    FlvAlerts->setObjectName(QStringLiteral("lvAlerts"));
    FlvAlerts->setAccessibleName(tr("Issues"));
    FlvAlerts->setColumnCount(2);
    FlvAlerts->setHeaderHidden(true);
    FlvAlerts->setRootIsDecorated(false);
    FlvAlerts->setItemsExpandable(false);
    FlvAlerts->setIndentation(0);
    FlvAlerts->setSelectionBehavior(QAbstractItemView::SelectRows);
    FlvAlerts->setSelectionMode(QAbstractItemView::SingleSelection);
    FlvAlerts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FlvAlerts->setIconSize(QSize(16, 16));
    FlvAlerts->header()->setStretchLastSection(false);
    FlvAlerts->header()->setMinimumSectionSize(16);
    // Column 0 just fits the 16-pixel icon. Because the last section does not stretch, the names
    // keep exactly 300 pixels.
    FlvAlerts->setColumnWidth(0, 22);
    FlvAlerts->setColumnWidth(1, 300);
    // The selection stays visible when the list has no focus.
    QPalette pal = FlvAlerts->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    FlvAlerts->setPalette(pal);
    // Both the current-item and the selection signal lead to the same refresh, so keyboard and
    // mouse moves each update the description; a double refresh only sets the same text again.
    connect(FlvAlerts, &QTreeWidget::currentItemChanged, this, [this] { lvAlertsChange(); });
    connect(FlvAlerts, &QTreeWidget::itemSelectionChanged, this, [this] { lvAlertsChange(); });
    connect(FlvAlerts, &QTreeWidget::itemClicked, this, [this] { lvAlertsClick(); });

    FlbDescr = new QLabel(tr("Issue Description"), this);
    FlbDescr->move(kMargin, 130);
    FlbDescr->adjustSize();

    FmemDescr = new QPlainTextEdit(this);
    FmemDescr->setObjectName(QStringLiteral("memDescr"));
    FmemDescr->setAccessibleName(tr("Issue Description"));
    FmemDescr->setReadOnly(true);
    FmemDescr->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FlbIssues->setBuddy(FlvAlerts);
    FlbDescr->setBuddy(FmemDescr);

    FbtnSave = new QPushButton(tr("Save"), this);
    FbtnSave->setObjectName(QStringLiteral("btnSave"));
    // Save starts disabled; only Load enables it, and only when no alert forbids going on.
    FbtnSave->setEnabled(false);
    // Neither button auto-defaults, so Enter does not press Save or Cancel by accident.
    FbtnSave->setAutoDefault(false);
    connect(FbtnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });

    FbtnCancel = new QPushButton(tr("Cancel"), this);
    FbtnCancel->setObjectName(QStringLiteral("btnCancel"));
    FbtnCancel->setAutoDefault(false);
    connect(FbtnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // Tab runs list, description, Save, Cancel, matching the top-to-bottom layout.
    setTabOrder(FlvAlerts, FmemDescr);
    setTabOrder(FmemDescr, FbtnSave);
    setTabOrder(FbtnSave, FbtnCancel);

    // The controls must exist before LayoutControls sets their geometry.
    LayoutControls();
    FormCreate();
}

// The dialog can be destroyed while ShowModal is still looping, for example from inside a nested
// message box. Quitting here lets ShowModal wake up, find its QPointer null and return mrCancel
// without touching the dead object.
TPreflightForm::~TPreflightForm()
{
    if (FModalLoop)
        FModalLoop->quit();
}

// Buttons are placed relative to the current size but keep the design offsets: at 371 x 300, Save
// lands at (207, 267) and Cancel at (288, 267). Both boxes have fixed geometry.
void TPreflightForm::LayoutControls()
{
    const int w = width();
    const int h = height();
    FlvAlerts->setGeometry(kMargin, 27, 355, 97);
    FmemDescr->setGeometry(kMargin, 149, 355, 112);
    // Both buttons keep their distance to the right and bottom edges.
    FbtnSave->setGeometry(w - (kClientWidth - 207), h - (kClientHeight - 267), kButtonWidth, kButtonHeight);
    FbtnCancel->setGeometry(w - (kClientWidth - 288), h - (kClientHeight - 267), kButtonWidth, kButtonHeight);
}

void TPreflightForm::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    LayoutControls();
}

// Leaves the list and the description empty; Load is what fills them.
void TPreflightForm::FormCreate()
{
    FlvAlerts->clear();
    FmemDescr->clear();
}

// Replaces any earlier content: it clears the list and description, copies Alerts into FAlerts,
// adds one row per alert in order and selects the first. Calling it with an empty array leaves an
// empty list with Save enabled.
void TPreflightForm::Load(const TAlertArray &Alerts)
{
    // Signals are blocked while the rows are deleted, so the change handlers do not run against
    // rows being removed.
    FlvAlerts->blockSignals(true);
    FlvAlerts->clear();
    FlvAlerts->blockSignals(false);
    FmemDescr->clear();
    // Enabled first, then disabled again after the loop if any alert is altCancel; one such alert
    // anywhere is enough.
    FbtnSave->setEnabled(true);
    FAlerts = Alerts;
    bool cancelSeen = false;
    for (size_t i = 0; i < FAlerts.size(); ++i) {
        const TAlert &a = FAlerts[i];
        auto *row = new QTreeWidgetItem();
        row->setText(0, QString());
        if (a.AlertType != altNone)
            row->setIcon(0, FimgAlerts.Icon(static_cast<int>(a.AlertType) - 1));
        row->setText(1, QString::fromStdString(a.Name));
        // The row keeps its index into FAlerts, so the description lookup does not depend on the
        // row's position in the view.
        row->setData(0, Qt::UserRole, static_cast<int>(i));
        FlvAlerts->addTopLevelItem(row);
        if (a.AlertType == altCancel)
            cancelSeen = true;
    }
    if (cancelSeen)
        FbtnSave->setEnabled(false);
    // The explicit call fills the description at once instead of relying on the selection signals.
    if (FlvAlerts->topLevelItemCount() > 0) {
        QTreeWidgetItem *first = FlvAlerts->topLevelItem(0);
        FlvAlerts->setCurrentItem(first);
        first->setSelected(true);
        lvAlertsChange();
    }
}

void TPreflightForm::lvAlertsChange()
{
    lvAlertsClick();
}

// Shows the description of the first selected row. With nothing selected the old text stays; with
// an unusable index the box is left empty, because it is cleared before the index check.
void TPreflightForm::lvAlertsClick()
{
    const QList<QTreeWidgetItem *> selected = FlvAlerts->selectedItems();
    if (selected.isEmpty())
        return;
    bool ok = false;
    const int index = selected.first()->data(0, Qt::UserRole).toInt(&ok);
    FmemDescr->clear();
    // Rejects a missing or non-numeric index and anything outside FAlerts, e.g. index 2 when only
    // two alerts are loaded.
    if (!ok || index < 0 || static_cast<size_t>(index) >= FAlerts.size())
        return;
    FmemDescr->setPlainText(QString::fromStdString(FAlerts[static_cast<size_t>(index)].Description));
}

// Walks the alerts in order and asks about each altConfirm one with a Yes/No box. The first answer
// other than Yes ends the run with mrCancel; when all are answered Yes, or there are none, the run
// ends with mrOk. The enabled check also stops direct calls while an altCancel alert is loaded.
void TPreflightForm::btnSaveClick()
{
    if (!FbtnSave->isEnabled())
        return;
    // ShowMessage runs a nested loop in which the dialog may be deleted; the guard makes the
    // method return without touching members in that case.
    QPointer<TPreflightForm> self(this);
    for (const TAlert &a : FAlerts) {
        if (a.AlertType != altConfirm)
            continue;
        // The question is the alert's description, a line break, then "Continue?".
        const QString question = QString::fromStdString(a.Description) + QStringLiteral("\r\n") + tr("Continue?");
        const int answer = ShowMessage(question, mtConfirmation, mbYesNo, 0);
        if (!self)
            return;
        if (answer != mrYes) {
            SetModalResult(mrCancel);
            return;
        }
    }
    SetModalResult(mrOk);
}

void TPreflightForm::btnCancelClick()
{
    SetModalResult(mrCancel);
}

// Stores the result and hides the dialog. Quitting the loop wakes ShowModal, whose loop condition
// then fails because the result is no longer mrNone. Outside ShowModal it only hides.
void TPreflightForm::SetModalResult(int result)
{
    FModalResult = result;
    hide();
    if (FModalLoop)
        FModalLoop->quit();
}

// Resets the result, shows the dialog application-modal and centred, then runs a local event loop
// until a result is set, the dialog is hidden or it is destroyed. The result is mrOk only when
// SetModalResult(mrOk) was called; every other way out gives mrCancel.
int TPreflightForm::ShowModal()
{
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    // Centred on the primary screen's usable area; without a screen the window stays where it was.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    // Focus goes to Save when going on is possible, otherwise to Cancel, so Enter or Space cannot
    // confirm a refused run.
    if (FbtnSave->isEnabled())
        FbtnSave->setFocus();
    else
        FbtnCancel->setFocus();
    QPointer<TPreflightForm> self(this);
    // Deferred with a zero timer so OnShow runs from inside the modal loop, with the dialog
    // already visible. The context object drops the call if the dialog is gone first.
    if (OnShow)
        QTimer::singleShot(0, this, [this] {
            if (OnShow)
                OnShow(*this);
        });
    // FModalLoop points at this stack object only while the loop runs, so the other members can
    // quit it.
    QEventLoop loop;
    FModalLoop = &loop;
    while (self && FModalResult == mrNone && isVisible()) {
        // exec() gives -1 at once once the application is quitting.
        if (loop.exec() < 0)
            break;
    }
    // A destroyed dialog must not be touched again, so the loop pointer is not reset and the run
    // counts as cancelled.
    if (!self)
        return mrCancel;
    // Cleared before returning, so a later close or SetModalResult cannot reach the finished stack
    // loop.
    FModalLoop = nullptr;
    if (isVisible())
        hide();
    // Hidden by other means (or the application quitting) without a result counts as cancel.
    if (FModalResult == mrNone)
        FModalResult = mrCancel;
    return FModalResult;
}

void TPreflightForm::keyPressEvent(QKeyEvent *event)
{
    // Escape without modifiers goes through the button's click, so it takes the same path as
    // pressing Cancel; Escape with a modifier falls through to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        FbtnCancel->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// The close box counts as cancel unless a result was already set; quitting the loop ends ShowModal
// right away.
void TPreflightForm::closeEvent(QCloseEvent *event)
{
    if (FModalResult == mrNone)
        FModalResult = mrCancel;
    TBaseForm::closeEvent(event);
    if (FModalLoop)
        FModalLoop->quit();
}

// Opens a fresh dialog without owner for each call, passes OnShown on as OnShow, loads the alerts
// and runs it modally; the dialog is destroyed on return.
bool TPreflightPresenter::Present(TAlertArray &alerts)
{
    // With no issues there is nothing to ask, so the operation goes on without a dialog.
    if (alerts.empty())
        return true;
    TPreflightForm form(nullptr);
    form.OnShow = OnShown;
    form.Load(alerts);
    const bool goOn = form.ShowModal() == mrOk;
    // Whatever the dialog said, an issue that can never be continued refuses.
    return goOn && !HasAlertOfType(alerts, altCancel);
}

} // namespace lumeno
