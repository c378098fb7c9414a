#pragma once
// TMqttClient: one connection to an MQTT broker over libmosquitto (Debian's
// libmosquitto1, from the broker's own project), kept up by a network thread
// of its own: it connects, runs the library's loop, and after a lost or
// refused connection waits 1, 2, 4 ... 60 s before the next attempt (back to
// 1 s after a connection the broker accepted). Why a thread of our own and
// not mosquitto_loop_start: see docs/architecture.md.
//
// Thread-safety:
// - Qt thread (the thread that owns the client): constructor, destructor,
//   Start, Stop. The signals are emitted there (queued from the network
//   thread).
// - Any thread: Publish, Connected.
// - Network thread: connects, reads and writes the socket; the library's
//   callbacks run there. They subscribe (on a connection accepted), copy what
//   arrives and post it to the Qt thread as queued calls; they touch no other
//   Qt object. The last will (status "offline") is registered before the
//   first connection; Stop publishes its final message itself before it
//   disconnects.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QObject>
#include "PostQueue.h"
#include <QString>

struct mosquitto;
struct mosquitto_message;

namespace lumeno {

struct TMqttConnectOptions {
    std::string Host;
    uint16_t Port = 1883;
    bool Tls = false;
    std::string CaFile;   // empty with TLS: the system's CAs
    std::string CertFile; // a client certificate, with KeyFile
    std::string KeyFile;
    std::string Username;
    std::string Password;
    std::string ClientId;
    std::string WillTopic; // published by the broker when the connection is lost
    std::string WillPayload;
    std::vector<std::string> Subscriptions; // subscribed (QoS 1) on every accepted connection
    int KeepAliveS = 30;
};

class TMqttClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxBackoffS = 60;

    explicit TMqttClient(QObject *parent = nullptr);
    ~TMqttClient() override;

    // Sets the library up (TLS files, login, will) and starts the network
    // thread. False with `error` for what the library refuses (a TLS file it
    // cannot use); a broker that is away is not an error: it is tried again.
    bool Start(const TMqttConnectOptions &options, std::string &error);
    // Publishes `finalTopic` (retained) when connected, disconnects and waits
    // for the network thread. Safe to call twice.
    void Stop(const std::string &finalTopic = {}, const std::string &finalPayload = {});

    // QoS 1. False (nothing sent) while not connected.
    bool Publish(const std::string &topic, const std::string &payload, bool retain);
    bool Connected() const { return FConnected.load(); }

signals:
    // The broker accepted the connection (subscriptions are made).
    void Up();
    // The connection was lost (after Up).
    void Down();
    // An attempt failed: one line naming the cause (the same cause gives the
    // same text, so a receiver can log it once per change).
    void Problem(const QString &text);
    void Message(const QString &topic, const QByteArray &payload);

private:
    static void OnConnect(mosquitto *m, void *self, int rc);
    static void OnDisconnect(mosquitto *m, void *self, int rc);
    static void OnMessage(mosquitto *m, void *self, const mosquitto_message *message);
    static void OnLog(mosquitto *m, void *self, int level, const char *text);

    void Run();
    // Runs `work` on the Qt thread (any thread).
    void Post(std::function<void()> work) { FPosts.Post(std::move(work)); }
    // Waits `seconds` or until Stop; false when stopping.
    bool Pause(int seconds);
    void Report(int rc, int savedErrno);
    std::string Where() const;

    TMqttConnectOptions FOptions;
    mosquitto *FMosq = nullptr;
    std::thread FThread;
    std::mutex FMutex; // guards FStopping, FLibraryError
    std::condition_variable FPause;
    bool FStopping = false;
    std::string FLibraryError; // the library's last error line during an attempt
    std::string FFinalTopic, FFinalPayload;
    TPostQueue FPosts; // what the network thread hands to the Qt thread
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FAccepted{false}; // an attempt was accepted (network thread)
    int FRefusal = 0;                   // the broker's refusal code of the last attempt (network thread)
};

} // namespace lumeno
