/*
 * Puts the sign service on an MQTT broker. Start builds the connection options: secret-file
 * credentials, a retained "offline" last will and the command subscriptions. TMqttClient's queued
 * signals then drive OnUp, OnDown, OnProblem and OnMessage. Each connection republishes everything
 * through Retain, which skips payloads this connection already carries and records every retained
 * topic in FKnown. ClearStale empties the known topics a round did not republish, and FKnown is
 * saved to the state folder so this works across restarts. Commands are parsed, matched to a sign
 * by slug and queued on its worker.
 */
#include "MqttBridge.h"

#include <ctime>

#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QPointer>

#include "DurableFile.h"
#include "MessageContent.h"
#include "MqttConfig.h"
#include "Secrets.h"
#include "SignService.h"
#include "SignWorker.h"

namespace lumeno {

namespace {

std::string VersionText()
{
    return std::to_string(LUMENO_VERSION_MAJOR) + "." + std::to_string(LUMENO_VERSION_MINOR) + "." +
           std::to_string(LUMENO_VERSION_PATCH);
}

std::string HostName()
{
    char name[256] = {};
    // The size passed is one byte short of the zero-filled buffer, so a terminator always remains.
    // A failure gives an empty name.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

const char *AvailabilityOf(TSignState state)
{
    // Busy still counts as online; every other state is published as offline.
    return state == TSignState::Online || state == TSignState::Busy ? "online" : "offline";
}

std::string Png(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

} // namespace

TMqttBridge::TMqttBridge(TSignService &service, const TServiceConfig &config, QObject *parent)
    : QObject(parent), FService(service), FConfig(config.Mqtt)
{
    FRetainedFile = config.StateDir + "/mqtt-retained";
    FNames.Base = FConfig.BaseTopic;
    // An empty node-id falls back to one made from the host name. The node id also goes into the
    // client id and into the discovery filter in LoadRetainedList.
    FNames.Node = FConfig.NodeId.empty() ? NodeIdOfHost(HostName()) : FConfig.NodeId;
    FNames.Discovery = FConfig.DiscoveryPrefix;
    connect(&FClient, &TMqttClient::Up, this, &TMqttBridge::OnUp);
    connect(&FClient, &TMqttClient::Down, this, &TMqttBridge::OnDown);
    connect(&FClient, &TMqttClient::Problem, this, &TMqttBridge::OnProblem);
    connect(&FClient, &TMqttClient::Message, this, &TMqttBridge::OnMessage);
}

TMqttBridge::~TMqttBridge()
{
    Stop();
}

bool TMqttBridge::Start(std::string &error)
{
    TMqttConnectOptions o;
    o.Host = FConfig.Host;
    o.Port = FConfig.Port;
    o.Tls = FConfig.Tls;
    o.CaFile = FConfig.Ca;
    o.CertFile = FConfig.Cert;
    o.Username = FConfig.Username;
    if (!FConfig.Key.empty()) {
        // The library reads the key itself; the service's rule for secret
        // files is checked first.
        QByteArray key;
        // The key's content is discarded. Reading it only applies the secret-file checks before
        // the path is handed to the library.
        if (!ReadSecretFile(FConfig.Key, key, error)) {
            error = "MQTT key " + error;
            return false;
        }
        o.KeyFile = SecretPath(FConfig.Key);
    }
    if (!FConfig.PasswordFile.empty()) {
        QByteArray content;
        if (!ReadSecretFile(FConfig.PasswordFile, content, error)) {
            error = "MQTT password file " + error;
            return false;
        }
        // Only the first line counts, trimmed of blanks. For example "s3cret  \nrest" gives
        // "s3cret", and a file that starts with an empty line is refused.
        const int end = content.indexOf('\n');
        o.Password = (end < 0 ? content : content.left(end)).trimmed().toStdString();
        if (o.Password.empty()) {
            error = "MQTT password file " + SecretPath(FConfig.PasswordFile) + ": the first line is empty";
            return false;
        }
    }
    o.ClientId = "lumenod_" + FNames.Node;
    o.WillTopic = FNames.Status();
    o.WillPayload = "offline";
    o.Subscriptions = FNames.Subscriptions();
    // Loaded before connecting, so the first Announce can clear topics left over from an earlier
    // run.
    LoadRetainedList();
    if (!FClient.Start(o, error))
        return false;
    emit Log(QString::fromStdString("MQTT: connecting to " + std::string(FConfig.Tls ? "mqtts://" : "mqtt://") +
                                    FConfig.Host + ":" + std::to_string(FConfig.Port) + " as " + FNames.Root() +
                                    (FNames.Discovery.empty() ? ", no discovery"
                                                              : ", discovery under " + FNames.Discovery)));
    return true;
}

void TMqttBridge::Stop()
{
    FClient.Stop(FNames.Status(), "offline");
    FUp = false;
}

// ---------------------------------------------------------------------------
// The connection

void TMqttBridge::OnUp()
{
    FUp = true;
    FLastProblem.clear();
    emit Log(QString::fromStdString("MQTT: connected to " + FConfig.Host + ":" + std::to_string(FConfig.Port)));
    Announce();
}

void TMqttBridge::OnDown()
{
    FUp = false;
    // Forgetting what this connection carried makes the next connection publish every topic again
    // instead of skipping them as unchanged.
    FRetained.clear();
}

void TMqttBridge::OnProblem(const QString &text)
{
    // Once per change of cause, not once per attempt.
    if (text == FLastProblem)
        return;
    FLastProblem = text;
    emit Log("MQTT: " + text + "; trying again (pauses of 1 s growing to 60 s)");
}

void TMqttBridge::Announce()
{
    if (!FUp)
        return;
    // Everything again: the broker may have lost what it kept.
    FRetained.clear();
    Retain(FNames.Status(), "online");
    for (const TMqttMessage &m : NodeDiscovery(FNames, VersionText()))
        Retain(m.Topic, m.Payload);
    for (TSignWorker *w : FService.Workers())
        PublishSign(w);
    PublishCount();
    // Must come after all publishing: any known topic not retained in this round is treated as
    // gone and emptied.
    ClearStale();
    // Saved once per round, not once per topic.
    SaveRetainedList();
}

void TMqttBridge::FleetChanged()
{
    Announce();
}

void TMqttBridge::SignChanged(TSignWorker *worker)
{
    // A worker no longer in the service's list is ignored; FleetChanged's full Announce handles
    // signs that are gone.
    if (!FUp || !Current(worker))
        return;
    PublishSign(worker);
    PublishCount();
    SaveRetainedList();
}

void TMqttBridge::PublishSign(TSignWorker *w)
{
    const std::string slug = Slug(w->Name());
    TSignAnnounce sign;
    sign.Name = w->Name();
    sign.Slug = slug;
    const QJsonObject entry = w->Entry(false);
    sign.Firmware = entry.value("firmware").toString().toStdString();
    for (const TMqttMessage &m : SignDiscovery(FNames, sign))
        Retain(m.Topic, m.Payload);
    Retain(FNames.Sign(slug, "availability"), AvailabilityOf(w->State()));
    Retain(FNames.Sign(slug, "state"), FService.EntryJson(w));
    // Shows the seconds set over MQTT for this slug, otherwise kDefaultMqttMessageSeconds.
    const auto seconds = FSeconds.find(slug);
    Retain(FNames.Sign(slug, "message/seconds"),
           std::to_string(seconds == FSeconds.end() ? kDefaultMqttMessageSeconds : seconds->second));
    // There is no preview until the sign has been read. The PNG is drawn again only when the
    // configuration made from that read changes. Otherwise the cached bytes are passed to Retain,
    // which skips them if they are unchanged.
    if (const THWDataValidator *read = w->LastRead()) {
        const TPreviewConfig config = TPreviewConfig::FromModel(*read);
        const auto it = FPreviewConfig.find(slug);
        if (it == FPreviewConfig.end() || it->second != config) {
            // What the sign shows at the start of its list.
            TPreviewEngine engine;
            engine.SetConfig(config);
            FPreviewPng[slug] = Png(engine.Frame(0));
            FPreviewConfig[slug] = config;
        }
        Retain(FNames.Sign(slug, "preview"), FPreviewPng[slug]);
    }
}

void TMqttBridge::PublishCount()
{
    int online = 0;
    for (TSignWorker *w : FService.Workers())
        online += w->State() == TSignState::Online || w->State() == TSignState::Busy ? 1 : 0;
    Retain(FNames.OnlineSigns(), std::to_string(online));
}

void TMqttBridge::Retain(const std::string &topic, const std::string &payload)
{
    if (!FUp)
        return;
    const auto it = FRetained.find(topic);
    if (it != FRetained.end() && it->second == payload)
        return;
    // A failed publish leaves FRetained and FKnown unchanged, so the topic is tried again the next
    // time it is published.
    if (!FClient.Publish(topic, payload, true))
        return;
    FRetained[topic] = payload;
    // insert().second is true only for a new topic, so the file is marked for saving only when the
    // set grows.
    if (FKnown.insert(topic).second)
        FKnownChanged = true; // saved once the whole round is out
}

void TMqttBridge::ClearStale()
{
    // Empties each known topic this connection has not retained. For example, a sign removed from
    // the fleet leaves its state, preview and discovery topics in FKnown but not in FRetained, so
    // they are cleared.
    for (auto it = FKnown.begin(); it != FKnown.end();) {
        if (FRetained.count(*it)) {
            ++it;
            continue;
        }
        // An empty retained message removes what the broker keeps (and a
        // discovery message's entity).
        if (!FClient.Publish(*it, std::string(), true))
            return;
        it = FKnown.erase(it);
        FKnownChanged = true;
    }
}

void TMqttBridge::LoadRetainedList()
{
    QFile file(QString::fromStdString(FRetainedFile));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Only topics under our own roots are ever cleared.
    const std::string root = FNames.Root() + "/";
    const std::string discovery = FNames.Discovery.empty() ? std::string() : FNames.Discovery + "/";
    // Reads at most 4 << 20 bytes (4 MiB), one topic per line.
    for (const QByteArray &line : file.read(4 << 20).split('\n')) {
        const std::string topic = line.trimmed().toStdString();
        if (topic.empty())
            continue;
        // Keeps topics under the bridge's root, and topics under the discovery prefix that contain
        // this node's "/lumeno_<node>_" marker. Any other line is dropped, so a foreign topic in
        // the file is never emptied.
        if (topic.rfind(root, 0) == 0 || (!discovery.empty() && topic.rfind(discovery, 0) == 0 &&
                                           topic.find("/lumeno_" + FNames.Node + "_") != std::string::npos))
            FKnown.insert(topic);
    }
}

void TMqttBridge::SaveRetainedList()
{
    if (!FKnownChanged)
        return;
    // Cleared before writing, so a failed write is logged but not tried again until FKnown changes
    // again.
    FKnownChanged = false;
    std::string text;
    for (const std::string &t : FKnown)
        text += t + "\n";
    std::string error;
    if (!WriteFileDurably(FRetainedFile, text, &error))
        emit Log(QString::fromStdString("MQTT: " + error));
}

// ---------------------------------------------------------------------------
// Commands

TSignWorker *TMqttBridge::WorkerOf(const std::string &slug) const
{
    for (TSignWorker *w : FService.Workers())
        if (Slug(w->Name()) == slug)
            return w;
    return nullptr;
}

bool TMqttBridge::Current(TSignWorker *worker) const
{
    for (TSignWorker *w : FService.Workers())
        if (w == worker)
            return true;
    return false;
}

void TMqttBridge::Fail(const std::string &slug, const std::string &topic, const TApiError &error)
{
    // The topic is cut to 200 characters in the log. An error without a slug is only logged, since
    // it has no sign error topic.
    emit Log(QString::fromStdString("MQTT " + topic.substr(0, 200) + ": " + error.Message));
    if (!slug.empty())
        FClient.Publish(FNames.Sign(slug, "error"), MqttErrorPayload(topic, error), false);
}

void TMqttBridge::OnMessage(const QString &topicText, const QByteArray &payload)
{
    const std::string topic = topicText.toStdString();
    TMqttCommand command;
    TApiError error;
    if (!ParseMqttCommand(FNames, topic, payload.toStdString(), command, error)) {
        Fail(command.Slug, topic, error);
        return;
    }
    // A command that parsed with kind None asks for nothing and is ignored.
    if (command.Kind == TMqttCommandKind::None)
        return;
    Execute(command, topic);
}

void TMqttBridge::Execute(const TMqttCommand &c, const std::string &topic)
{
    if (c.Kind == TMqttCommandKind::DiscoveryOnline) {
        // Home Assistant started again: it has forgotten nothing retained,
        // but may have missed what was not.
        FRetained.clear();
        Announce();
        return;
    }
    TSignWorker *worker = WorkerOf(c.Slug);
    if (!worker) {
        Fail(c.Slug, topic, MakeApiError(404, "not_found", "no sign " + c.Slug + " on " + FNames.Node));
        return;
    }
    // The reply runs when the worker finishes, possibly after the bridge is destroyed. The
    // QPointer turns it into a no-op then, and only failures are reported.
    QPointer<TMqttBridge> self(this);
    const std::string slug = c.Slug;
    auto reply = [self, slug, topic](const TWorkOutcome &o) {
        if (!self || o.Ok)
            return;
        // A refused file maps to 422 and any other failure to 502, with the worker's steps
        // attached.
        TApiError e = MakeApiError(o.Failure == TSignFailure::FileRefused ? 422 : 502, FailureName(o.Failure),
                                   o.Message);
        e.Steps = o.Steps;
        self->Fail(slug, topic, e);
    };
    bool queued = true;
    switch (c.Kind) {
    case TMqttCommandKind::Change: queued = worker->Change(c.Settings, reply); break;
    case TMqttCommandKind::Message: {
        TMessageRequest m = c.Message;
        // Seconds 0 means unset: the per-sign value set over MQTT is used, otherwise
        // kDefaultMqttMessageSeconds.
        if (m.Seconds == 0) {
            const auto it = FSeconds.find(slug);
            m.Seconds = it == FSeconds.end() ? kDefaultMqttMessageSeconds : it->second;
        }
        TMessageContent content;
        TApiError error;
        if (!MakeMessageContent(m, content, error)) {
            Fail(slug, topic, error);
            return;
        }
        queued = worker->PostMessage(content, m.Seconds, reply);
        break;
    }
    case TMqttCommandKind::EndMessage: queued = worker->EndMessage(reply); break;
    case TMqttCommandKind::MessageSeconds:
        // Kept only in memory and on the retained topic; nothing is sent to the sign.
        FSeconds[slug] = c.Seconds;
        Retain(FNames.Sign(slug, "message/seconds"), std::to_string(c.Seconds));
        SaveRetainedList();
        return;
    case TMqttCommandKind::Clock: {
        std::tm time = c.Time;
        if (c.ClockNow) {
            // For "now", the service's clock in milliseconds is converted to local time for the
            // sign.
            const std::time_t now = static_cast<std::time_t>(FService.NowMs() / 1000);
            localtime_r(&now, &time);
        }
        queued = worker->SetClock(time, reply);
        break;
    }
    case TMqttCommandKind::Read: queued = worker->Refresh(reply); break;
    default: return;
    }
    // False from a worker operation is reported as a full queue (503).
    if (!queued)
        Fail(slug, topic,
             MakeApiError(503, "queue_full",
                          worker->Name() + ": " + std::to_string(TSignWorker::kMaxWaiting) +
                              " operations wait already; try again later"));
}

} // namespace lumeno
