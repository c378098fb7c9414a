#include "ProtocolAutomata.h"

namespace lumeno {

namespace {
constexpr size_t kUnknownDataStep = 1024;
} // namespace

TCustomAutomata::TCustomAutomata() : FUnknownData(kUnknownDataStep, 0) {}

TCustomAutomata::~TCustomAutomata()
{
    // Only the base part of Clear may run here: the concrete automaton is
    // already gone, so its ResetState must not be called.
    FPackets.clear();
    FUsedCount = 0;
}

void TCustomAutomata::OnData(const void *AData, size_t ADataSize)
{
    if (AData == nullptr || ADataSize == 0)
        return;
    const uint8_t *start = static_cast<const uint8_t *>(AData);
    const uint8_t *end = start + ADataSize;
    bool stop = false;
    FChunkTimeTaken = false;
    // A skip as long as the chunk leaves nothing to parse; never step past the end.
    if (FDataSkip < ADataSize) {
        const uint8_t *cur = start + FDataSkip;
        while (cur < end && !stop) {
            ParseData(cur, start, end, stop);
            ++cur;
        }
    }
    Flush();
}

void TCustomAutomata::Flush()
{
    if (FUsedCount > 0) {
        // Release the slots even when the handler throws, so that the next
        // chunk starts with a free pool.
        struct Release {
            TCustomAutomata &a;
            ~Release()
            {
                for (auto &p : a.FPackets) {
                    p->Used = false;
                    p->Info.reset();
                }
                a.FUsedCount = 0;
            }
        } release{*this};
        if (OnPacket)
            OnPacket(*this);
    }
    if (FUDataPos > 0 && OnUnknownData)
        OnUnknownData(*this, FUnknownData.data(), FUDataPos);
    FUDataPos = 0;
}

void TCustomAutomata::Clear()
{
    ResetState();
    FPackets.clear();
    FUsedCount = 0;
    FUDataPos = 0;
}

PPack TCustomAutomata::GetPacket(int32_t index) const
{
    if (index < 0 || index >= FUsedCount || static_cast<size_t>(index) >= FPackets.size())
        return nullptr;
    return FPackets[static_cast<size_t>(index)].get();
}

int32_t TCustomAutomata::PacketCount() const
{
    return FUsedCount;
}

int32_t TCustomAutomata::PoolCount() const
{
    return static_cast<int32_t>(FPackets.size());
}

std::string TCustomAutomata::Name() const
{
    return "PA_";
}

uint32_t TCustomAutomata::Ver() const
{
    return 7;
}

std::vector<uint8_t> TCustomAutomata::FormatCommand(const void *ACommand, size_t ACommandSize) const
{
    std::vector<uint8_t> out;
    FormatCommand(ACommand, ACommandSize, out);
    return out;
}

std::vector<uint8_t> TCustomAutomata::FormatCommand(const std::string &ACommand) const
{
    return FormatCommand(ACommand.data(), ACommand.size());
}

std::vector<uint8_t> TCustomAutomata::FormatCommand(const std::vector<uint8_t> &ACommand) const
{
    return FormatCommand(ACommand.data(), ACommand.size());
}

PPack TCustomAutomata::AllocPacket()
{
    TPack *slot = nullptr;
    // The used slots are the first FUsedCount of the pool, so the first free
    // one is normally right behind them.
    if (static_cast<size_t>(FUsedCount) < FPackets.size() && !FPackets[FUsedCount]->Used) {
        slot = FPackets[FUsedCount].get();
    } else {
        for (auto &p : FPackets) {
            if (!p->Used) {
                slot = p.get();
                break;
            }
        }
    }
    if (slot == nullptr) {
        FPackets.push_back(std::make_unique<TPack>());
        slot = FPackets.back().get();
    }
    if (!FChunkTimeTaken) {
        FChunkTime = std::chrono::system_clock::now();
        FChunkTimeTaken = true;
    }
    slot->TimeStamp = FChunkTime;
    slot->DataSize = 0;
    slot->Used = true;
    ++FUsedCount;
    return slot;
}

void TCustomAutomata::ResetState() {}

void TCustomAutomata::StoreUnknownByte(uint8_t AByte)
{
    while (static_cast<size_t>(FUDataPos) >= FUnknownData.size())
        FUnknownData.resize(FUnknownData.size() + kUnknownDataStep, 0);
    FUnknownData[static_cast<size_t>(FUDataPos)] = AByte;
    ++FUDataPos;
}

} // namespace lumeno
