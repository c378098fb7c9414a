#pragma once
// Packet automaton framework: the base of an object that takes the bytes of a
// serial stream in chunks of any size, lets a concrete protocol cut them into
// complete packets, keeps those packets in a pool of reusable slots and hands
// each batch to one listener at the end of every chunk. It also declares the
// operation that wraps a command body into a frame ready for sending.
//
// Thread-safety: the receiving side (OnData, Flush, GetPacket, PacketCount,
// PoolCount, Clear) belongs to one thread, the one that feeds the bytes (the
// connection thread); OnPacket and OnUnknownData run in that thread, inside
// OnData. FormatCommand and getCRC-style framing helpers are const and touch
// no receive state: any thread may call them at any time, also while another
// thread parses with the same object. Setting the handlers is done before
// the feeding thread starts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumeno {

// Extra data a concrete automaton may attach to a packet slot. No automaton
// of this program attaches any; the slot owns it and frees it on release.
struct TPackInfo {
    virtual ~TPackInfo() = default;
};

// One slot of the packet pool. The slot owns its buffer and keeps it between
// packets; the buffer only grows.
struct TPack {
    // When the packet was completed: the moment the first packet of its chunk
    // was claimed (packets of one chunk share it).
    std::chrono::system_clock::time_point TimeStamp{};
    // Buffer holding the packet's bytes (BufferSize bytes allocated).
    std::unique_ptr<uint8_t[]> Data;
    // Number of valid bytes in Data.
    int32_t DataSize = 0;
    // Allocated size of Data; only grows.
    int32_t BufferSize = 0;
    std::unique_ptr<TPackInfo> Info;
    bool Formatted = false; // reserved
    // True from the moment the slot is claimed until its batch was delivered.
    bool Used = false;
};
using PPack = TPack *;

class TCustomAutomata {
public:
    using TNotifyEvent = std::function<void(TCustomAutomata &Sender)>;
    using TUnknownDataEvent = std::function<void(TCustomAutomata &Sender, const uint8_t *AData, int32_t ADataSize)>;

    TCustomAutomata();
    virtual ~TCustomAutomata();
    TCustomAutomata(const TCustomAutomata &) = delete;
    TCustomAutomata &operator=(const TCustomAutomata &) = delete;

    // Called once at the end of a chunk that completed at least one packet.
    // The handler reads the packets through PacketCount/GetPacket; after it
    // returns the slots are free and their buffers get overwritten.
    TNotifyEvent OnPacket;
    // Called at the end of a chunk when bytes were stored with StoreUnknownByte.
    TUnknownDataEvent OnUnknownData;

    // Parses a chunk and delivers what it completed. A null pointer or a size
    // of 0 does nothing at all. The caller keeps its buffer.
    void OnData(const void *AData, size_t ADataSize);
    // Delivers the current batch, then frees every slot; hands over the
    // collected unknown bytes.
    virtual void Flush();
    // Resets the receive state and drops the whole pool.
    void Clear();

    // The index-th used slot (from 0), in completion order; null when none.
    PPack GetPacket(int32_t index) const;
    // Number of used slots (packets of the current batch).
    int32_t PacketCount() const;
    // Number of slots in the pool, used or free.
    int32_t PoolCount() const;

    uint8_t DataSkip() const { return FDataSkip; }
    void SetDataSkip(uint8_t value) { FDataSkip = value; }

    virtual std::string Name() const;
    virtual uint32_t Ver() const;

    // Wraps a command body into a frame ready for sending; NewCommand is
    // replaced by the frame. Touches no receive state (any thread).
    virtual void FormatCommand(const void *ACommand, size_t ACommandSize, std::vector<uint8_t> &NewCommand) const = 0;
    std::vector<uint8_t> FormatCommand(const void *ACommand, size_t ACommandSize) const;
    std::vector<uint8_t> FormatCommand(const std::string &ACommand) const;
    std::vector<uint8_t> FormatCommand(const std::vector<uint8_t> &ACommand) const;

protected:
    // Claims a slot for a completed packet: the first free slot in pool
    // order, or a new one appended to the pool. Sets TimeStamp, DataSize 0
    // and Used. A concrete automaton overrides it to fill Data.
    virtual PPack AllocPacket();
    // Resets the concrete receive state; the base has none.
    virtual void ResetState();
    // Parses from ACurrent (a position inside [AStart, AEnd)); set AStop to
    // end the per-position walk of this chunk.
    virtual void ParseData(const uint8_t *ACurrent, const uint8_t *AStart, const uint8_t *AEnd, bool &AStop) = 0;
    // Collects a byte that belongs to no packet.
    virtual void StoreUnknownByte(uint8_t AByte);

    uint8_t FDataSkip = 0;
    // Packets completed within one chunk share one time stamp, taken when the
    // first of them is claimed (reading the clock per packet would cost more
    // than parsing the packet).
    std::chrono::system_clock::time_point FChunkTime{};
    bool FChunkTimeTaken = false;
    std::vector<std::unique_ptr<TPack>> FPackets;
    // Number of used slots; the used slots are always the first ones of the pool.
    int32_t FUsedCount = 0;
    std::vector<uint8_t> FUnknownData;
    int32_t FUDataPos = 0;
};

} // namespace lumeno
