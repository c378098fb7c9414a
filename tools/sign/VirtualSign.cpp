/*
 * Emulates the sign's end of the link: OnBytes feeds raw bytes to the codec, whose OnPacket
 * callback copies each decoded packet into FIncoming, and the frames are handled only after the
 * codec returns. HandleFrame counts each good frame, applies the silence and hang-up faults, drops
 * frames for another module or with the answer bit, and sends the rest to HandleAck or
 * HandleCommand. Commands check their payload, change FState, call Changed and answer through
 * SendData or SendAck, which format a frame and pass it to OnSend. Graphic reads are paced by
 * FAnswer and FAnswerPos across the tool's acknowledges, while split graphic writes collect their
 * pieces in FGraphWrite until the last piece arrives.
 */
#include "VirtualSign.h"

#include <algorithm>
#include <cstring>

#include "Common_Globals.h"

namespace lumeno {

namespace {

// True when both nibbles are 0..9: 0x59 passes, while 0x5A fails on its low nibble.
bool IsBcd(uint8_t b)
{
    return (b >> 4) <= 9 && (b & 0x0F) <= 9;
}

} // namespace

TVirtualSign::TVirtualSign(const TSignState &state, TFaultInjector *faults) : FState(state), FFaults(faults)
{
    // Defaults to the real wall clock; tests may replace Now before the clock is read or set.
    Now = [] { return std::time(nullptr); };
    // Packet data is copied into FIncoming because the codec's packets are only borrowed while
    // OnPacket runs.
    FCodec.OnPacket = [this](TCustomAutomata &codec) {
        for (int32_t i = 0; i < codec.PacketCount(); ++i) {
            const PPack p = codec.GetPacket(i);
            FIncoming.emplace_back(p->Data.get(), p->Data.get() + p->DataSize);
        }
    };
}

bool TVirtualSign::Silent() const
{
    // A negative SilentAfter turns the fault off. With SilentAfter 3 this becomes true after the
    // third frame, and HandleFrame's stricter test still answers that third frame.
    return FFaults && FFaults->Options().SilentAfter >= 0 && FFramesReceived >= FFaults->Options().SilentAfter;
}

void TVirtualSign::OnBytes(const uint8_t *data, size_t size)
{
    FIncoming.clear();
    FCodec.OnData(data, size);
    // Handle after the codec returned: the pool slots are free again and a
    // handler may send without touching the codec's receive side.
    std::vector<std::vector<uint8_t>> frames;
    // The swap leaves FIncoming empty and gives the handlers a list that nothing else changes
    // while they send.
    frames.swap(FIncoming);
    for (const auto &frame : frames)
        HandleFrame(frame.data(), frame.size());
}

void TVirtualSign::ResetLink()
{
    // Drops only link state; FFramesReceived, FHangupRequested and FState survive a reconnect.
    FCodec.Clear();
    FAnswer.clear();
    FAnswerPos = 0;
    FGraphWriteActive = false;
    FGraphWriteStatus = sstOK;
    FGraphWrite.clear();
}

void TVirtualSign::Log(const std::string &line)
{
    if (OnLog)
        OnLog(line);
}

void TVirtualSign::Changed()
{
    if (OnStateChanged)
        OnStateChanged();
}

void TVirtualSign::HandleFrame(const uint8_t *frame, size_t size)
{
    TLEDFrame f;
    // Unparseable frames are neither counted nor reported.
    if (!ParseLEDFrame(frame, size, f))
        return;
    if (FHangupRequested)
        return; // the port is about to close; nothing more is taken
    // Counted before the fault checks, so unanswered frames still advance the count and still
    // reach OnFrameReceived.
    ++FFramesReceived;
    if (OnFrameReceived)
        OnFrameReceived(frame, size);
    // Example with SilentAfter 3: frames 1..3 are handled, and frame 4 onward is only logged.
    if (FFaults && FFaults->Options().SilentAfter >= 0 && FFramesReceived > FFaults->Options().SilentAfter) {
        Log("silent: frame " + std::to_string(FFramesReceived) + " not answered");
        return;
    }
    if (f.ModNum != LED_MODULE_NUMBER) {
        Log("ignored: frame for another module number");
    } else if ((f.Command & LED_ANSWER_BIT) != 0) {
        Log("ignored: frame with the answer bit set");
    } else if (f.Flag == LED_FLAG_ACK_MORE || f.Flag == LED_FLAG_ACK_LAST) {
        HandleAck(f);
    } else {
        HandleCommand(f);
    }
    // Checked after handling, so frame number HangupAfter is still answered and later frames stop
    // at the FHangupRequested test.
    if (FFaults && FFaults->Options().HangupAfter >= 0 && FFramesReceived >= FFaults->Options().HangupAfter)
        FHangupRequested = true;
}

void TVirtualSign::HandleAck(const TLEDFrame &f)
{
    // The tool acknowledges every data packet; only a graphic answer in
    // progress waits for it. Acknowledges of finished answers are dropped.
    if (AwaitingAck() && LEDCode(f.Command) == cmdReadGraph)
        SendNextGraphPiece();
}

void TVirtualSign::HandleCommand(const TLEDFrame &f)
{
    const uint8_t code = LEDCode(f.Command);
    if (AwaitingAck()) {
        // The tool gave up on the graphic answer (its time-out) and moved on.
        Log("graphic answer abandoned: a new command arrived before the acknowledge");
        // A new command cancels the pending graphic answer, so a late acknowledge finds nothing to
        // continue.
        FAnswer.clear();
        FAnswerPos = 0;
    }
    if (FGraphWriteActive && code != cmdWriteGraph) {
        Log("split graphic write abandoned: its last piece never came");
        // The abandoned write gets no acknowledge of its own.
        FGraphWriteActive = false;
        FGraphWrite.clear();
    }
    // The acknowledge mirrors the request: MORE gets ACK_MORE, and any other flag gets ACK_LAST.
    const uint8_t ackFlag = f.Flag == LED_FLAG_MORE ? LED_FLAG_ACK_MORE : LED_FLAG_ACK_LAST;
    auto injected = [this] { return FFaults && FFaults->InjectError(); };
    // Returns void, so each check can end the case with return refuse(...).
    auto refuse = [&](uint8_t status, const std::string &why) {
        Log(std::string("refused ") + CommandName(code) + ": " + why + " (status " + std::to_string(status) + ")");
        SendAck(code, ackFlag, status);
    };

    switch (code) {
    case cmdWriteText: {
        // Checks run in order: header, index, text length, then exact payload size, then
        // injection. The record is touched only after all of them pass, and a text of 10 needs a
        // payload of exactly header plus 10.
        if (f.Len < LED_TEXT_HEADER_SIZE)
            return refuse(sstBadLength, "payload shorter than the record header");
        const uint8_t index = f.Data[LED_REC_INDEX];
        const uint8_t n = f.Data[LED_REC_TEXTLEN];
        if (index >= LED_TEXT_COUNT)
            return refuse(sstBadIndex, "text index " + std::to_string(index));
        if (n > LED_MAX_TEXT_LEN)
            return refuse(sstTooLong, "text length " + std::to_string(n));
        if (f.Len != LED_TEXT_HEADER_SIZE + n)
            return refuse(sstBadLength,
                          "payload of " + std::to_string(f.Len) + " bytes for a text of " + std::to_string(n));
        if (injected())
            return refuse(sstInjected, "injected error");
        TSignTextRecord &rec = FState.Texts[index];
        // Zeroing first keeps the tail of a longer earlier text from surviving behind a shorter
        // one.
        rec.fill(0);
        std::memcpy(rec.data(), f.Data, f.Len);
        Changed();
        SendAck(code, ackFlag, sstOK);
        return;
    }
    case cmdReadText:
    case cmdReadGraph: {
        const int count = code == cmdReadText ? LED_TEXT_COUNT : LED_GRAPH_COUNT;
        if (f.Len != 1)
            return refuse(sstBadLength, "a read needs exactly one index byte");
        const uint8_t index = f.Data[0];
        if (index >= count)
            return refuse(sstBadIndex, "index " + std::to_string(index));
        if (code == cmdReadText) {
            const TSignTextRecord &rec = FState.Texts[index];
            // A text record goes out whole in one frame; only graphics are split.
            SendData(code, rec.data(), rec.size(), LED_FLAG_LAST);
        } else {
            const TSignGraphRecord &rec = FState.Graphs[index];
            // The data length is little-endian: bytes 0x10, 0x02 give 528. It is capped at
            // LED_MAX_GRAPH_LEN so a bad stored value cannot reach past the record.
            const size_t m =
                std::min<size_t>(rec[LED_REC_GRAPHLEN] | (rec[LED_REC_GRAPHLEN + 1] << 8), LED_MAX_GRAPH_LEN);
            FAnswer.assign(rec.begin(), rec.begin() + LED_GRAPH_HEADER_SIZE + m);
            // ShortGraphic counts graphics from 1, so only values 1..4 select an index.
            if (FFaults && FFaults->Options().ShortGraphic == index + 1) {
                // A faulty answer: its length field promises a byte that
                // never comes, so the tool cannot join its pieces.
                const size_t claimed = m + 1;
                FAnswer[LED_REC_GRAPHLEN] = static_cast<uint8_t>(claimed & 0xFF);
                FAnswer[LED_REC_GRAPHLEN + 1] = static_cast<uint8_t>(claimed >> 8);
                Log("answer for graphic " + std::to_string(index + 1) + " claims " + std::to_string(claimed) +
                    " bytes but carries " + std::to_string(m));
            }
            FAnswerPos = 0;
            // Only the first piece goes out now; HandleAck sends each further piece.
            SendNextGraphPiece();
        }
        return;
    }
    case cmdWriteGraph: HandleGraphWrite(f); return;
    case cmdSetClock: {
        // The bytes are second, minute, hour, day, month and year within the century, each in BCD;
        // a year byte of 0x99 means 2099.
        if (f.Len != LED_CLOCK_SIZE)
            return refuse(sstBadLength, "a clock is 6 bytes");
        for (size_t i = 0; i < LED_CLOCK_SIZE; ++i)
            if (!IsBcd(f.Data[i]))
                return refuse(sstBadValue, "clock byte " + std::to_string(i) + " is not BCD");
        TSignTime t;
        t.Second = BcdToByte(f.Data[0]);
        t.Minute = BcdToByte(f.Data[1]);
        t.Hour = BcdToByte(f.Data[2]);
        t.Day = BcdToByte(f.Data[3]);
        t.Month = BcdToByte(f.Data[4]);
        t.Year = 2000 + BcdToByte(f.Data[5]);
        // BCD alone still lets through a month of 0x13 or a day of 0x31 in a 30-day month; this
        // check refuses them.
        if (!IsValidSignTime(t))
            return refuse(sstBadValue, "no such date and time");
        if (injected())
            return refuse(sstInjected, "injected error");
        // Only an offset from Now() is stored, so the sign's clock keeps running afterwards.
        FState.SetClock(t, Now());
        Changed();
        SendAck(code, ackFlag, sstOK);
        return;
    }
    case cmdWriteSettings: {
        if (f.Len != LED_SETTINGS_SIZE)
            return refuse(sstBadLength, "the settings block is 5 bytes");
        if (injected())
            return refuse(sstInjected, "injected error");
        // The settings bytes are stored as received, without any check of their values.
        std::memcpy(FState.Settings.data(), f.Data, LED_SETTINGS_SIZE);
        Changed();
        SendAck(code, ackFlag, sstOK);
        return;
    }
    case cmdReadClock:
    case cmdReadSettings:
    case cmdReset:
    case cmdReadFW: {
        if (f.Len != 0)
            return refuse(sstBadLength, "this command takes no payload");
        if (code == cmdReadClock) {
            const std::vector<uint8_t> clock = ClockBytes();
            SendData(code, clock.data(), clock.size(), LED_FLAG_LAST);
        } else if (code == cmdReadFW) {
            // The firmware text is cut to at most 65535 bytes.
            const size_t n = std::min<size_t>(FState.Firmware.size(), 0xFFFF);
            SendData(code, reinterpret_cast<const uint8_t *>(FState.Firmware.data()), n, LED_FLAG_LAST);
        } else {
            // Reset touches only the settings; texts, graphics and the clock keep their values.
            // ReadSettings and Reset both answer with the settings block as it stands afterwards.
            if (code == cmdReset) {
                FState.Settings = TSignState::DefaultSettings();
                Changed();
            }
            SendData(code, FState.Settings.data(), FState.Settings.size(), LED_FLAG_LAST);
        }
        return;
    }
    default: refuse(sstUnknownCommand, "unknown command code " + std::to_string(code)); return;
    }
}

void TVirtualSign::HandleGraphWrite(const TLEDFrame &f)
{
    // Any flag other than MORE ends the transfer.
    const bool last = f.Flag != LED_FLAG_MORE;
    const uint8_t ackFlag = last ? LED_FLAG_ACK_LAST : LED_FLAG_ACK_MORE;
    uint8_t status = sstOK;
    std::string why;
    auto expected = [this] {
        // Reads the announced length from the collected header, so it is valid only once
        // FGraphWrite holds at least the header.
        return LED_GRAPH_HEADER_SIZE + (FGraphWrite[LED_REC_GRAPHLEN] | (FGraphWrite[LED_REC_GRAPHLEN + 1] << 8));
    };
    if (!FGraphWriteActive) {
        // The first (or only) piece carries the record header.
        FGraphWriteActive = true;
        FGraphWriteStatus = sstOK;
        FGraphWrite.assign(f.Data, f.Data + f.Len);
        // The length test has to come first, because expected() reads header bytes that a short
        // piece does not have.
        if (f.Len < LED_GRAPH_HEADER_SIZE) {
            status = sstBadLength;
            why = "first piece shorter than the record header";
        } else if (f.Data[LED_REC_INDEX] >= LED_GRAPH_COUNT) {
            status = sstBadIndex;
            why = "graphic index " + std::to_string(f.Data[LED_REC_INDEX]);
        } else if (expected() > LED_GRAPH_RECORD_SIZE) {
            status = sstTooLong;
            why = "graphic data length " + std::to_string(expected() - LED_GRAPH_HEADER_SIZE);
        } else if (FGraphWrite.size() > expected()) {
            status = sstLengthMismatch;
            why = "more bytes than the data length announces";
        }
    } else if (FGraphWriteStatus == sstOK) {
        if (FGraphWrite.size() + f.Len > expected()) {
            status = sstLengthMismatch;
            why = "more bytes than the data length announces";
        } else {
            FGraphWrite.insert(FGraphWrite.end(), f.Data, f.Data + f.Len);
        }
    }
    // Example: with an announced length of 100, the pieces must total header plus 100 bytes, and
    // 90 bytes is refused here.
    if (FGraphWriteStatus == sstOK && status == sstOK && last && FGraphWrite.size() != expected()) {
        status = sstLengthMismatch;
        why =
            "pieces add up to " + std::to_string(FGraphWrite.size()) + " bytes, expected " + std::to_string(expected());
    }
    // Injection is tried on every piece while the write is still fine, so a refusal can land in
    // the middle of a transfer.
    if (FGraphWriteStatus == sstOK && status == sstOK && FFaults && FFaults->InjectError()) {
        status = sstInjected;
        why = "injected error";
    }
    if (status != sstOK) {
        Log("refused WriteGraph: " + why + " (status " + std::to_string(status) + ")");
        // Kept so the rest of the transfer, including the final acknowledge, reports the first
        // refusal.
        FGraphWriteStatus = status;
    }
    if (last) {
        if (FGraphWriteStatus == sstOK) {
            // The index was checked on the first piece; zeroing first clears any leftover of a
            // longer earlier graphic.
            TSignGraphRecord &rec = FState.Graphs[FGraphWrite[LED_REC_INDEX]];
            rec.fill(0);
            std::memcpy(rec.data(), FGraphWrite.data(), FGraphWrite.size());
            Changed();
        }
        SendAck(cmdWriteGraph, ackFlag, FGraphWriteStatus);
        FGraphWriteActive = false;
        FGraphWrite.clear();
    } else {
        SendAck(cmdWriteGraph, ackFlag, FGraphWriteStatus);
    }
}

void TVirtualSign::SendNextGraphPiece()
{
    const size_t rest = FAnswer.size() - FAnswerPos;
    // With P bytes per piece, an answer of 2P+5 bytes goes out as P, P, then 5 flagged LAST; an
    // answer of exactly P goes out as one LAST piece.
    const size_t piece = std::min(rest, LED_GRAPH_PIECE_SIZE);
    const bool last = piece == rest;
    const size_t at = FAnswerPos;
    FAnswerPos += piece;
    SendData(cmdReadGraph, FAnswer.data() + at, piece, last ? LED_FLAG_LAST : LED_FLAG_MORE);
    if (last) {
        // Emptying the answer makes AwaitingAck false, so later acknowledges are dropped.
        FAnswer.clear();
        FAnswerPos = 0;
    }
}

void TVirtualSign::SendData(uint8_t code, const uint8_t *data, size_t len, uint8_t flag)
{
    // Without OnSend, commands still change the state; only the answers are lost.
    if (!OnSend)
        return;
    // Every answer repeats the request's code with the answer bit set.
    OnSend(FCodec.FormatCommand(MakeCommandBody(static_cast<uint8_t>(code | LED_ANSWER_BIT), data, len, flag)));
}

void TVirtualSign::SendAck(uint8_t code, uint8_t flag, uint8_t status)
{
    SendData(code, &status, 1, flag);
}

std::vector<uint8_t> TVirtualSign::ClockBytes()
{
    const TSignTime t = FState.ClockAt(Now());
    // Uses the same byte order as SetClock, and the year becomes its last two digits.
    return {ByteToBcd(static_cast<uint8_t>(t.Second)), ByteToBcd(static_cast<uint8_t>(t.Minute)),
            ByteToBcd(static_cast<uint8_t>(t.Hour)),   ByteToBcd(static_cast<uint8_t>(t.Day)),
            ByteToBcd(static_cast<uint8_t>(t.Month)),  ByteToBcd(static_cast<uint8_t>(t.Year % 100))};
}

} // namespace lumeno
