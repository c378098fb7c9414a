#pragma once
// Applies the sign's answers to the configuration model, the same way for
// the window and the command-line tool: text, graphic (joined from its
// packets), clock, settings and firmware answers; acknowledges and other
// codes change nothing. Used on the thread that owns the model.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "DataValidator.h"
#include "LED_Commands.h"

namespace lumeno {

enum class TAnswerKind {
    Invalid,     // not a whole frame
    Acknowledge, // answer bit set, low four bits of the flag 4
    Text,        // code 2: stored as value 6
    GraphPiece,  // code 4: a piece kept for reassembly (or a dropped answer)
    Graph,       // code 4: a complete graphic record, stored as value 7
    Clock,       // code 8: stored as value 5
    Settings,    // code 10 or 11: stored as values 1, 2, 3, 4
    Firmware,    // code 12: the firmware text (the model has no field for it)
    Other,       // any other code: nothing
};

struct TAppliedAnswer {
    TAnswerKind Kind = TAnswerKind::Invalid;
    uint8_t Code = 0; // command byte without bit 7
    uint8_t Flag = 0;
    int Slot = -1;             // text or graphic slot chosen by the record's byte 0, when stored
    bool ClockArrived = false; // a clock answer was stored (restart the refresh timer)
    std::string FirmwareRaw;   // code 12: the payload bytes, exactly
    QString FirmwareText;      // the same, decoded from Windows-1252
};

class TSignAnswerApplier {
public:
    explicit TSignAnswerApplier(THWDataValidator *model = nullptr);

    void SetModel(THWDataValidator *model) { FModel = model; }
    THWDataValidator *Model() const { return FModel; }

    // A whole received frame (escape byte through check byte).
    TAppliedAnswer Apply(const uint8_t *frame, size_t size);
    TAppliedAnswer Apply(const TLEDFrame &frame);

    // Forgets a partly received graphic (on connect, after a time-out).
    void Reset() { FGraph.Reset(); }
    size_t PendingGraphBytes() const { return FGraph.Pending(); }

private:
    THWDataValidator *FModel;
    TGraphAssembler FGraph;
};

} // namespace lumeno
