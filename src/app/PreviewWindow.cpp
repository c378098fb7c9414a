/*
 * Plays a configuration on screen as a field of round LED dots with play controls. TLedField keeps
 * three things in step: the last frame of levels (one grey byte per LED), a cache of one drawn
 * sprite per level at the current pitch, and FField, an image with every dot already drawn. A
 * paint therefore only copies the exposed part of FField to the screen. TPreviewWindow owns the
 * engine, the field, the controls and a timer. Each Tick asks the engine for the frame at
 * CurrentTime and hands it to SetFrame, which redraws only the changed dots. Any change of
 * configuration or solo item must go through ApplyConfig, which feeds the engine and refreshes the
 * labels.
 */
#include "PreviewWindow.h"

#include "Common_GlobalsWidgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumeno {

namespace {

// Colours of the field: the board, an unlit LED and a fully lit one.
const QColor kBoard(12, 10, 10);
const QColor kUnlit(38, 20, 14);
const QColor kLit(255, 120, 36);

// Pitch is the side in pixels of one dot's square cell. RebuildField clamps it to
// kMinPitch..kMaxPitch, and sizeHint asks for kHintPitch, so the hint is Width * 3 by Height * 3.
constexpr int kMinPitch = 2;
constexpr int kMaxPitch = 24;
constexpr int kHintPitch = 3;

// Blends each RGB channel linearly: f = 0 gives a, f = 1 gives b, and 0.5 gives the midpoint.
// Alpha is not blended, so the result is opaque.
QColor Mix(const QColor &a, const QColor &b, double f)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * f),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * f),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * f));
}

// Uses one decimal in the user's locale, so 12.34 gives "12.3 s", or "12,3 s" where a comma is the
// decimal sign.
QString Seconds(double s)
{
    return TPreviewWindow::tr("%1 s").arg(QLocale().toString(s, 'f', 1));
}

} // namespace

// ---------------------------------------------------------------------------

TLedField::TLedField(QWidget *Parent) : QWidget(Parent), FSprites(256)
{
    // paintEvent covers every pixel of the exposed rectangle itself, board colour outside the
    // field and FField inside, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Every LED starts at level 0, so the first SetFrame compares against an unlit field.
    FLevels = QImage(PreviewConstants.Width, PreviewConstants.Height, QImage::Format_Grayscale8);
    FLevels.fill(0);
    // The field is built at whatever size the widget has now, and resizeEvent builds it again at
    // each new size.
    RebuildField();
}

QSize TLedField::sizeHint() const
{
    return QSize(PreviewConstants.Width * kHintPitch, PreviewConstants.Height * kHintPitch);
}

QSize TLedField::minimumSizeHint() const
{
    return QSize(PreviewConstants.Width * kMinPitch, PreviewConstants.Height * kMinPitch);
}

