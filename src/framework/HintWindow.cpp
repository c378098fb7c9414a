/*
 * Draws tooltips in a frameless, always-on-top window and routes the application's tooltip events
 * to it. THintManager is a child of the application object and filters every event: a tooltip
 * event looks up the text on the widget or its parents, and ShowHintFor sizes the window through
 * CalcHintRect and passes the rectangle to ActivateHint. ActivateHint keeps the window on the
 * nearest monitor and picks a fade, a slide or no animation from the time since the last showing.
 * Two timers then re-check the text every 500 ms and hide the hint after the hide time-out.
 * Clicks, keys, the wheel, deactivation and leaving the control hide it at once.
 */
#include "HintWindow.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <limits>

namespace lumeno {

namespace {

// Inset of the text from the left and right border; CalcHintRect adds it on both sides and
// paintEvent takes it off again, so the two must match.
constexpr int kTextMargin = 4;

// The monitor nearest to `point`.
QScreen *ScreenNearest(const QPoint &point)
{
    // A point on a screen returns that screen. Otherwise the screen closest by squared distance
    // wins: a point 50 px left of a screen that starts at x 0, within its height, scores 2500.
    // With no screens the loop does not run and the primary screen is returned.
    if (QScreen *exact = QGuiApplication::screenAt(point))
        return exact;
    QScreen *best = QGuiApplication::primaryScreen();
    long long bestDistance = std::numeric_limits<long long>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const long long dx = point.x() < g.left()    ? g.left() - point.x()
                             : point.x() > g.right() ? point.x() - g.right()
                                                     : 0;
        const long long dy = point.y() < g.top()      ? g.top() - point.y()
                             : point.y() > g.bottom() ? point.y() - g.bottom()
                                                      : 0;
        // Kept in 64 bits so large coordinates cannot overflow; only the order matters, so no
        // square root is taken.
        const long long distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = screen;
        }
    }
    return best;
}

} // namespace

TMyHintWindow::TMyHintWindow(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // Never becomes the active window and never takes the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
}

TMyHintWindow::~TMyHintWindow() = default;

uint32_t TMyHintWindow::TickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Only the low 32 bits are kept, so the count wraps about every 49.7 days; ChooseAnimation
    // subtracts in unsigned arithmetic, so a wrap between two showings still gives the right gap.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

QRect TMyHintWindow::CalcHintRect(int maxWidth, const QString &hint) const
{
    const QFontMetrics metrics(font());
    // The text may use the width minus both margins, never less than 1, and the 100000 px tall box
    // leaves the height to the text; for maxWidth 300 the text wraps at 292 px.
    const int textWidth = std::max(1, maxWidth - 2 * kTextMargin);
    const QRect text = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::AlignLeft | Qt::TextWordWrap, hint);
    // One pixel above and one below the text for the frame; ActivateHint adds kExtraHeight later.
    return QRect(0, 0, text.width() + 2 * kTextMargin, text.height() + 2);
}

QRect TMyHintWindow::PlaceHintRect(const QRect &rect, const QRect &monitor)
{
    // The size is cut first so that the moves that follow can fit the rectangle: a 200 px wide
    // hint at x 1800 on a monitor 1920 px wide would end at 2000, so it moves left to x 1720.
    QRect r = rect;
    if (r.width() > monitor.width())
        r.setWidth(monitor.width());
    if (r.height() > monitor.height())
        r.setHeight(monitor.height());
    if (r.top() + r.height() > monitor.top() + monitor.height())
        r.moveTop(monitor.top() + monitor.height() - r.height());
    if (r.left() + r.width() > monitor.left() + monitor.width())
        r.moveLeft(monitor.left() + monitor.width() - r.width());
    if (r.left() < monitor.left())
        r.moveLeft(monitor.left());
    if (r.top() + r.height() < monitor.top())
        r.moveTop(monitor.top());
    return r;
}

