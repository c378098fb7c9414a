#pragma once
// Status bar manager of the main window: panels addressed by id, one coloured
// status text (with an optional secondary text) that can flash once a second,
// and a progress bar drawn inside the status panel with the text inverted over
// its filled part. Window thread only (the flash timer runs there too).

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QStatusBar;

namespace lumeno {

// One owner-drawn panel of the bar.
struct TStatusPanel {
    QString Text;
    int Width = 50;
};

// The panel strip placed in a QStatusBar: it lays the panels out by their
// widths (the first takes what the others leave), has every panel drawn by
// OnDrawPanel, and writes the hint of the control under the mouse into its
// first panel.
class TStatusPanels : public QWidget {
    Q_OBJECT
public:
    using TDrawPanelEvent = std::function<void(QPainter &, TStatusPanel &, const QRect &)>;

    explicit TStatusPanels(QWidget *parent = nullptr);
    ~TStatusPanels() override;

    TStatusPanel *Add();
    int Count() const { return static_cast<int>(FPanels.size()); }
    TStatusPanel *Panel(int index) const;
    int IndexOf(const TStatusPanel *panel) const;
    // Rectangle of the panel at `index` from the current widths.
    QRect PanelRect(int index) const;
    // Border widths: horizontal, vertical, and the gap between panels.
    void BorderWidths(int &horizontal, int &vertical, int &gap) const;

    TDrawPanelEvent OnDrawPanel;
    // Runs before the panels are drawn (lays them out).
    std::function<void()> OnLayout;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowHintOf(QWidget *control);
    std::vector<std::unique_ptr<TStatusPanel>> FPanels;
};

struct TStatusBarInfo {
    QString TextA;        // main status text
    QString TextB;        // secondary text; empty means none
    QColor Fore{0, 0, 0}; // text and frame colour
    QColor Back{0, 0, 0}; // background colour
    bool Inverse = false; // Fore and Back currently swapped
    bool Flash = false;   // swap them once a second
    int32_t min = 0;
    int32_t max = 0;
    int32_t progress = 0;
};

class TStatusBarUpdater {
public:
    // Panel ids of the main window's bar.
    static constexpr int32_t kHintPanelID = -1;
    static constexpr int32_t kStatusPanelID = -2;
    static constexpr int kStatusPanelWidth = 350;
    static constexpr int kFlashInterval = 1000;

    // Manages `AStatusBar` (not owned): adds the panel strip with the hint
    // panel (-1) and the status panel (-2) and starts the flash timer.
    explicit TStatusBarUpdater(QStatusBar *AStatusBar);
    ~TStatusBarUpdater();
    TStatusBarUpdater(const TStatusBarUpdater &) = delete;
    TStatusBarUpdater &operator=(const TStatusBarUpdater &) = delete;

    // The panel recorded under `ID`, or a new panel appended to the bar.
    TStatusPanel *AddPanel(int32_t ID);
    // The first panel recorded under `ID`, or null.
    TStatusPanel *FindPanelByID(int32_t ID) const;
    int PanelCount() const { return static_cast<int>(FPanelsByID.size()); }

    // Sets the text of a known panel and repaints; unknown ids do nothing.
    void UpdatePanel(int32_t ID, const QString &text);

    // Main text and colours; with Flash false the colours stop being swapped.
    void UpdateStatus(const QString &AMessage, const QColor &Fore, const QColor &Back, bool Flash);
    void UpdateStatusA(const QString &AMessage);
    void UpdateStatusB(const QString &AMessage);

    void UpdateProgress(int32_t Min, int32_t Max, int32_t Progress);
    void UpdateProgress(int32_t Progress);
    void UpdateProgress(int32_t Min, int32_t Max);
    void IncProgress(int32_t Amount);
    // progress = max - Amount; shown by the next repaint, not at once.
    void DecProgress(int32_t Amount);

    // Flash timer handler: swaps the colours while flashing; always repaints.
    void FlashTick();
    // Sets the panel widths from the current texts.
    void LayoutPanels();
    // Draws one panel (the bar's panel-drawing handler).
    void DrawPanel(QPainter &painter, TStatusPanel &panel, const QRect &rect);

    // The text drawn in the status panel: TextA, then " : " and TextB when set.
    QString StatusText() const;
    // The filled part of the progress bar in a status panel at `rect`; empty
    // when no bar is shown.
    QRect ProgressRect(const QRect &rect) const;

    QStatusBar *StatusBar() const { return FStatusBar; }
    TStatusPanels *Panels() const { return FPanels; }
    QTimer &StatusBarTimer() { return FStatusBarTimer; }
    // Number of repaints asked for so far.
    int RepaintCount() const { return FRepaintCount; }

    TStatusBarInfo StatusBarInfo;

private:
    struct TPanelEntry {
        TStatusPanel *Panel;
        int32_t ID;
    };
    void Repaint();
    // The panels are drawn, not labels: their texts are given to screen
    // readers as the strip's accessible name (the status) and description
    // (every panel's text).
    void PublishText();

    QStatusBar *FStatusBar;
    QPointer<TStatusPanels> FPanels;
    std::vector<TPanelEntry> FPanelsByID;
    QTimer FStatusBarTimer;
    int FRepaintCount = 0;
};

} // namespace lumeno