// Returns the p x p image for a level, drawing it on first use. FSprites has 256 entries, one per
// uint8_t level, and is never resized, so the returned reference stays valid. RebuildField nulls
// every entry when the pitch changes, so a cached sprite always matches FPitch.
const QImage &TLedField::Sprite(uint8_t Level)
{
    QImage &sprite = FSprites[Level];
    if (!sprite.isNull())
        return sprite;
    const int p = FPitch;
    sprite = QImage(p, p, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(kBoard);
    // For example, level 128 gives on ≈ 0.502 and pow(0.502, 0.8) ≈ 0.576, so the dot sits 0.25 +
    // 0.75 * 0.576 ≈ 0.68 of the way from unlit to lit. Even level 1 gets just over a quarter of
    // the way, while level 0 stays plainly unlit.
    const double on = Level / 255.0;
    // Dim levels stay visible: the eye sees brightness roughly as a power.
    const QColor dot = Mix(kUnlit, kLit, Level == 0 ? 0.0 : 0.25 + 0.75 * std::pow(on, 0.8));
    QPainter g(&sprite);
    // Below 4 pixels there is no room for a round dot. A square of p - 1 pixels, at least 1, is
    // drawn instead, leaving one board pixel on the right and bottom as a gap; pitch 3 gives a 2 x
    // 2 square.
    if (p < 4) {
        g.fillRect(0, 0, std::max(1, p - 1), std::max(1, p - 1), dot);
        return sprite;
    }
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    const QPointF centre(p / 2.0, p / 2.0);
    // Unlit dots get no glow, only the body below.
    if (Level > 0) {
        // The glow stays inside the dot's own cell, so cells never overlap.
        QRadialGradient glow(centre, p / 2.0);
        QColor inner = kLit, outer = kLit;
        // Glow alpha grows with the level, up to 0.6 at level 255. It is flat from the centre to
        // 30% of the half-cell, then fades to transparent at the cell edge.
        inner.setAlphaF(static_cast<float>(0.6 * on));
        outer.setAlphaF(0.0f);
        glow.setColorAt(0.3, inner);
        glow.setColorAt(1.0, outer);
        g.setBrush(glow);
        g.drawRect(QRectF(0, 0, p, p));
    }
    // The radius is 38% of the pitch; a 10-pixel cell gives r = 3.8, so the dot is 7.6 pixels wide
    // with board or glow around it.
    const double r = p * 0.38;
    // The highlight centre is shifted up and left by 0.35 r and the gradient reaches 1.4 r, so the
    // body shades from a bright spot to the dot colour. An unlit dot gets a plain lighter tint; a
    // lit one is mixed towards white by up to 35% at full level.
    QRadialGradient body(centre - QPointF(r * 0.35, r * 0.35), r * 1.4);
    body.setColorAt(0.0, Level == 0 ? dot.lighter(125) : Mix(dot, Qt::white, 0.35 * on));
    body.setColorAt(1.0, dot);
    g.setBrush(body);
    g.drawEllipse(centre, r, r);
    return sprite;
}

QPoint TLedField::FieldOrigin() const
{
    // Centres the field in the widget. When the widget is smaller than the field, which can happen
    // at kMinPitch, the origin stays at 0 and the field is cut off at the right and bottom.
    return QPoint(std::max(0, (width() - FField.width()) / 2), std::max(0, (height() - FField.height()) / 2));
}

void TLedField::RebuildField()
{
    const TPreviewConstants &k = PreviewConstants;
    // Takes the largest whole pitch that fits both ways, then clamps it. A widget of 1200 x 100
    // with a 384 x 16 field gives min(3, 6) = 3.
    const int pitch = std::clamp(std::min(width() / k.Width, height() / k.Height), kMinPitch, kMaxPitch);
    // Sprites are only valid for one pitch, so a pitch change drops them all; a resize that keeps
    // the pitch keeps the cache.
    if (pitch != FPitch) {
        FPitch = pitch;
        std::fill(FSprites.begin(), FSprites.end(), QImage());
    }
    // FField is rebuilt whole from FLevels on every call, even at the same pitch, so it always
    // shows the last accepted frame.
    FField = QImage(k.Width * FPitch, k.Height * FPitch, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < k.Height; ++y) {
        const uchar *levels = FLevels.constScanLine(y);
        for (int x = 0; x < k.Width; ++x) {
            const QImage &s = Sprite(levels[x]);
            // Copies the sprite row by row into its cell: 4 bytes per ARGB32 pixel, starting at
            // byte x * FPitch * 4 of pixel row y * FPitch + row. Sprite and field share one
            // format, so this raw copy equals drawing the sprite.
            for (int row = 0; row < FPitch; ++row)
                std::memcpy(FField.scanLine(y * FPitch + row) + x * FPitch * 4, s.constScanLine(row),
                            static_cast<size_t>(FPitch) * 4);
        }
    }
    // A rebuild redraws every dot, which is what DotsRedrawn then reports.
    FDotsRedrawn = k.Width * k.Height;
}

void TLedField::SetFrame(const QImage &Levels)
{
    const TPreviewConstants &k = PreviewConstants;
    // A frame of another size or format is dropped as a whole: field, FLevels and DotsRedrawn keep
    // their old state.
    if (Levels.width() != k.Width || Levels.height() != k.Height || Levels.format() != QImage::Format_Grayscale8)
        return;
    FDotsRedrawn = 0;
    QRect dirty;
    for (int y = 0; y < k.Height; ++y) {
        const uchar *now = Levels.constScanLine(y);
        const uchar *was = FLevels.constScanLine(y);
        // Unchanged rows are skipped with one compare. In a changed row, only differing dots are
        // redrawn, and x0 and x1 track the first and last changed column.
        if (std::memcmp(now, was, static_cast<size_t>(k.Width)) == 0)
            continue;
        int x0 = k.Width, x1 = -1;
        for (int x = 0; x < k.Width; ++x) {
            if (now[x] == was[x])
                continue;
            const QImage &s = Sprite(now[x]);
            for (int row = 0; row < FPitch; ++row)
                std::memcpy(FField.scanLine(y * FPitch + row) + x * FPitch * 4, s.constScanLine(row),
                            static_cast<size_t>(FPitch) * 4);
            x0 = std::min(x0, x);
            x1 = x;
            ++FDotsRedrawn;
        }
        // Each changed row adds its span to the dirty area. If columns 5 and 9 change in row 2 at
        // pitch 3, the span is x 15, y 6, width 15, height 3; spans of several rows merge into one
        // bounding rectangle.
        dirty |= QRect(x0 * FPitch, y * FPitch, (x1 - x0 + 1) * FPitch, FPitch);
    }
    // FLevels is replaced only now, because the loop above reads it as the previous frame.
    FLevels = Levels;
    // The dirty rectangle is in field pixels, so it is shifted by the centring origin into widget
    // coordinates.
    if (!dirty.isEmpty())
        update(dirty.translated(FieldOrigin()));
}

void TLedField::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    // Resizing may change both the pitch and the field size, so the whole field is built again.
    RebuildField();
}