THintAnimation TMyHintWindow::ChooseAnimation(uint32_t lastActive, uint32_t now, int textLength, bool animate,
                                              bool fade, int cursorY, int rectTop)
{
    // The difference is unsigned: now 1000 and lastActive 800 give 200, which is not more than
    // 250, so there is no animation; lastActive 256 below the 32-bit top and now 100 still give
    // 356 and animate.
    if (!(now - lastActive > kAnimationGap) || textLength >= kAnimationMaxText || !animate)
        return haNone;
    if (fade)
        return haFade;
    // ShowHintFor puts the rectangle 20 px under the cursor, so its hints slide down.
    return cursorY > rectTop ? haSlideUp : haSlideDown;
}

void TMyHintWindow::ActivateHint(const QRect &rect, const QString &hint)
{
    // Readable through Activating() while a showing is under way.
    FActivating = true;
    FHint = hint;
    // Grown before placing, so the strip that paintEvent leaves below the text also stays on the
    // monitor.
    QRect bounds = rect.adjusted(0, 0, 0, kExtraHeight);
    QScreen *screen = ScreenNearest(bounds.topLeft());
    if (screen)
        bounds = PlaceHintRect(bounds, screen->geometry());

    // A running animation would keep writing geometry or opacity over the new values; stopping it
    // also deletes it, and the QPointer then reads null. Opacity goes back to 1 in case a fade was
    // cut short.
    if (FAnimation)
        FAnimation->stop();
    setWindowOpacity(1.0);
    setGeometry(bounds);
    raise();

    const uint32_t now = TickCount();
    // The very first showing has no previous one to be close to.
    const uint32_t last = FEverShown ? FLastActive : now - kAnimationGap - 1;
    const bool animate = QApplication::isEffectEnabled(Qt::UI_AnimateTooltip);
    const bool fade = QApplication::isEffectEnabled(Qt::UI_FadeTooltip);
    FLastAnimation =
        ChooseAnimation(last, now, static_cast<int>(hint.size()), animate, fade, QCursor::pos().y(), rect.top());
    switch (FLastAnimation) {
    case haFade: {
        // The animation is parented to the window and, started with DeleteWhenStopped, deletes
        // itself when it ends, so FAnimation holds it only while it runs.
        auto *animation = new QPropertyAnimation(this, "windowOpacity", this);
        animation->setDuration(kAnimationTime);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        FAnimation = animation;
        // Set before show() so the window never appears at full opacity first.
        setWindowOpacity(0.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        break;
    }
    case haSlideUp:
    case haSlideDown: {
        auto *animation = new QPropertyAnimation(this, "geometry", this);
        animation->setDuration(kAnimationTime);
        // A one-pixel strip at the bottom edge that grows to full height reads as sliding up; a
        // strip at the top edge reads as sliding down. The start geometry is set before show() for
        // the same reason as the fade.
        const QRect start = FLastAnimation == haSlideUp ? QRect(bounds.left(), bounds.bottom(), bounds.width(), 1)
                                                        : QRect(bounds.left(), bounds.top(), bounds.width(), 1);
        animation->setStartValue(start);
        animation->setEndValue(bounds);
        FAnimation = animation;
        setGeometry(start);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        break;
    }
    case haNone: break;
    }
    show();
    update();
    // Taken after showing, so the gap for the next hint is measured from when this one appeared.
    FLastActive = TickCount();
    FEverShown = true;
    FActivating = false;
}

void TMyHintWindow::ReleaseHint()
{
    if (FAnimation)
        FAnimation->stop();
    hide();
}

void TMyHintWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::ToolTipText));
    // Shrunk by one because QPainter's outline of a rectangle reaches one pixel past its right and
    // bottom edges.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The margins match CalcHintRect, and the bottom leaves out the kExtraHeight strip added in
    // ActivateHint.
    painter.drawText(rect().adjusted(kTextMargin, 1, -kTextMargin, -1 - kExtraHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, FHint);
}

// ---------------------------------------------------------------------------

