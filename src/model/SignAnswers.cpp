/*
 * Turns answer frames from the sign into updates of a THWDataValidator and a TAppliedAnswer
 * telling the caller what arrived. The byte overload parses a frame and passes it to the TLEDFrame
 * overload. Graph answers come in pieces that FGraph collects across calls, so the applier holds
 * state and the order of frames matters. FModel may be null, in which case answers are still
 * classified.
 */
#include "SignAnswers.h"

#include "TextCodec.h"

namespace lumeno {

TSignAnswerApplier::TSignAnswerApplier(THWDataValidator *model) : FModel(model) {}

TAppliedAnswer TSignAnswerApplier::Apply(const uint8_t *frame, size_t size)
{
    TLEDFrame f;
    // A null or unparsable frame gives a default TAppliedAnswer.
    if (!frame || !ParseLEDFrame(frame, size, f))
        return TAppliedAnswer{};
    return Apply(f);
}

TAppliedAnswer TSignAnswerApplier::Apply(const TLEDFrame &f)
{
    TAppliedAnswer r;
    r.Code = LEDCode(f.Command);
    r.Flag = f.Flag;
    const uint8_t *d = f.Data;
    // A frame without data counts as empty, so no branch reads through a null pointer.
    const uint32_t len = d ? f.Len : 0;

    // An answer whose low flag bits mark the last acknowledgement is reported as Acknowledge
    // whatever its command.
    if ((f.Command & LED_ANSWER_BIT) && (f.Flag & 0x0F) == LED_FLAG_ACK_LAST) {
        r.Kind = TAnswerKind::Acknowledge;
        return r;
    }
    switch (r.Code) {
    case cmdReadText:
        r.Kind = TAnswerKind::Text;
        if (len > 0 && d[0] < LED_TEXT_COUNT)
            r.Slot = d[0];
        if (FModel)
            FModel->SetValue(DV_TEXT, d, len);
        break;
    case cmdReadGraph: {
        r.Kind = TAnswerKind::GraphPiece;
        std::vector<uint8_t> record;
        // Feed returns true only once a whole record has come together. Until then the answer is a
        // GraphPiece and the model is left alone.
        if (FGraph.Feed(f, record)) {
            r.Kind = TAnswerKind::Graph;
            if (!record.empty() && record[0] < LED_GRAPH_COUNT)
                r.Slot = record[0];
            if (FModel)
                FModel->SetValue(DV_GRAPH, record.data(), static_cast<uint32_t>(record.size()));
        }
        break;
    }
    case cmdReadClock:
        r.Kind = TAnswerKind::Clock;
        if (FModel)
            FModel->SetValue(DV_CLOCK, d, len);
        r.ClockArrived = true;
        break;
    case cmdReadSettings:
    case cmdReset: {
        r.Kind = TAnswerKind::Settings;
        // A short block is zero-filled; an empty one stores nothing (each id
        // is still recorded as received).
        const std::vector<uint8_t> b = FitRecord(d, len, LED_SETTINGS_SIZE);
        const uint32_t one = len > 0 ? 1 : 0;
        const uint32_t two = len > 0 ? 2 : 0;
        if (FModel) {
            // Settings block layout: default speed at 0, mode at 1, default brightness at 2, list
            // mask in bytes 3 and 4.
            FModel->SetValue(DV_DISPLAY_MODE, b.data() + 1, one);
            FModel->SetValue(DV_DEFAULT_SPEED, b.data() + 0, one);
            FModel->SetValue(DV_DEFAULT_BRIGHTNESS, b.data() + 2, one);
            FModel->SetValue(DV_LIST_MASK, b.data() + 3, two);
        }
        break;
    }
    case cmdReadFW:
        r.Kind = TAnswerKind::Firmware;
        r.FirmwareRaw = FirmwareText(f);
        // The raw bytes are kept next to their Windows-1252 decoding.
        r.FirmwareText = Cp1252ToQString(reinterpret_cast<const uint8_t *>(r.FirmwareRaw.data()), r.FirmwareRaw.size());
        break;
    default: r.Kind = TAnswerKind::Other; break;
    }
    return r;
}

} // namespace lumeno
