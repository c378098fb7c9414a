// Arbitrary frames into the configuration model through the code the window
// uses for received answers: the codec cuts the input into frames, each frame
// goes to TSignAnswerApplier on a THWDataValidator. Afterwards the model is
// compared, turned into change records and queue plans, and written to a
// backup document and read back into a second model.
#include "DataValidator.h"
#include "LED_Commands.h"
#include "PALED.h"
#include "SignAnswers.h"
#include "fuzz_common.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace lumeno;

namespace {

// Every queue entry a change record produces stays within the sign's bounds.
void CheckPlan(const TDVCommand &c)
{
    const auto plan = ChangeRecordPlan(c.UID, c.Data.data(), c.Data.size());
    size_t graphPayload = 0;
    for (const auto &item : plan) {
        if (item.IsMarker) {
            FUZZ_CHECK(item.Marker == c.UID);
            continue;
        }
        FUZZ_CHECK(item.Body.size() >= 6);
        const size_t len = item.Body[3] | (item.Body[4] << 8);
        FUZZ_CHECK(item.Body.size() == 6 + len);
        const uint8_t *payload = item.Body.data() + 6;
        switch (c.UID) {
        case UID_SETTINGS: FUZZ_CHECK(item.Body[2] == cmdWriteSettings && len == LED_SETTINGS_SIZE); break;
        case UID_TEXT:
            FUZZ_CHECK(item.Body[2] == cmdWriteText);
            FUZZ_CHECK(len >= LED_TEXT_HEADER_SIZE && len <= LED_TEXT_HEADER_SIZE + LED_MAX_TEXT_LEN);
            FUZZ_CHECK(len == LED_TEXT_HEADER_SIZE + payload[LED_REC_TEXTLEN]);
            break;
        case UID_GRAPH:
            FUZZ_CHECK(item.Body[2] == cmdWriteGraph);
            FUZZ_CHECK(len <= LED_GRAPH_PIECE_SIZE);
            graphPayload += len;
            break;
        default: FUZZ_CHECK(false);
        }
    }
    if (c.UID == UID_GRAPH) {
        FUZZ_CHECK(!plan.empty());
        const size_t m = GraphDataLength(c.Data.data(), c.Data.size());
        FUZZ_CHECK(m <= LED_MAX_GRAPH_LEN);
        FUZZ_CHECK(graphPayload == LED_GRAPH_HEADER_SIZE + m);
        FUZZ_CHECK(plan.back().Body[5] == LED_FLAG_LAST);
    }
}

void CheckRecords(const THWDataValidator &m)
{
    for (const auto &t : m.Texts)
        FUZZ_CHECK(TextLength(t) <= LED_MAX_TEXT_LEN);
    for (const auto &g : m.Graphs)
        FUZZ_CHECK(GraphLength(g) <= LED_MAX_GRAPH_LEN);
}

bool SlotsConsistent(const THWDataValidator &m)
{
    for (size_t i = 0; i < m.Texts.size(); ++i)
        if (m.Texts[i][0] != i)
            return false;
    for (size_t i = 0; i < m.Graphs.size(); ++i)
        if (m.Graphs[i][0] != i)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::TRefusingPresenter presenter;
    THWDataValidator sign;
    sign.SetPresenter(&presenter);
    sign.SetClockSource([] { return QDateTime(QDate(2020, 2, 29), QTime(23, 59, 58)); });
    TSignAnswerApplier applier(&sign);

    TpaLED codec;
    codec.OnPacket = [&](TCustomAutomata &sender) {
        for (int32_t i = 0; i < sender.PacketCount(); ++i) {
            const PPack p = sender.GetPacket(i);
            const TAppliedAnswer a = applier.Apply(p->Data.get(), static_cast<size_t>(p->DataSize));
            FUZZ_CHECK(a.Kind != TAnswerKind::Invalid);
            TLEDFrame f;
            FUZZ_CHECK(ParseLEDFrame(p->Data.get(), static_cast<size_t>(p->DataSize), f));
            // A stored answer is the record, cut or zero-filled to its size.
            if (a.Kind == TAnswerKind::Text) {
                FUZZ_CHECK(a.Slot < LED_TEXT_COUNT);
                if (a.Slot >= 0) {
                    const auto rec = FitRecord(f.Data, f.Len, LED_TEXT_RECORD_SIZE);
                    FUZZ_CHECK(std::memcmp(sign.Texts[a.Slot].data(), rec.data(), rec.size()) == 0);
                }
            }
            if (a.Kind == TAnswerKind::Settings && f.Len > 0) {
                const auto block = sign.SettingsBlock();
                FUZZ_CHECK(std::vector<uint8_t>(block.begin(), block.end()) ==
                           FitRecord(f.Data, f.Len, LED_SETTINGS_SIZE));
            }
            if (a.Kind == TAnswerKind::Firmware)
                FUZZ_CHECK(a.FirmwareRaw.size() == f.Len);
            if (a.Kind == TAnswerKind::Graph)
                FUZZ_CHECK(a.Slot < LED_GRAPH_COUNT);
            FUZZ_CHECK(applier.PendingGraphBytes() <= TGraphAssembler::MaxSize);
        }
    };
    codec.OnData(data, size);
    // The raw input as one frame too (ParseLEDFrame must refuse what is short).
    applier.Apply(data, size);
    CheckRecords(sign);

    // An edited copy: the sign's values read back from its backup document.
    THWDataValidator edit;
    edit.SetPresenter(&presenter);
    const std::string doc = BackupDocumentText(sign);
    std::string error;
    const bool loaded = LoadBackupText(doc, edit, BACKUP_ROOT, &error);
    FUZZ_CHECK(loaded);
    CheckRecords(edit);
    if (SlotsConsistent(sign)) {
        FUZZ_CHECK(!edit.isDifferent(&sign, nullptr));
        FUZZ_CHECK(edit.SettingsBlock() == sign.SettingsBlock());
    }

    // Change something the input chooses, then list and plan the changes.
    if (size > 0) {
        const uint8_t b = data[size - 1];
        edit.Texts[b % LED_TEXT_COUNT][LED_REC_TEXT + (b % 7)] ^= 0x41;
        edit.Graphs[b % LED_GRAPH_COUNT][LED_REC_BITMAP + b] ^= 0x80;
        edit.DefaultBrightness ^= b;
    }
    TDVCommandList changes;
    const bool differs = sign.isDifferent(&edit, &changes);
    FUZZ_CHECK(differs == sign.isDifferent(&edit, nullptr));
    FUZZ_CHECK(changes.size() >= 2 && changes.front().UID == UID_WRITE_START && changes.back().UID == UID_WRITE_END);
    for (const auto &c : changes)
        CheckPlan(c);

    TDVCommandList all;
    sign.Alerts().clear();
    if (edit.SaveToCommands(&sign, &all))
        for (const auto &c : all)
            CheckPlan(c);
    TDataValidator::QueueCommandClear(&all);
    FUZZ_CHECK(all.empty());
    return 0;
}
