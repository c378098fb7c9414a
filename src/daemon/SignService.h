#pragma once
// TSignService: lumenod's core. It reads its file and the fleet file, keeps
// one worker per sign, and answers the HTTP API: who may ask (tokens, Host),
// which route, what the body means (ApiRequest), which worker does it, and
// how the answer looks. The event and frame streams are fed from here.
//
// Thread-safety: lives on the main thread; the HTTP server hands every
// request over to it there, and every answer is given there.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "ApiRequest.h"
#include "HttpServer.h"
#include "LiveContent.h"
#include "Scheduler.h"
#include "MqttBridge.h"
#include "Secrets.h"
#include "ServiceConfig.h"
#include "ServiceMetrics.h"
#include "SignWorker.h"

namespace lumeno {

class TSignService : public QObject {
    Q_OBJECT
public:
    explicit TSignService(QObject *parent = nullptr);
    ~TSignService() override;

    // Reads the service's file, the fleet file and the secrets, checks what
    // must hold, starts a worker per sign and listens. False with `error` set
    // (one line, naming the file) when anything is refused. A fleet file that
    // names no sign yet is a fleet with no signs, not a refusal.
    bool Start(const std::string &configPath, std::string &error);
    // SIGHUP: reads the fleet file and the token file again; queued
    // operations stay. A refused file keeps the old one (logged).
    void Reload();
    // SIGTERM: finishes the running operations (at most `boundMs`), then
    // stops listening; `done` runs after.
    void Stop(int boundMs, std::function<void()> done);

    uint16_t Port() const { return FHttp.Port(); }
    // The wall clock the workers use (ms since the epoch); tests drive it.
    void SetClock(std::function<int64_t()> now) { FNow = std::move(now); }

    // Answers one request (the HTTP server's handler).
    void Handle(const THttpRequest &request, THttpServer::TRespond respond);

    // For the MQTT bridge: the signs in the fleet, a sign's entry with its
    // configuration as GET /api/v1/signs/NAME sends it (cached until it
    // changes), and the clock.
    std::vector<TSignWorker *> Workers() const;
    const std::string &EntryJson(TSignWorker *worker);
    int64_t NowMs() const;

signals:
    void Log(const QString &line);

private:
    using TRespond = THttpServer::TRespond;

    bool LoadFleet(std::vector<TFleetSign> &signs, std::string &error) const;
    // Hands the schedules and live sources of `config` to the scheduler and
    // the live content, for the signs the workers now are.
    void StartTimedWork(const TServiceConfig &config);
    // A sign's entry as the API gives it: the worker's, with its live sources.
    QJsonObject SignEntry(const TSignWorker *worker, bool withConfig) const;
    int64_t Now() const;
    bool LoadTokens(TTokenTable &tokens, std::string &error) const;
    void AddWorker(const TFleetSign &sign);
    TSignWorker *Worker(const std::string &name) const;

    void Respond(TRespond &respond, THttpResponse response);
    void RespondError(TRespond &respond, const TApiError &error);
    void RespondJson(TRespond &respond, int status, const QJsonObject &body);
    void RespondOutcome(TRespond respond, TSignWorker *worker, const TWorkOutcome &outcome, bool withConfig);
    void QueueFull(TRespond &respond, TSignWorker *worker);

    void HandleSign(const TRouteMatch &route, const THttpRequest &request,
                    const std::map<std::string, std::string> &query, TSignWorker *worker, TRespond respond);
    void HandleGraphic(const TRouteMatch &route, const THttpRequest &request, TSignWorker *worker, TRespond respond);
    void HandleBackup(const THttpRequest &request, const std::map<std::string, std::string> &query,
                      TSignWorker *worker, TRespond respond);
    void HandleMessage(const THttpRequest &request, TSignWorker *worker, TRespond respond);
    void HandleClock(const THttpRequest &request, TSignWorker *worker, TRespond respond);
    void HandlePreview(const std::map<std::string, std::string> &query, TSignWorker *worker, TRespond respond);
    // One stream of the preview's frames of `names` (each event names its sign).
    void HandleFrames(const std::map<std::string, std::string> &query, const std::vector<std::string> &names,
                      TRespond respond);
    void HandleEvents(TRespond respond);

    void Broadcast(TSignWorker *worker);

    TServiceConfig FConfig;
    std::string FConfigPath;
    TTokenTable FTokens;
    bool FUseTokens = false;
    // Declared before the workers, so they end first: their last answers
    // still reach these.
    TScheduler FScheduler;
    TLiveContent FLive;
    std::map<std::string, std::unique_ptr<TSignWorker>> FWorkers;
    std::vector<std::unique_ptr<TSignWorker>> FRetired; // signs gone from the fleet, finishing their work
    TServiceMetrics FMetrics;
    THttpServer FHttp;
    std::vector<std::shared_ptr<THttpStream>> FEventStreams;
    std::map<std::string, std::string> FLastEvent;
    // Per sign: its entry with the configuration as sent, until it changes
    // (the most frequent request, answered without building it again).
    std::map<std::string, std::string> FEntryCache; // per sign: the entry last sent, so that only changes go out
    QTimer FKeepAlive;
    std::function<int64_t()> FNow;
    bool FStopping = false;
    std::unique_ptr<TMqttBridge> FMqtt; // last: goes first, before the workers it reads
};

} // namespace lumeno