THintManager::THintManager(QObject *parent) : QObject(parent), FWindow(new TMyHintWindow())
{
    // The re-show timer repeats while a hint is up; the hide timer fires once, 2.5 s after the
    // latest showing.
    FReshowTimer.setInterval(kReshowTimeout);
    FHideTimer.setSingleShot(true);
    FHideTimer.setInterval(kHideTimeout);
    connect(&FReshowTimer, &QTimer::timeout, this, [this]() {
        // The hint under the cursor may have changed while shown.
        if (!FWindow->isVisible() || !FControl) {
            FReshowTimer.stop();
            return;
        }
        // Only a changed text re-shows. An identical text leaves the window and its animation
        // alone, and a cleared tooltip hides it.
        const QString hint = HintOf(FControl);
        if (hint.isEmpty())
            HideHint();
        else if (hint != FWindow->Hint())
            ShowHintFor(FControl, FCursor);
    });
    connect(&FHideTimer, &QTimer::timeout, this, &THintManager::HideHint);
}

THintManager::~THintManager()
{
    // The filter was installed on the application object in Install and is taken off here; the
    // window has no parent, so it is deleted here.
    if (qApp)
        qApp->removeEventFilter(this);
    delete FWindow;
    FWindow = nullptr;
}

void THintManager::Uninstall()
{
    delete Instance();
}

THintManager *THintManager::Instance()
{
    if (!qApp)
        return nullptr;
    // Install makes the manager a direct child of the application object, so a search among direct
    // children finds it without a static pointer.
    return qApp->findChild<THintManager *>(QString(), Qt::FindDirectChildrenOnly);
}

THintManager *THintManager::Install()
{
    if (THintManager *existing = Instance())
        return existing;
    if (!qApp)
        return nullptr;
    // Owned by the application object; Instance relies on this parentage.
    auto *manager = new THintManager(qApp);
    qApp->installEventFilter(manager);
    connect(qApp, &QCoreApplication::aboutToQuit, manager, [manager]() { manager->HideHint(); });
    // The hint window has no parent; it goes with the manager, early in the
    // application's shutdown while widgets may still be deleted.
    qAddPostRoutine(&THintManager::Uninstall);
    return manager;
}

QString THintManager::HintOf(QWidget *control)
{
    // Walks up from the control to its top-level window and returns the first non-empty tooltip;
    // stopping at the window keeps a dialog from showing its owner's tooltip.
    for (QWidget *w = control; w; w = w->parentWidget()) {
        if (!w->toolTip().isEmpty())
            return w->toolTip();
        if (w->isWindow())
            break;
    }
    return QString();
}

void THintManager::ShowHintFor(QWidget *control, const QPoint &cursor)
{
    const QString hint = control ? HintOf(control) : QString();
    if (hint.isEmpty()) {
        HideHint();
        return;
    }
    FControl = control;
    FCursor = cursor;
    // 300 px when the cursor is on no screen; otherwise half the screen width, at least 100, so
    // 960 on a screen 1920 px wide.
    int maxWidth = 300;
    if (QScreen *screen = QGuiApplication::screenAt(cursor))
        maxWidth = std::max(100, screen->geometry().width() / 2);
    QRect rect = FWindow->CalcHintRect(maxWidth, hint);
    rect.moveTopLeft(cursor + QPoint(0, 20));
    FWindow->ActivateHint(rect, hint);
    // start() restarts a running timer, so both timers count from this showing.
    FReshowTimer.start();
    FHideTimer.start();
}

void THintManager::HideHint()
{
    FReshowTimer.stop();
    FHideTimer.stop();
    FControl = nullptr;
    if (FWindow)
        FWindow->ReleaseHint();
}

bool THintManager::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            break;
        auto *help = static_cast<QHelpEvent *>(event);
        ShowHintFor(widget, help->globalPos());
        return true; // the toolkit's own tooltip is never shown
    }
    case QEvent::Leave:
        // Only leaving the widget the hint was shown for hides it.
        if (FControl && watched == FControl)
            HideHint();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
        // Any click, key, wheel turn or window deactivation anywhere in the application hides a
        // visible hint.
        if (FWindow && FWindow->isVisible())
            HideHint();
        break;
    default: break;
    }
    // The base filter returns false, so apart from tooltips every event still reaches its target.
    return QObject::eventFilter(watched, event);
}

} // namespace lumeno
