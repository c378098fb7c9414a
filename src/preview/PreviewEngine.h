#pragma once
// The preview's model of the sign: what a configuration shows at a moment.
// Input is a configuration (display mode, default speed and brightness, list
// mask, clock, ten text records, four graphic records) and a time t in
// seconds since the start of playing; output is the 384 x 16 frame, one LED
// level 0..255 per pixel (0 = dark). The rules are written down in
// docs/preview.md; every number they use is in PreviewConstants below, so
// that they can be corrected in one place once the sign's own timings are
// known.
//
// Deterministic: the same configuration and t give the same frame. Each
// item's picture (a decoded graphic, a text drawn with Unifont 16 px) is kept
// as lit-column masks and drawn again only when the item's picture bytes
// change.
//
// Thread-safety: an engine is a plain object owned by one thread. Text items
// need a QGuiApplication (the font database); graphics and the dark sign do
// not.

#include "DataValidator.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumeno {

// Every constant of the preview's model of the sign.
struct TPreviewConstants {
    int Width = 384;
    int Height = 16;
    // Scroll steps (columns) per second of the speeds 0 "Very Slow" .. 4 "Very Fast".
    std::array<int, 5> StepsPerSecond{{8, 16, 32, 64, 128}};
    // LED level of a lit pixel for the brightness table entries 0, 20, 40, 60,
    // 80, 99 (in that order; other bytes go through the brightness lookup first).
    std::array<uint8_t, 6> Levels{{26, 52, 103, 155, 206, 255}};
    // Seconds a static item stands when its show time is 0.
    int ZeroShowTimeSeconds = 1;
    // Scroll steps of an item that has no lit column.
    int BlankScrollSteps = 384;
    // The preview font: family and pixel size (text items and the clock).
    const char *FontFamily = "Unifont";
    int FontPixelSize = 16;
    // Seconds in one day (the clock wraps at midnight).
    int SecondsPerDay = 86400;
    // Display modes: 0 list, 1 clock, 2..11 text 1..10, 12..15 graphic 1..4.
    int ModeList = 0;
    int ModeClock = 1;
    int ModeFirstText = 2;
    int ModeFirstGraphic = 12;
    // Effect bytes.
    int EffectStatic = 0;
    int EffectScrollLeft = 1;
};
extern const TPreviewConstants PreviewConstants;

// The configuration the preview plays: a plain copy of the model's values.
struct TPreviewConfig {
    uint8_t DisplayMode = 0;
    uint8_t DefaultSpeed = 0;
    uint8_t DefaultBrightness = 0;
    uint16_t ListMask = 0;
    // The clock at t = 0, seconds since midnight.
    int ClockSeconds = 0;
    std::array<TTextRecord, LED_TEXT_COUNT> Texts{};
    std::array<TGraphRecord, LED_GRAPH_COUNT> Graphs{};

    static TPreviewConfig FromModel(const THWDataValidator &model);
    bool operator==(const TPreviewConfig &o) const;
    bool operator!=(const TPreviewConfig &o) const { return !(*this == o); }
};

// One item the sign plays, and for how long.
struct TPreviewSlot {
    TItemRef Item; // Text or Graphic with its slot
    bool Scrolls = false;
    int Steps = 0; // scroll steps (scrolling items)
    int StepsPerSecond = 0;
    double Duration = 0; // seconds, always > 0
    uint8_t Level = 0;   // LED level of a lit pixel
};

// Where the sign is at a moment.
struct TPreviewPosition {
    enum TWhat { pwDark, pwItem, pwClock };
    TWhat What = pwDark;
    TItemRef Item;         // What == pwItem
    double ItemTime = 0;   // seconds since the item started (What == pwItem)
    double ItemLength = 0; // the item's duration (What == pwItem)
    int Step = 0;          // scroll steps done (scrolling item)
    QString Name;          // "Text 3", "Graphic 1", "Clock 12:00:00", "Dark sign (empty list)"
};

class TPreviewEngine {
public:
    TPreviewEngine();

    // A new configuration; renderings of items whose picture bytes did not
    // change are kept.
    void SetConfig(const TPreviewConfig &config);
    const TPreviewConfig &Config() const { return FConfig; }

    // The items played in order (one for a single-item mode, none for the
    // clock, a dark sign or an empty list) and the length of one round.
    const std::vector<TPreviewSlot> &Playlist() const { return FPlaylist; }
    double RoundLength() const { return FRoundLength; }

    // The frame at t (seconds; negative counts as 0) into `frame`, which
    // becomes (or stays) a 384 x 16 Format_Grayscale8 image.
    void Render(double t, QImage &frame, TPreviewPosition *position = nullptr);
    QImage Frame(double t);
    // Where the sign is at t, without drawing.
    TPreviewPosition PositionAt(double t) const;

    // The LED level of a lit pixel for a brightness byte (255 = the default).
    uint8_t LevelFor(uint8_t brightness) const;
    // Steps per second for a speed byte (255 = the default).
    int StepsPerSecondFor(uint8_t speed) const;

    // How many item pictures were drawn since the engine was made (cache check).
    int PicturesDrawn() const { return FPicturesDrawn; }

private:
    // An item's picture as columns: bit y of a column is row y.
    struct TPicture {
        std::vector<uint8_t> Key; // the bytes it was made from
        bool Valid = false;
        std::vector<uint16_t> Columns;
        int LastLit = -1; // last column with a lit pixel, -1 for none
    };

    const TPicture &PictureOf(const TItemRef &item);
    void Rebuild();
    TPreviewSlot MakeSlot(const TItemRef &item);
    void DrawClock(double t, QImage &frame, TPreviewPosition *position);

    TPreviewConfig FConfig;
    std::array<TPicture, LED_TEXT_COUNT> FTextPictures;
    std::array<TPicture, LED_GRAPH_COUNT> FGraphPictures;
    std::vector<TPreviewSlot> FPlaylist;
    double FRoundLength = 0;
    bool FClockMode = false;
    QString FClockText;
    TPicture FClockPicture;
    int FPicturesDrawn = 0;
};

// "HH:MM:SS" of a number of seconds since midnight (any value, wrapped into a day).
QString ClockText(long long seconds);

} // namespace lumeno