void TLedField::paintEvent(QPaintEvent *Event)
{
    QPainter painter(this);
    const QPoint origin = FieldOrigin();
    const QRect field(origin, FField.size());
    // The board colour fills the exposed area outside the field. Inside it, the matching rectangle
    // of FField is copied, so a paint costs only the exposed pixels.
    const QRegion outside = QRegion(Event->rect()) - QRegion(field);
    for (const QRect &r : outside)
        painter.fillRect(r, kBoard);
    const QRect part = Event->rect() & field;
    if (!part.isEmpty())
        painter.drawImage(part.topLeft(), FField, part.translated(-origin));
}

// ---------------------------------------------------------------------------

TPreviewWindow::TPreviewWindow(QWidget *Parent) : QWidget(Parent, Qt::Window)
{
    setWindowTitle(tr("Sign Preview"));
    setObjectName(QStringLiteral("PreviewWindow"));

    FField = new TLedField(this);
    FField->setObjectName(QStringLiteral("ledField"));
    FField->setToolTip(tr("What the sign shows: one dot per LED, 384 x 16"));
    FField->setAccessibleName(tr("Sign Preview"));
    FField->setAccessibleDescription(FField->toolTip());

    FPlayButton = new QPushButton(this);
    FPlayButton->setObjectName(QStringLiteral("playButton"));
    FPlayButton->setToolTip(tr("Pause or go on playing"));
    // Toggles playing. SetPlaying also updates the button text, the icon and the timer.
    connect(FPlayButton, &QPushButton::clicked, this, [this] { SetPlaying(!FPlaying); });

    FRestartButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaSkipBackward), tr("Restart"), this);
    FRestartButton->setObjectName(QStringLiteral("restartButton"));
    FRestartButton->setToolTip(tr("Play from the start again"));
    connect(FRestartButton, &QPushButton::clicked, this, [this] { Restart(); });

    FAllButton = new QPushButton(tr("Whole configuration"), this);
    FAllButton->setObjectName(QStringLiteral("allButton"));
    FAllButton->setToolTip(tr("Stop previewing one item; play what the display mode plays"));
    connect(FAllButton, &QPushButton::clicked, this, [this] { PreviewAll(); });

    FItemLabel = new QLabel(this);
    FItemLabel->setObjectName(QStringLiteral("itemLabel"));
    QFont bold = FItemLabel->font();
    bold.setBold(true);
    FItemLabel->setFont(bold);
    // Minimum widths are measured on sample texts, so the controls row does not jump as names and
    // times change length.
    FItemLabel->setMinimumWidth(FItemLabel->fontMetrics().horizontalAdvance(tr("Dark sign (unknown display mode)")));
    FTimeLabel = new QLabel(this);
    FTimeLabel->setObjectName(QStringLiteral("timeLabel"));
    FTimeLabel->setMinimumWidth(FTimeLabel->fontMetrics().horizontalAdvance(tr("000.0 s of 000.0 s")));
    FModeLabel = new QLabel(this);
    FModeLabel->setObjectName(QStringLiteral("modeLabel"));
    FModeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *controls = new QHBoxLayout;
    controls->addWidget(FPlayButton);
    controls->addWidget(FRestartButton);
    controls->addSpacing(12);
    controls->addWidget(FItemLabel);
    controls->addWidget(FTimeLabel);
    controls->addStretch(1);
    controls->addWidget(FModeLabel);
    controls->addWidget(FAllButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FField, 1);
    layout->addLayout(controls);

    FTimer = new QTimer(this);
    FTimer->setTimerType(Qt::PreciseTimer);
    // UpdateTimer starts this timer only while playing and visible; each timeout renders one
    // frame.
    FTimer->setInterval(FrameIntervalMs);
    connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });

    // FPlaying starts true, so the play time counts from construction.
    FClock.start();
    // Starts at the field's size hint, plus 16 pixels for the 8-pixel margins each side and 64 in
    // height for the margins and the controls row.
    resize(FField->sizeHint().width() + 16, FField->sizeHint().height() + 64);
    // Gives the engine and the labels the default FConfig before any SetConfiguration.
    ApplyConfig();
}

