/*
 * Draws a row of status-bar panels and fills them from the program. TStatusPanels is a widget
 * inside the status bar that lays panels side by side from their Width fields. Through an
 * application-wide event filter it shows the hint of the widget under the mouse in panel 0.
 * TStatusBarUpdater creates it with a hint panel at position 0 and a status panel at position 1,
 * computes the widths through OnLayout before each paint, and draws panel 1 itself with colours,
 * flashing and a progress bar. Every Update call stores its value and calls Repaint, which
 * schedules painting and republishes the texts for accessibility.
 */
#include "StatusBarUpdater.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStatusBar>
#include <QStringList>
#include <algorithm>

namespace lumeno {

namespace {

// Border widths of the bar: none left and right, two pixels above and below,
// two pixels between panels.
constexpr int kBorderHorizontal = 0;
constexpr int kBorderVertical = 2;
constexpr int kBorderGap = 2;
// Left inset of the panel text.
constexpr int kTextLeft = 5;

} // namespace

// ---------------------------------------------------------------------------
// TStatusPanels

TStatusPanels::TStatusPanels(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Installed on the application object so that the Enter and Leave events of every widget pass
    // through eventFilter.
    if (qApp)
        qApp->installEventFilter(this);
}

TStatusPanels::~TStatusPanels()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

TStatusPanel *TStatusPanels::Add()
{
    FPanels.push_back(std::make_unique<TStatusPanel>());
    update();
    return FPanels.back().get();
}

TStatusPanel *TStatusPanels::Panel(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FPanels[static_cast<size_t>(index)].get();
}

int TStatusPanels::IndexOf(const TStatusPanel *panel) const
{
    for (int i = 0; i < Count(); ++i) {
        if (FPanels[static_cast<size_t>(i)].get() == panel)
            return i;
    }
    return -1;
}

void TStatusPanels::BorderWidths(int &horizontal, int &vertical, int &gap) const
{
    horizontal = kBorderHorizontal;
    vertical = kBorderVertical;
    gap = kBorderGap;
}

QRect TStatusPanels::PanelRect(int index) const
{
    if (index < 0 || index >= Count())
        return QRect();
    int left = kBorderHorizontal;
    // Each panel starts after the full widths of those before it, with negative widths counted as
    // 0, and the gap comes off its own width. With widths 300 and 150 and a height of 24, panel 1
    // is at x 300, 148 px wide and 20 px tall.
    for (int i = 0; i < index; ++i)
        left += std::max(0, FPanels[static_cast<size_t>(i)]->Width);
    const int width = std::max(0, FPanels[static_cast<size_t>(index)]->Width - kBorderGap);
    return QRect(left, kBorderVertical, width, std::max(0, height() - 2 * kBorderVertical));
}

QSize TStatusPanels::sizeHint() const
{
    const QFontMetrics metrics(font());
    // One text line plus the top and bottom borders and 6 px.
    return QSize(400, metrics.height() + 2 * kBorderVertical + 6);
}

QSize TStatusPanels::minimumSizeHint() const
{
    // A minimum width of 0 lets the bar shrink freely while keeping its height.
    return QSize(0, sizeHint().height());
}

void TStatusPanels::paintEvent(QPaintEvent *)
{
    // Widths are laid out first, so PanelRect uses current values.
    if (OnLayout)
        OnLayout();
    QPainter painter(this);
    for (int i = 0; i < Count(); ++i) {
        const QRect rect = PanelRect(i);
        if (rect.isEmpty())
            continue;
        painter.save();
        // Clipped so a long text or custom drawing stays inside its panel.
        painter.setClipRect(rect);
        if (OnDrawPanel) {
            OnDrawPanel(painter, *FPanels[static_cast<size_t>(i)], rect);
        } else {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(rect.adjusted(kTextLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             FPanels[static_cast<size_t>(i)]->Text);
        }
        painter.restore();
    }
}

void TStatusPanels::ShowHintOf(QWidget *control)
{
    QString hint;
    for (QWidget *w = control; w; w = w->parentWidget()) {
        // A status tip wins over a tooltip. The walk stops at the first non-empty hint or at the
        // top-level window, and a null control leaves the hint empty, which clears the panel.
        hint = !w->statusTip().isEmpty() ? w->statusTip() : w->toolTip();
        if (!hint.isEmpty() || w->isWindow())
            break;
    }
    if (TStatusPanel *first = Panel(0)) {
        // Repaints only when the text changes.
        if (first->Text != hint) {
            first->Text = hint;
            update();
        }
    }
}

bool TStatusPanels::eventFilter(QObject *watched, QEvent *event)
{
    // The first panel shows the hint of the control under the mouse.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only widgets in the window that holds this bar count.
        if (widget && widget->window() == window()) {
            if (event->type() == QEvent::Enter)
                ShowHintOf(widget);
            else
                ShowHintOf(widget->isWindow() ? nullptr : widget->parentWidget());
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// TStatusBarUpdater

TStatusBarUpdater::TStatusBarUpdater(QStatusBar *AStatusBar)
    : FStatusBar(AStatusBar), FPanels(new TStatusPanels(AStatusBar))
{
    // Stretch factor 1 lets the panels take the bar's free width.
    if (FStatusBar)
        FStatusBar->addPermanentWidget(FPanels, 1);
    FPanels->OnDrawPanel = [this](QPainter &painter, TStatusPanel &panel, const QRect &rect) {
        DrawPanel(painter, panel, rect);
    };
    FPanels->OnLayout = [this]() { LayoutPanels(); };
    // The order matters: LayoutPanels and DrawPanel treat position 0 as the hint panel and
    // position 1 as the status panel.
    AddPanel(kHintPanelID);
    AddPanel(kStatusPanelID);
    FStatusBarTimer.setInterval(kFlashInterval);
    // Fires every kFlashInterval and drives both the flashing and a regular repaint.
    QObject::connect(&FStatusBarTimer, &QTimer::timeout, [this]() { FlashTick(); });
    FStatusBarTimer.start();
}

TStatusBarUpdater::~TStatusBarUpdater()
{
    FStatusBarTimer.stop();
    if (FPanels) {
        // The panels widget belongs to the status bar and can outlive this object, so its
        // callbacks are cleared first.
        FPanels->OnDrawPanel = nullptr;
        FPanels->OnLayout = nullptr;
    }
}

TStatusPanel *TStatusBarUpdater::AddPanel(int32_t ID)
{
    // An ID already in use returns its panel instead of adding another.
    if (TStatusPanel *existing = FindPanelByID(ID))
        return existing;
    if (!FPanels)
        return nullptr;
    TStatusPanel *panel = FPanels->Add();
    FPanelsByID.push_back({panel, ID});
    return panel;
}

TStatusPanel *TStatusBarUpdater::FindPanelByID(int32_t ID) const
{
    for (const TPanelEntry &entry : FPanelsByID) {
        if (entry.ID == ID)
            return entry.Panel;
    }
    return nullptr;
}

void TStatusBarUpdater::Repaint()
{
    ++FRepaintCount;
    if (FPanels)
        FPanels->update();
    PublishText();
}

void TStatusBarUpdater::PublishText()
{
    if (!FPanels)
        return;
    QStringList parts;
    for (const TPanelEntry &entry : FPanelsByID) {
        // The status panel's own Text is not used; StatusText is shown in its place.
        const QString text = entry.ID == kStatusPanelID ? StatusText() : entry.Panel->Text;
        if (!text.isEmpty())
            parts << text;
    }
    const QString status = StatusText();
    // The accessible name is the status text, or the translated "Status bar" when there is none;
    // the description joins all non-empty panel texts with " | ".
    const QString name = status.isEmpty() ? TStatusPanels::tr("Status bar") : status;
    const QString description = parts.join(QStringLiteral(" | "));
    // Set only when changed.
    if (FPanels->accessibleName() != name)
        FPanels->setAccessibleName(name);
    if (FPanels->accessibleDescription() != description)
        FPanels->setAccessibleDescription(description);
}

void TStatusBarUpdater::UpdatePanel(int32_t ID, const QString &text)
{
    if (TStatusPanel *panel = FindPanelByID(ID)) {
        panel->Text = text;
        Repaint();
    }
}

void TStatusBarUpdater::UpdateStatus(const QString &AMessage, const QColor &Fore, const QColor &Back, bool Flash)
{
    StatusBarInfo.TextA = AMessage;
    StatusBarInfo.Fore = Fore;
    StatusBarInfo.Back = Back;
    // Turning flashing off also clears Inverse, so the panel returns to its normal colours instead
    // of staying swapped.
    if (!Flash)
        StatusBarInfo.Inverse = false;
    StatusBarInfo.Flash = Flash;
    Repaint();
}

void TStatusBarUpdater::UpdateStatusA(const QString &AMessage)
{
    StatusBarInfo.TextA = AMessage;
    Repaint();
}

void TStatusBarUpdater::UpdateStatusB(const QString &AMessage)
{
    StatusBarInfo.TextB = AMessage;
    Repaint();
}

void TStatusBarUpdater::UpdateProgress(int32_t Min, int32_t Max, int32_t Progress)
{
    StatusBarInfo.min = Min;
    StatusBarInfo.max = Max;
    StatusBarInfo.progress = Progress;
    Repaint();
}

void TStatusBarUpdater::UpdateProgress(int32_t Progress)
{
    StatusBarInfo.progress = Progress;
    Repaint();
}

void TStatusBarUpdater::UpdateProgress(int32_t Min, int32_t Max)
{
    StatusBarInfo.min = Min;
    StatusBarInfo.max = Max;
    Repaint();
}

void TStatusBarUpdater::IncProgress(int32_t Amount)
{
    StatusBarInfo.progress += Amount;
    Repaint();
}

void TStatusBarUpdater::DecProgress(int32_t Amount)
{
    StatusBarInfo.progress = StatusBarInfo.max - Amount;
}

void TStatusBarUpdater::FlashTick()
{
    // Inverse alternates on each tick only while flashing; the repaint runs on every tick.
    if (StatusBarInfo.Flash)
        StatusBarInfo.Inverse = !StatusBarInfo.Inverse;
    Repaint();
}

void TStatusBarUpdater::LayoutPanels()
{
    if (!FPanels)
        return;
    int horizontal = 0;
    int vertical = 0;
    int gap = 0;
    FPanels->BorderWidths(horizontal, vertical, gap);
    const QFontMetrics metrics(FPanels->font());
    int remainder = FPanels->width();
    // Panel 1 has a fixed width, and each later panel fits its text plus 2*vertical + 2*gap + 10,
    // which is the text plus 18 with the current borders. Panel 0 gets what remains, never below
    // 0. For an 800 px bar with a third panel holding a 60 px text, panel 0 gets 800 -
    // kStatusPanelWidth - 78.
    for (int i = 1; i < FPanels->Count(); ++i) {
        TStatusPanel *panel = FPanels->Panel(i);
        panel->Width =
            i == 1 ? kStatusPanelWidth : metrics.horizontalAdvance(panel->Text) + 2 * vertical + 2 * gap + 10;
        remainder -= panel->Width;
    }
    if (TStatusPanel *first = FPanels->Panel(0))
        first->Width = std::max(0, remainder);
}

QString TStatusBarUpdater::StatusText() const
{
    if (StatusBarInfo.TextB.isEmpty())
        return StatusBarInfo.TextA;
    // "A : B" when both parts are set; otherwise TextA alone.
    return StatusBarInfo.TextA + QStringLiteral(" : ") + StatusBarInfo.TextB;
}

QRect TStatusBarUpdater::ProgressRect(const QRect &rect) const
{
    const TStatusBarInfo &info = StatusBarInfo;
    // A null rect means no bar: either the range is empty, which would divide by zero, or progress
    // has reached max.
    if (info.max == info.min || info.progress >= info.max)
        return QRect();
    const int64_t span = static_cast<int64_t>(info.max) - info.min;
    // Computed in 64 bits so width times progress cannot overflow. With width 200, min 0, max 100
    // and progress 50, filled is 100, and the bar runs from left+2 to left+98, 96 px wide.
    const int64_t filled = static_cast<int64_t>(rect.width()) * info.progress / span;
    const int64_t right = rect.left() + filled; // first pixel right of the bar, before the margin
    const int64_t barLeft = rect.left() + 2;
    const int64_t barRight = right - 2; // exclusive
    if (barRight <= barLeft)
        return QRect(static_cast<int>(barLeft), rect.top() + 2, 0, std::max(0, rect.height() - 4));
    const int64_t width = std::min<int64_t>(barRight - barLeft, rect.width());
    return QRect(static_cast<int>(barLeft), rect.top() + 2, static_cast<int>(width), std::max(0, rect.height() - 4));
}

void TStatusBarUpdater::DrawPanel(QPainter &painter, TStatusPanel &panel, const QRect &rect)
{
    // Laid out again here, so the widths are current even when DrawPanel runs first.
    LayoutPanels();
    const int position = FPanels ? FPanels->IndexOf(&panel) : -1;
    if (position != 1) {
        const QFontMetrics metrics(FPanels ? FPanels->font() : painter.font());
        const QPalette palette = FPanels ? FPanels->palette() : QPalette();
        painter.setPen(palette.color(QPalette::Mid));
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        painter.setPen(palette.color(QPalette::WindowText));
        const int y = rect.top() + (rect.height() - metrics.height()) / 2;
        painter.drawText(rect.left() + kTextLeft, y + metrics.ascent(), panel.Text);
        return;
    }

    const TStatusBarInfo &info = StatusBarInfo;
    // Inverse swaps the background and text colours, which makes a flashing panel alternate.
    const QColor a = info.Inverse ? info.Fore : info.Back;
    const QColor b = info.Inverse ? info.Back : info.Fore;
    painter.fillRect(rect, a);
    painter.setPen(b);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));

    QFont bold = FPanels ? FPanels->font() : painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    const QFontMetrics metrics(bold);
    const QString text = StatusText();
    const int textX = rect.left() + kTextLeft;
    const int textY = rect.top() + (rect.height() - metrics.height()) / 2;
    painter.setPen(b);
    painter.drawText(textX, textY + metrics.ascent(), text);

    const QRect bar = ProgressRect(rect);
    if (bar.isNull())
        return;
    if (!bar.isEmpty())
        painter.fillRect(bar, b);
    // The text is drawn again in the background colour, clipped to where it overlaps the bar, so
    // it stays readable over the filled part.
    const QRect clip(QPoint(textX, textY), QPoint(bar.left() + bar.width() - 1, bar.bottom()));
    if (clip.isEmpty())
        return;
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    painter.setPen(a);
    painter.drawText(textX, textY + metrics.ascent(), text);
    painter.restore();
}

} // namespace lumeno
