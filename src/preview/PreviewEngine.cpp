/*
 * Simulates over time what the sign shows, for a preview. SetConfig stores a copy of the
 * configuration, and Rebuild turns the display mode into a playlist of slots, each with a grey
 * level, scrolling and a duration. PositionAt maps a time in seconds onto that looping playlist,
 * and Render draws the matching item into a grayscale frame. Item pictures are rendered into
 * per-column bit masks and cached per slot, keyed by the record bytes that shape them. Clock mode
 * skips the playlist and draws the advancing time.
 */
#include "PreviewEngine.h"

#include "GraphicConvert.h"
#include "TextCodec.h"
#include "TextRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumeno {

const TPreviewConstants PreviewConstants{};

namespace {

// Absorbs the rounding of a time given in decimal seconds (0.1 s is not
// exact in binary), so that a step or an item boundary that falls exactly on
// t is already taken at t.
constexpr double kTimeSlack = 1e-9;

double SaneTime(double t)
{
    // NaN, infinities and negative times all become 0, so every later fmod and floor works on a
    // finite, non-negative value.
    return std::isfinite(t) && t > 0 ? t : 0.0;
}

// Whole seconds of t within a day: the clock's advance, for any t (a time of
// years in seconds does not fit an integer before it is wrapped).
long long ClockAdvance(double t)
{
    // Flooring after adding the slack makes t = 2.9999999999 count as 3 whole seconds. Wrapping to
    // a day before the cast keeps a time of years in range.
    return static_cast<long long>(std::fmod(std::floor(SaneTime(t) + kTimeSlack), PreviewConstants.SecondsPerDay));
}

// The bytes that decide a text item's picture: its length byte and text.
std::vector<uint8_t> TextKey(const TTextRecord &rec)
{
    const size_t len = TextLength(rec);
    // The key runs from the length byte to the last used text byte. Text bytes past the length,
    // and the item's speed, effect or brightness, never invalidate the cached picture.
    return std::vector<uint8_t>(rec.begin() + LED_REC_TEXTLEN, rec.begin() + LED_REC_TEXT + len);
}

// The bytes that decide a graphic item's picture: its length and data.
std::vector<uint8_t> GraphKey(const TGraphRecord &rec)
{
    return std::vector<uint8_t>(rec.begin() + LED_REC_GRAPHLEN, rec.end());
}

// Lit-column masks of a one-bit image (index 1 lit, most significant bit leftmost).
void ColumnsOf(const QImage &image, std::vector<uint16_t> &columns, int &lastLit)
{
    const int width = image.width();
    const int rows = std::min(image.height(), PreviewConstants.Height);
    // Columns are sized to the image even when its format is not one-bit, which leaves them all
    // dark and lastLit at -1.
    columns.assign(static_cast<size_t>(std::max(width, 0)), 0);
    lastLit = -1;
    if (image.format() != QImage::Format_Mono)
        return;
    for (int y = 0; y < rows; ++y) {
        const uchar *line = image.constScanLine(y);
        // Bit y of a column's mask marks row y as lit. In a one-bit scan line, pixel x is bit 7 -
        // (x & 7) of byte x >> 3.
        for (int x = 0; x < width; ++x)
            if (line[x >> 3] & (0x80u >> (x & 7)))
                columns[static_cast<size_t>(x)] = static_cast<uint16_t>(columns[static_cast<size_t>(x)] | (1u << y));
    }
    // lastLit is the rightmost column with any lit pixel. It decides how far a scrolling picture
    // must travel to leave the sign.
    for (int x = width - 1; x >= 0; --x)
        if (columns[static_cast<size_t>(x)] != 0) {
            lastLit = x;
            break;
        }
}

TTextRenderOptions PreviewFont()
{
    TTextRenderOptions options;
    options.Family = QString::fromLatin1(PreviewConstants.FontFamily);
    options.PixelSize = PreviewConstants.FontPixelSize;
    return options;
}

void PrepareFrame(QImage &frame)
{
    const TPreviewConstants &k = PreviewConstants;
    // The frame is reallocated only when its size or format differs, so a caller that reuses one
    // image avoids an allocation per frame. It is always cleared to dark.
    if (frame.width() != k.Width || frame.height() != k.Height || frame.format() != QImage::Format_Grayscale8)
        frame = QImage(k.Width, k.Height, QImage::Format_Grayscale8);
    frame.fill(0);
}

// Draws `columns` with column `first` at x = 0 (first may be negative).
void DrawColumns(const std::vector<uint16_t> &columns, int first, uint8_t level, QImage &frame)
{
    const TPreviewConstants &k = PreviewConstants;
    const int count = static_cast<int>(columns.size());
    // x0..x1 is the part of the sign the columns cover. With first = -374 and 1000 columns, x runs
    // 374..383 and shows columns 0..9.
    const int x0 = std::max(0, -first);
    const int x1 = std::min(k.Width, count - first);
    if (x0 >= x1)
        return;
    uchar *rows[16];
    for (int y = 0; y < k.Height && y < 16; ++y)
        rows[y] = frame.scanLine(y);
    for (int x = x0; x < x1; ++x) {
        const uint16_t mask = columns[static_cast<size_t>(x + first)];
        if (mask == 0)
            continue;
        for (int y = 0; y < k.Height && y < 16; ++y)
            if (mask & (1u << y))
                rows[y][x] = level;
    }
}

} // namespace