TPreviewWindow::~TPreviewWindow() = default;

void TPreviewWindow::SetConfiguration(const THWDataValidator &Model)
{
    SetConfig(TPreviewConfig::FromModel(Model));
}

void TPreviewWindow::SetConfig(const TPreviewConfig &Config)
{
    // An equal configuration changes nothing, so the play position and labels stay as they are.
    if (Config == FConfig)
        return;
    FConfig = Config;
    ApplyConfig();
}

void TPreviewWindow::PreviewItem(TItemRef::TKind Kind, int Slot)
{
    // Settings has no slot, and a slot outside 0..count-1 for the kind is ignored without any
    // change.
    const int count = Kind == TItemRef::Text ? LED_TEXT_COUNT : LED_GRAPH_COUNT;
    if (Kind == TItemRef::Settings || Slot < 0 || Slot >= count)
        return;
    // Solo play starts at time 0 before ApplyConfig renders, so the first frame shown is the
    // item's start.
    FSolo = TItemRef{Kind, Slot};
    FBase = 0;
    FClock.restart();
    ApplyConfig();
    ShowAndRaise();
}

void TPreviewWindow::PreviewAll()
{
    FSolo.reset();
    FBase = 0;
    FClock.restart();
    ApplyConfig();
}

void TPreviewWindow::Restart()
{
    Seek(0);
}

void TPreviewWindow::Seek(double T)
{
    // Negative, NaN and infinite times all become 0. Restarting the clock makes play go on from T,
    // and Tick shows that frame at once, also while paused.
    FBase = std::isfinite(T) && T > 0 ? T : 0.0;
    FClock.restart();
    Tick();
}

double TPreviewWindow::CurrentTime() const
{
    // While paused, FBase alone holds the time, because SetPlaying folded the running clock into
    // it.
    return FBase + (FPlaying ? static_cast<double>(FClock.nsecsElapsed()) / 1e9 : 0.0);
}

