#pragma once
// TMqttBridge: the service's signs on an MQTT broker, as Home Assistant
// devices. It publishes each sign's availability, entry (state), preview and
// discovery messages (retained), the service's status (retained, "offline"
// as the last will), and runs the commands that arrive through the same
// parsers (MqttTopics: ParseConfigPatch, ParseMessageRequest,
// ParseClockRequest) and the same worker operations as the HTTP API. A
// refused or failed command is logged and answered on the sign's error topic.
//
// What is retained is published again on every connection (a restarted
// broker may have lost it) and when Home Assistant says it is online; the
// topics retained so far are kept under state-dir (mqtt-retained), so that
// a sign gone from the fleet has its topics cleared at the next reload or
// start.
//
// Thread-safety: lives on the service's main thread; the client's network
// thread reaches it only through the client's queued signals.

#include <map>
#include <set>
#include <string>

#include <QObject>
#include <QString>

#include "MqttClient.h"
#include "MqttTopics.h"
#include "PreviewEngine.h"
#include "ServiceConfig.h"

namespace lumeno {

class TSignService;
class TSignWorker;

class TMqttBridge : public QObject {
    Q_OBJECT
public:
    TMqttBridge(TSignService &service, const TServiceConfig &config, QObject *parent = nullptr);
    ~TMqttBridge() override;

    // Reads the password file (a secret file) and checks the key file's
    // permissions, then connects in the background. False with `error` when
    // a file is refused; a broker that is away is not an error.
    bool Start(std::string &error);
    // Publishes "offline" and disconnects.
    void Stop();

    // A sign's entry changed (the service's one notion of "changed").
    void SignChanged(TSignWorker *worker);
    // The fleet was read again: new signs announced, gone ones cleared.
    void FleetChanged();

    const TMqttNames &Names() const { return FNames; }

signals:
    void Log(const QString &line);

private:
    void OnUp();
    void OnDown();
    void OnProblem(const QString &text);
    void OnMessage(const QString &topic, const QByteArray &payload);

    void Announce();
    void PublishSign(TSignWorker *worker);
    void PublishCount();
    // Publishes a retained message unless this connection already carries it.
    void Retain(const std::string &topic, const std::string &payload);
    void ClearStale();
    void LoadRetainedList();
    void SaveRetainedList();

    void Execute(const TMqttCommand &command, const std::string &topic);
    void Fail(const std::string &slug, const std::string &topic, const TApiError &error);
    TSignWorker *WorkerOf(const std::string &slug) const;
    bool Current(TSignWorker *worker) const;

    TSignService &FService;
    TMqttConfig FConfig;
    std::string FRetainedFile;
    TMqttNames FNames;
    TMqttClient FClient;
    bool FUp = false;
    QString FLastProblem;
    std::map<std::string, std::string> FRetained; // this connection: topic -> payload
    std::set<std::string> FKnown;                 // every topic retained so far (the file)
    bool FKnownChanged = false;                   // FKnown differs from the file
    std::map<std::string, int> FSeconds;          // per sign: a plain-text message's seconds
    std::map<std::string, TPreviewConfig> FPreviewConfig;
    std::map<std::string, std::string> FPreviewPng;
};

} // namespace lumeno
