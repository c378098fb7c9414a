#pragma once
// The tool's own hint (tooltip) window and the application-wide hint handling
// that shows it. The window never takes the focus, stays above other windows,
// is kept completely on one monitor and slides or fades in briefly unless
// hints follow each other quickly or the text is long. Window thread only.

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class QPropertyAnimation;

namespace lumeno {

enum THintAnimation { haNone, haFade, haSlideUp, haSlideDown };

class TMyHintWindow : public QWidget {
    Q_OBJECT
public:
    // Two showings closer than this (ms) are not animated.
    static constexpr uint32_t kAnimationGap = 250;
    // Texts of this many characters or more are not animated.
    static constexpr int kAnimationMaxText = 100;
    // Length of the slide or fade (ms).
    static constexpr int kAnimationTime = 100;
    // Extra height added at the bottom of the rectangle given to ActivateHint.
    static constexpr int kExtraHeight = 4;

    explicit TMyHintWindow(QWidget *parent = nullptr);
    ~TMyHintWindow() override;

    // Size needed for `hint` (text and margins), no wider than `maxWidth`, at (0, 0).
    QRect CalcHintRect(int maxWidth, const QString &hint) const;
    // Places and shows the hint in `rect` (global coordinates) without taking
    // the focus, animating when the rules allow.
    void ActivateHint(const QRect &rect, const QString &hint);
    void ReleaseHint();

    QString Hint() const { return FHint; }
    bool Activating() const { return FActivating; }
    uint32_t LastActive() const { return FLastActive; }
    // How the last showing was animated.
    THintAnimation LastAnimation() const { return FLastAnimation; }

    // Bounds of a hint rectangle (already grown at the bottom) on `monitor`:
    // cut to the monitor's size, moved up/left to stay inside its bottom and
    // right edges, then right/down to stay inside its left and top edges.
    static QRect PlaceHintRect(const QRect &rect, const QRect &monitor);
    // The animation a showing gets: none when the last showing was kAnimationGap
    // ms or less ago, the text has kAnimationMaxText characters or more, or
    // animation is off; else a fade when fading is on, else a slide upwards
    // when the cursor is below the rectangle's top and downwards otherwise.
    static THintAnimation ChooseAnimation(uint32_t lastActive, uint32_t now, int textLength, bool animate, bool fade,
                                          int cursorY, int rectTop);
    // Millisecond tick count (wraps like a 32-bit counter).
    static uint32_t TickCount();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool FActivating = false;
    uint32_t FLastActive = 0;
    bool FEverShown = false;
    QString FHint;
    THintAnimation FLastAnimation = haNone;
    QPointer<QPropertyAnimation> FAnimation;
};

// Application-wide hint handling: takes over the toolkit's tooltip events for
// every window, shows hints in a TMyHintWindow after the hint pause, checks
// every re-show time-out whether the hint under the cursor has changed, and
// hides it when the cursor leaves, a key or button is pressed, or the hide
// pause has passed. Installed once by the main window's base class.
class THintManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kHintPause = 250;
    static constexpr int kReshowTimeout = 500;
    static constexpr int kHideTimeout = 2500;

    // The one instance, created on first use (owned by the application).
    static THintManager *Install();
    static THintManager *Instance();
    // Removes the handling again (also done when the application ends).
    static void Uninstall();
    ~THintManager() override;

    TMyHintWindow *HintWindow() const { return FWindow; }
    // Shows the hint of `control` (its own tooltip or its nearest parent's)
    // near the global cursor position `cursor`; an empty hint hides the window.
    void ShowHintFor(QWidget *control, const QPoint &cursor);
    void HideHint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit THintManager(QObject *parent);
    static QString HintOf(QWidget *control);

    TMyHintWindow *FWindow = nullptr;
    QPointer<QWidget> FControl;
    QPoint FCursor;
    QTimer FReshowTimer;
    QTimer FHideTimer;
};

} // namespace lumeno