void TPreviewWindow::SetPlaying(bool Playing)
{
    if (Playing == FPlaying)
        return;
    // Resuming restarts the clock so the paused span is not counted. Pausing has to read
    // CurrentTime while FPlaying is still true; otherwise the time since the last restart would be
    // lost.
    if (Playing) {
        FClock.restart();
    } else {
        FBase = CurrentTime();
    }
    FPlaying = Playing;
    UpdateTimer();
    UpdateControls();
    Tick();
}

void TPreviewWindow::ShowAndRaise()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

TFormParameters TPreviewWindow::SavePlacement() const
{
    return CaptureFormParameters(this);
}

void TPreviewWindow::RestorePlacement(const TFormParameters &Placement)
{
    TFormParameters p = Placement;
    // A record without a valid size, such as an empty settings record, keeps the current size.
    if (p.Width <= 0 || p.Height <= 0) {
        p.Width = width();
        p.Height = height();
    }
    ApplyFormParameters(this, p, fpState | fpSize | fpPosition);
}

void TPreviewWindow::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    // The timer runs only while the window is shown, and a Tick on show brings the field to the
    // current time at once.
    UpdateTimer();
    Tick();
}

void TPreviewWindow::hideEvent(QHideEvent *Event)
{
    QWidget::hideEvent(Event);
    UpdateTimer();
}

void TPreviewWindow::UpdateTimer()
{
    if (FPlaying && isVisible())
        FTimer->start();
    else
        FTimer->stop();
}

void TPreviewWindow::ApplyConfig()
{
    const TPreviewConstants &k = PreviewConstants;
    // A solo item plays through a copy of the configuration whose display mode is the item's own;
    // text slot 2 gives ModeFirstText + 2. FConfig itself stays untouched for PreviewAll.
    TPreviewConfig config = FConfig;
    if (FSolo)
        config.DisplayMode =
            static_cast<uint8_t>((FSolo->Kind == TItemRef::Text ? k.ModeFirstText : k.ModeFirstGraphic) + FSolo->Slot);
    FEngine.SetConfig(config);

    QString mode;
    if (FSolo) {
        mode = tr("Previewing %1 alone").arg(QString::fromStdString(ItemName(*FSolo)));
    } else {
        const int m = FConfig.DisplayMode;
        // A mode beyond the LED_DisplayModes table is shown by its number as unknown.
        mode = m < static_cast<int>(LED_DisplayModes.size())
                   ? QCoreApplication::translate("LED", LED_DisplayModes[static_cast<size_t>(m)])
                   : tr("Display mode %1 (unknown)").arg(m);
        // In list mode the label adds the playlist length and the length of one round, both read
        // from the engine that has just taken the configuration.
        if (m == k.ModeList) {
            const int n = static_cast<int>(FEngine.Playlist().size());
            mode += n == 0 ? tr(": no item in the list")
                           : tr(": %n items, one round %1", nullptr, n).arg(Seconds(FEngine.RoundLength()));
        }
    }
    FModeLabel->setText(mode);
    // The whole-configuration button only shows while one item is previewed alone.
    FAllButton->setVisible(FSolo.has_value());
    UpdateControls();
    Tick();
}

void TPreviewWindow::UpdateControls()
{
    FPlayButton->setText(FPlaying ? tr("Pause") : tr("Play"));
    FPlayButton->setIcon(style()->standardIcon(FPlaying ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

void TPreviewWindow::Tick()
{
    // The engine fills FFrame and FPosition for the current time; the field then redraws only the
    // changed dots.
    FEngine.Render(CurrentTime(), FFrame, &FPosition);
    FField->SetFrame(FFrame);
    // Labels are set only when their text changes, which saves work on the many ticks where
    // nothing changes.
    if (FItemLabel->text() != FPosition.Name)
        FItemLabel->setText(FPosition.Name);
    QString time;
    // A time is shown only while an item plays; otherwise the label is emptied.
    if (FPosition.What == TPreviewPosition::pwItem)
        time = tr("%1 of %2").arg(Seconds(FPosition.ItemTime), Seconds(FPosition.ItemLength));
    if (time != FTimeText) {
        FTimeText = time;
        FTimeLabel->setText(time);
    }
}

} // namespace lumeno