QString ClockText(long long seconds)
{
    const long long day = PreviewConstants.SecondsPerDay;
    // The remainder keeps the sign of `seconds`, so a negative value is moved up by one day and -1
    // becomes the day's last second.
    long long s = seconds % day;
    if (s < 0)
        s += day;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

TPreviewConfig TPreviewConfig::FromModel(const THWDataValidator &model)
{
    TPreviewConfig c;
    c.DisplayMode = model.DisplayMode;
    c.DefaultSpeed = model.DefaultSpeed;
    c.DefaultBrightness = model.DefaultBrightness;
    c.ListMask = model.ListMask;
    c.ClockSeconds =
        (model.Clock.Hour * 3600 + model.Clock.Min * 60 + model.Clock.Sec) % PreviewConstants.SecondsPerDay;
    c.Texts = model.Texts;
    c.Graphs = model.Graphs;
    return c;
}

bool TPreviewConfig::operator==(const TPreviewConfig &o) const
{
    return DisplayMode == o.DisplayMode && DefaultSpeed == o.DefaultSpeed && DefaultBrightness == o.DefaultBrightness &&
           ListMask == o.ListMask && ClockSeconds == o.ClockSeconds && Texts == o.Texts && Graphs == o.Graphs;
}

TPreviewEngine::TPreviewEngine()
{
    // An engine starts with its default configuration already built into a playlist, so PositionAt
    // and Render work before any SetConfig.
    Rebuild();
}

void TPreviewEngine::SetConfig(const TPreviewConfig &config)
{
    FConfig = config;
    // The playlist is rebuilt on every call. Pictures stay cached by key and are drawn again only
    // for items whose text or graphic bytes changed.
    Rebuild();
}

uint8_t TPreviewEngine::LevelFor(uint8_t brightness) const
{
    // 255 stands for the configuration's default brightness, which is then mapped to a grey level
    // through its brightness index.
    if (brightness == LED_DEFAULT_VALUE)
        brightness = FConfig.DefaultBrightness;
    return PreviewConstants.Levels[static_cast<size_t>(BrightnessToIndex(brightness))];
}

int TPreviewEngine::StepsPerSecondFor(uint8_t speed) const
{
    if (speed == LED_DEFAULT_VALUE)
        speed = FConfig.DefaultSpeed;
    const auto &table = PreviewConstants.StepsPerSecond;
    // A speed past the table, including a default that is itself 255, takes the table's last
    // entry.
    return table[std::min<size_t>(speed, table.size() - 1)];
}

const TPreviewEngine::TPicture &TPreviewEngine::PictureOf(const TItemRef &item)
{
    const bool text = item.Kind == TItemRef::Text;
    TPicture &picture =
        text ? FTextPictures[static_cast<size_t>(item.Slot)] : FGraphPictures[static_cast<size_t>(item.Slot)];
    std::vector<uint8_t> key = text ? TextKey(FConfig.Texts[static_cast<size_t>(item.Slot)])
                                    : GraphKey(FConfig.Graphs[static_cast<size_t>(item.Slot)]);
    // A slot's picture is reused only while its key matches. FPicturesDrawn counts every render
    // done after a mismatch.
    if (picture.Valid && picture.Key == key)
        return picture;
    QImage image;
    if (text) {
        const TTextRecord &rec = FConfig.Texts[static_cast<size_t>(item.Slot)];
        const QString line = Cp1252ToQString(rec.data() + LED_REC_TEXT, TextLength(rec));
        image = TTextRenderer::RenderNatural(line, PreviewFont()).Picture;
    } else {
        const TGraphRecord &rec = FConfig.Graphs[static_cast<size_t>(item.Slot)];
        image = DecodeGraphic(rec.data() + LED_REC_BITMAP, LED_MAX_GRAPH_LEN, static_cast<int>(GraphLength(rec)));
    }
    ColumnsOf(image, picture.Columns, picture.LastLit);
    picture.Key = std::move(key);
    picture.Valid = true;
    ++FPicturesDrawn;
    return picture;
}

TPreviewSlot TPreviewEngine::MakeSlot(const TItemRef &item)
{
    const TPreviewConstants &k = PreviewConstants;
    const uint8_t *rec = item.Kind == TItemRef::Text ? FConfig.Texts[static_cast<size_t>(item.Slot)].data()
                                                     : FConfig.Graphs[static_cast<size_t>(item.Slot)].data();
    TPreviewSlot slot;
    slot.Item = item;
    slot.Level = LevelFor(rec[LED_REC_BRIGHTNESS]);
    const TPicture &picture = PictureOf(item);
    slot.Scrolls = rec[LED_REC_EFFECT] == k.EffectScrollLeft;
    if (slot.Scrolls) {
        slot.StepsPerSecond = StepsPerSecondFor(rec[LED_REC_SPEED]);
        // A scrolling item enters at the right edge and runs until its last lit column has left
        // the left edge. With the last lit column at 99 that is 384 + 100 = 484 steps, which is
        // 24.2 s at 20 steps per second. A blank picture takes BlankScrollSteps instead.
        slot.Steps = picture.LastLit >= 0 ? k.Width + picture.LastLit + 1 : k.BlankScrollSteps;
        slot.Duration = static_cast<double>(slot.Steps) / slot.StepsPerSecond;
    } else {
        // A show-time byte of 0 does not mean zero seconds; it takes ZeroShowTimeSeconds instead.
        const int seconds = rec[LED_REC_SHOWTIME] == 0 ? k.ZeroShowTimeSeconds : rec[LED_REC_SHOWTIME];
        slot.Duration = seconds;
    }
    return slot;
}

void TPreviewEngine::Rebuild()
{
    const TPreviewConstants &k = PreviewConstants;
    FPlaylist.clear();
    FRoundLength = 0;
    const int mode = FConfig.DisplayMode;
    FClockMode = mode == k.ModeClock;
    // In list mode, mask bits 0 to LED_TEXT_COUNT - 1 pick text slots and the next LED_GRAPH_COUNT
    // bits pick graphic slots. All chosen texts play before any graphic, each in slot order.
    if (mode == k.ModeList) {
        for (int i = 0; i < LED_TEXT_COUNT; ++i)
            if (FConfig.ListMask & (1u << i))
                FPlaylist.push_back(MakeSlot({TItemRef::Text, i}));
        for (int i = 0; i < LED_GRAPH_COUNT; ++i)
            if (FConfig.ListMask & (1u << (LED_TEXT_COUNT + i)))
                FPlaylist.push_back(MakeSlot({TItemRef::Graphic, i}));
    } else if (mode >= k.ModeFirstText && mode < k.ModeFirstText + LED_TEXT_COUNT) {
        FPlaylist.push_back(MakeSlot({TItemRef::Text, mode - k.ModeFirstText}));
    } else if (mode >= k.ModeFirstGraphic && mode < k.ModeFirstGraphic + LED_GRAPH_COUNT) {
        FPlaylist.push_back(MakeSlot({TItemRef::Graphic, mode - k.ModeFirstGraphic}));
    }
    // The round length is the sum of the durations. Clock mode and unknown modes leave the
    // playlist empty and the round length 0.
    for (const TPreviewSlot &slot : FPlaylist)
        FRoundLength += slot.Duration;
}

TPreviewPosition TPreviewEngine::PositionAt(double t) const
{
    t = SaneTime(t);
    TPreviewPosition pos;
    if (FClockMode) {
        pos.What = TPreviewPosition::pwClock;
        pos.ItemTime = t;
        pos.Name = QStringLiteral("Clock ") + ClockText(FConfig.ClockSeconds + ClockAdvance(t));
        return pos;
    }
    if (FPlaylist.empty()) {
        pos.Name = FConfig.DisplayMode == PreviewConstants.ModeList
                       ? QStringLiteral("Dark sign (empty list)")
                       : QStringLiteral("Dark sign (unknown display mode)");
        return pos;
    }
    // The playlist loops. With items of 2 s and 3 s, t = 7.0 gives a local time of 2.0 plus the
    // slack, which is past the first item, so the second item plays from 0.
    double local = std::fmod(t + kTimeSlack, FRoundLength);
    size_t index = 0;
    // The last item takes whatever time is left, so rounding can never move the index past the
    // end.
    while (index + 1 < FPlaylist.size() && local >= FPlaylist[index].Duration) {
        local -= FPlaylist[index].Duration;
        ++index;
    }
    const TPreviewSlot &slot = FPlaylist[index];
    // The slack is taken back and the time clamped into the item, so ItemTime is never negative or
    // beyond the item's duration.
    local = std::clamp(local - kTimeSlack, 0.0, slot.Duration);
    pos.What = TPreviewPosition::pwItem;
    pos.Item = slot.Item;
    pos.ItemTime = local;
    pos.ItemLength = slot.Duration;
    if (slot.Scrolls)
        pos.Step = std::min(slot.Steps, static_cast<int>(std::floor(local * slot.StepsPerSecond + kTimeSlack)));
    pos.Name = QString::fromStdString(ItemName(slot.Item));
    return pos;
}

void TPreviewEngine::DrawClock(double t, QImage &frame, TPreviewPosition *position)
{
    const TPreviewPosition pos = PositionAt(t);
    const QString text = ClockText(FConfig.ClockSeconds + ClockAdvance(t));
    // The clock picture is rendered again only when the displayed text changes. It is always drawn
    // at the default brightness with its first column at x = 0, centred by the renderer.
    if (!FClockPicture.Valid || text != FClockText) {
        TTextRenderOptions options = PreviewFont();
        options.Align = TTextAlign::taCenter;
        ColumnsOf(TTextRenderer::Render(text, options).Picture, FClockPicture.Columns, FClockPicture.LastLit);
        FClockPicture.Valid = true;
        FClockText = text;
    }
    DrawColumns(FClockPicture.Columns, 0, LevelFor(LED_DEFAULT_VALUE), frame);
    if (position)
        *position = pos;
}

void TPreviewEngine::Render(double t, QImage &frame, TPreviewPosition *position)
{
    // Clearing first means every early return below leaves a dark frame, as for an empty playlist
    // or an unknown mode.
    PrepareFrame(frame);
    if (FClockMode) {
        DrawClock(t, frame, position);
        return;
    }
    const TPreviewPosition pos = PositionAt(t);
    if (position)
        *position = pos;
    if (pos.What != TPreviewPosition::pwItem)
        return;
    const TPreviewSlot *slot = nullptr;
    // The slot is found again by its item to get its level and scroll settings. If none matches,
    // the frame stays dark.
    for (const TPreviewSlot &s : FPlaylist)
        if (s.Item == pos.Item) {
            slot = &s;
            break;
        }
    if (!slot)
        return;
    const TPicture &picture = PictureOf(pos.Item);
    // Scrolling: after k steps the picture's column 0 stands at x = 384 - k.
    const int first = slot->Scrolls ? pos.Step - PreviewConstants.Width : 0;
    DrawColumns(picture.Columns, first, slot->Level, frame);
}

QImage TPreviewEngine::Frame(double t)
{
    // A fresh image on each call; Render allocates it at the sign's size and format.
    QImage frame;
    Render(t, frame);
    return frame;
}

} // namespace lumeno
