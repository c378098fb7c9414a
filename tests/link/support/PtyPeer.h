#pragma once
// Test helpers for the threaded link tests: a pseudo-terminal whose master
// side plays the sign (raw bytes or a frame-by-frame script), a listener
// object that records the connection's messages, and event pumping.

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QEvent;

namespace lumeno {
class TCOMConn;
}

namespace linktest {

using Bytes = std::vector<uint8_t>;

// Escape byte + body + XOR check byte.
Bytes Frame(const Bytes &body);
// A frame from the sign: module 0x2001, the given command byte, flag and data.
Bytes SignFrame(uint8_t cmd, uint8_t flag, const Bytes &data);

class PtyPeer {
public:
    // For each whole frame received, the script returns the frames to send back.
    using Script = std::function<std::vector<Bytes>(const Bytes &frame)>;

    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool Ok() const { return FMaster >= 0; }
    const std::string &SlavePath() const { return FSlavePath; }
    int SlaveFd() const { return FKeepSlave; } // the peer's own slave descriptor (for tcgetattr)

    void Write(const Bytes &data);
    // Collects bytes until `n` have arrived in total or the time is up.
    Bytes ReadExact(size_t n, int timeoutMs);
    // Collects whatever arrives within the time.
    Bytes ReadFor(int timeoutMs);

    // Starts a thread that cuts the incoming bytes into frames and answers them.
    void Run(Script script);
    void Stop();
    std::vector<Bytes> Frames() const;
    bool WaitFrames(size_t n, int timeoutMs) const;

    // Simulates a removed port: the master side goes away.
    void CloseMaster();

private:
    void Loop();

    int FMaster = -1;
    int FKeepSlave = -1;
    std::string FSlavePath;
    Script FScript;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    mutable std::mutex FMx;
    mutable std::condition_variable FCv;
    std::vector<Bytes> FFrames;
    Bytes FPending;
};

// One recorded message.
struct Msg {
    int Type = 0;
    uint8_t Kind = 0;
    int32_t Value = 0;
    Bytes Data;
};

// Records every connection message it receives and releases the record.
class Recorder : public QObject {
public:
    bool event(QEvent *e) override;
    std::vector<Msg> Messages() const;
    std::vector<int> Statuses() const; // the status values in order
    std::vector<Msg> OfKind(uint8_t kind) const;
    void Clear();

private:
    mutable std::mutex FMx;
    std::vector<Msg> FMsgs;
};

// Makes sure a QCoreApplication exists (created once, in the calling thread).
void EnsureApp();
// Processes events until `done` is true or the time is up; returns `done()`.
bool PumpUntil(const std::function<bool()> &done, int timeoutMs);
// Processes events for the given time.
void PumpFor(int ms);

} // namespace linktest
