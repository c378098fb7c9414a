#pragma once
// TPreviewWindow: the "Sign Preview" window. It plays a configuration as the
// sign would (the preview engine, PreviewEngine.h) on a field of round LED
// dots with a faint glow, with play/pause, restart, the item playing and its
// time. It is not modal and can be resized; its placement is kept by the
// caller (SavePlacement / RestorePlacement give and take the same record as
// the main window's).
//
// Typical use by the main window:
//   FPreview = new TPreviewWindow(this);          // once; a tool window of the main window
//   FPreview->RestorePlacement(AppConfig.FRM_PREVIEW);
//   FPreview->SetConfiguration(edited);           // after every edit (collected model)
//   FPreview->ShowAndRaise();                     // button / F5
//   FPreview->PreviewItem(TItemRef::Text, row);   // "Preview this item"
//   AppConfig.FRM_PREVIEW = FPreview->SavePlacement();   // at close
//
// Playing costs one timer of FrameIntervalMs while the window is shown and
// playing; the LED field repaints only the dots whose level changed.
//
// Window thread only.

#include "DataValidator.h"
#include "FormParameters.h"
#include "PreviewEngine.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;

namespace lumeno {

// The LED field: one round dot per pixel of a 384 x 16 frame of levels.
class TLedField : public QWidget {
    Q_OBJECT
public:
    explicit TLedField(QWidget *Parent = nullptr);

    // Shows a frame of LED levels (384 x 16 Format_Grayscale8). Only the dots
    // whose level changed are drawn again.
    void SetFrame(const QImage &Levels);
    const QImage &Frame() const { return FLevels; }
    // Distance between two dot centres, pixels.
    int Pitch() const { return FPitch; }
    // Dots drawn again by the last SetFrame (all of them after a resize).
    int DotsRedrawn() const { return FDotsRedrawn; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    const QImage &Sprite(uint8_t Level);
    void RebuildField();
    QPoint FieldOrigin() const;

    QImage FLevels;
    QImage FField;                // the dots as drawn, FPitch * 384 x FPitch * 16
    std::vector<QImage> FSprites; // by level; null until needed
    int FPitch = 3;
    int FDotsRedrawn = 0;
};

class TPreviewWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int FrameIntervalMs = 20; // 50 frames per second

    explicit TPreviewWindow(QWidget *Parent = nullptr);
    ~TPreviewWindow() override;

    // The configuration to play (the edited one, before saving). Playing goes
    // on at the same time; the new frame is shown at once.
    void SetConfiguration(const THWDataValidator &Model);
    void SetConfig(const TPreviewConfig &Config);
    // Plays only this item (Text: slot 0..9, Graphic: slot 0..3) from its
    // start, until PreviewAll or a Restart of the whole configuration.
    void PreviewItem(TItemRef::TKind Kind, int Slot);
    // Back to the whole configuration, from its start.
    void PreviewAll();
    // From t = 0 again.
    void Restart();
    void SetPlaying(bool Playing);
    bool Playing() const { return FPlaying; }
    // Shows the window (restoring it when minimised) and brings it to the front.
    void ShowAndRaise();

    // Placement for the settings record, and back.
    TFormParameters SavePlacement() const;
    void RestorePlacement(const TFormParameters &Placement);

    // Seconds played since the start (paused time does not count).
    double CurrentTime() const;
    // Jumps to t (seconds) and shows that frame; playing goes on from there.
    void Seek(double T);
    // The frame shown now, its position and the engine.
    const QImage &ShownFrame() const { return FField->Frame(); }
    const TPreviewPosition &ShownPosition() const { return FPosition; }
    const TPreviewEngine &Engine() const { return FEngine; }
    std::optional<TItemRef> SoloItem() const { return FSolo; }
    TLedField *Field() const { return FField; }

protected:
    void showEvent(QShowEvent *Event) override;
    void hideEvent(QHideEvent *Event) override;

private:
    void Tick();
    void ApplyConfig();
    void UpdateControls();
    void UpdateTimer();

    TPreviewEngine FEngine;
    TPreviewConfig FConfig;
    std::optional<TItemRef> FSolo;
    TPreviewPosition FPosition;
    QImage FFrame;
    bool FPlaying = true;
    double FBase = 0;     // seconds played before FClock started
    QElapsedTimer FClock; // runs while playing
    QTimer *FTimer = nullptr;
    TLedField *FField = nullptr;
    QPushButton *FPlayButton = nullptr;
    QPushButton *FRestartButton = nullptr;
    QPushButton *FAllButton = nullptr;
    QLabel *FItemLabel = nullptr;
    QLabel *FTimeLabel = nullptr;
    QLabel *FModeLabel = nullptr;
    QString FTimeText;
};

} // namespace lumeno
