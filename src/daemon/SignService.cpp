/*
 * Ties the HTTP API to one worker per sign. Start reads the service file, tokens, TLS files and
 * fleet. It then makes the workers, starts MQTT, listens, starts the workers and then the
 * schedules and live sources. Each request goes through Handle: stopping, Host, path, method,
 * token and query checks. Then a handler answers at once from the sign's last read or cache, or
 * queues work on the worker and answers from its callback (503 when the worker takes no more). A
 * worker's change drops its cached entry, goes to event streams, live sources and MQTT, and can
 * wake the scheduler. Reload and Stop run the same pieces again, or take them down.
 */
#include "SignService.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include "BackupCheck.h"
#include "ConfigText.h"
#include "GraphicConvert.h"
#include "MessageContent.h"
#include "PreviewEngine.h"
#include "SettableValues.h"
#include "TextCodec.h"
#include "TextRenderer.h"
#include "WebPage.h"

namespace lumeno {

namespace {

// The limits are checked against the size in the picture's header, before its pixels are decoded.
constexpr int kMaxPictureWidth = 4096;
constexpr int kMaxPictureHeight = 256;
// How often each open event stream gets an SSE comment line, which readers ignore.
constexpr int kKeepAliveMs = 15000;

std::string VersionText()
{
    // Built from the build's version macros, for example "1.4.2".
    return std::to_string(LUMENO_VERSION_MAJOR) + "." + std::to_string(LUMENO_VERSION_MINOR) + "." +
           std::to_string(LUMENO_VERSION_PATCH);
}

std::string Compact(const QJsonObject &o)
{
    // One-line JSON, as every JSON body and SSE data line here uses.
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// The HTTP status of a sign's failure.
int StatusOf(const TWorkOutcome &o)
{
    // 422 when the sign refused the file it was sent. Any other failure is the sign's side and
    // answers 502.
    return o.Failure == TSignFailure::FileRefused ? 422 : 502;
}

bool RequireType(const THttpRequest &request, std::initializer_list<const char *> types, TApiError &error)
{
    // Each type the caller names is compared with MediaType's result by exact string equality.
    const std::string type = MediaType(request.Header("content-type"));
    for (const char *t : types)
        if (type == t)
            return true;
    // The accepted list goes into the 415 message, for example "expected image/png, image/bmp,
    // image/x-ms-bmp, application/json". A sent type is cut to 60 characters there.
    std::string list;
    for (const char *t : types)
        list += (list.empty() ? "" : ", ") + std::string(t);
    error = MakeApiError(415, "unsupported_type",
                         type.empty() ? "the body has no Content-Type (expected " + list + ")"
                                      : "Content-Type " + type.substr(0, 60) + " is not taken here (expected " +
                                            list + ")");
    return false;
}

// A PNG or BMP body as set-graphic converts a picture file.
bool DecodePicture(const std::string &body, QImage &bitmap, TApiError &error)
{
    // fromRawData does not copy: the bytes stay in `body`, which outlives the buffer and reader in
    // this function.
    QByteArray data = QByteArray::fromRawData(body.data(), static_cast<int>(body.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format comes from the bytes themselves, not from the Content-Type. A body labelled
    // image/png that holds a BMP is read as BMP.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "bmp") {
        error = MakeApiError(422, "refused", "the body is not a PNG or BMP picture");
        return false;
    }
    // Read without decoding the pixels, so an oversized picture is refused before any large
    // allocation.
    const QSize size = reader.size();
    if (!size.isValid()) {
        error = MakeApiError(422, "refused", "the picture's size cannot be read");
        return false;
    }
    if (size.width() > kMaxPictureWidth || size.height() > kMaxPictureHeight) {
        error = MakeApiError(422, "refused",
                             "the picture is " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                                 " pixels; at most 4096 x 256 are taken");
        return false;
    }
    const QImage picture = reader.read();
    if (picture.isNull()) {
        error = MakeApiError(422, "refused", "the picture cannot be decoded: " + reader.errorString().toStdString());
        return false;
    }
    bitmap = ToGraphicBitmap(picture);
    return true;
}

QByteArray PngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

TSignService::TSignService(QObject *parent) : QObject(parent)
{
    FKeepAlive.setInterval(kKeepAliveMs);
    // Every stream gets a keep-alive. A stream whose Push fails is taken out of the list, so one
    // Push failure ends its broadcasts too.
    connect(&FKeepAlive, &QTimer::timeout, this, [this] {
        FEventStreams.erase(std::remove_if(FEventStreams.begin(), FEventStreams.end(),
                                           [](const std::shared_ptr<THttpStream> &s) { return !s->Push(": keep-alive\n\n"); }),
                            FEventStreams.end());
    });
    connect(&FScheduler, &TScheduler::Log, this, &TSignService::Log);
    connect(&FLive, &TLiveContent::Log, this, &TSignService::Log);
    // A live source's new text only shows in the sign's entry. The cached entry is dropped and the
    // change sent on. Names with no worker, such as one removed by a reload, are ignored.
    connect(&FLive, &TLiveContent::Updated, this, [this](const QString &sign) {
        if (TSignWorker *w = Worker(sign.toStdString())) {
            FEntryCache.erase(w->Name());
            Broadcast(w);
            if (FMqtt)
                FMqtt->SignChanged(w);
        }
    });
}

TSignService::~TSignService()
{
    // HTTP stops first, before the workers and other members it calls into are destroyed.
    FHttp.Stop();
}

bool TSignService::LoadFleet(std::vector<TFleetSign> &signs, std::string &error) const
{
    TFleetFile fleet;
    if (!fleet.Load(QString::fromStdString(FConfig.Fleet))) {
        // A fleet file without signs yet (as the package installs it) is an
        // empty fleet: the service runs, and signs come with a reload.
        if (fleet.HasNoSigns()) {
            signs.clear();
            return true;
        }
        error = fleet.Error();
        return false;
    }
    signs = fleet.Signs();
    // Sign names are held to CheckSlugs only when MQTT is on. The error is prefixed with the fleet
    // file's path.
    if (FConfig.Mqtt.Enabled) {
        std::vector<std::string> names;
        for (const TFleetSign &sign : signs)
            names.push_back(sign.Name);
        if (!CheckSlugs(names, error)) {
            error = FConfig.Fleet + ": " + error;
            return false;
        }
    }
    return true;
}

// Fills the caller's table, not FTokens, so Reload can keep the old tokens when the new file is
// refused.
bool TSignService::LoadTokens(TTokenTable &tokens, std::string &error) const
{
    QByteArray content;
    if (!ReadSecretFile(FConfig.TokenFile, content, error)) {
        error = "token file " + error;
        return false;
    }
    if (!tokens.Parse(content, error)) {
        error = "token file " + SecretPath(FConfig.TokenFile) + ": " + error;
        return false;
    }
    return true;
}

bool TSignService::Start(const std::string &configPath, std::string &error)
{
    FConfigPath = configPath;
    // The service file must both parse and pass CheckServiceConfig, the TLS and listener rules,
    // before anything else is read.
    if (!LoadServiceConfig(configPath, FConfig, error) || !CheckServiceConfig(FConfig, error))
        return false;
    if (!FConfig.TokenFile.empty()) {
        if (!LoadTokens(FTokens, error))
            return false;
        // Tokens are required only when a token file was named at start. Reload never turns them
        // on or off.
        FUseTokens = true;
    }
    std::string certPem, keyPem;
    if (!FConfig.TlsCert.empty()) {
        QByteArray cert, key;
        QFile certFile(QString::fromStdString(SecretPath(FConfig.TlsCert)));
        if (!certFile.open(QIODevice::ReadOnly)) {
            error = "TLS certificate " + SecretPath(FConfig.TlsCert) + ": " + certFile.errorString().toStdString();
            return false;
        }
        // At most 1 MiB (1 << 20 bytes) of the certificate file is read.
        cert = certFile.read(1 << 20);
        if (!ReadSecretFile(FConfig.TlsKey, key, error)) {
            error = "TLS key " + error;
            return false;
        }
        certPem = cert.toStdString();
        keyPem = key.toStdString();
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QString::fromStdString(FConfig.StateDir))) {
        error = "cannot make the state folder " + FConfig.StateDir;
        return false;
    }
    std::vector<TFleetSign> signs;
    if (!LoadFleet(signs, error))
        return false;
    if (signs.empty())
        emit Log(QString::fromStdString("the fleet file " + FConfig.Fleet +
                                        " has no signs yet: add a [name] section with port= and reload"));
    std::vector<std::string> names;
    for (const TFleetSign &s : signs)
        names.push_back(s.Name);
    // Schedules and live sources may name only signs the fleet holds. The error gets the service
    // file's path in front of it.
    if (!CheckServiceSigns(FConfig, names, error)) {
        error = configPath + ": " + error;
        return false;
    }
    // Workers are made here but started only after the listener is up.
    for (const TFleetSign &s : signs)
        AddWorker(s);
    if (FConfig.Mqtt.Enabled) {
        FMqtt = std::make_unique<TMqttBridge>(*this, FConfig);
        connect(FMqtt.get(), &TMqttBridge::Log, this, &TSignService::Log);
        if (!FMqtt->Start(error))
            return false;
    }
    THttpLimits limits;
    // Every request, on any route, goes to Handle through this callback.
    if (!FHttp.Start(
            FConfig.ListenAddress, FConfig.ListenPort,
            [this](const THttpRequest &request, TRespond respond) { Handle(request, std::move(respond)); }, limits,
            certPem, keyPem, &error)) {
        error = "cannot listen on " + FConfig.ListenAddress + ":" + std::to_string(FConfig.ListenPort) + ": " + error;
        return false;
    }
    FKeepAlive.start();
    emit Log(QString::fromStdString("listening on " + std::string(FConfig.TlsCert.empty() ? "http" : "https") +
                                    "://" +
                                    (FConfig.ListenAddress.find(':') != std::string::npos
                                         ? "[" + FConfig.ListenAddress + "]"
                                         : FConfig.ListenAddress) +
                                    ":" + std::to_string(FHttp.Port()) + " with " + std::to_string(FWorkers.size()) +
                                    " signs" + (FUseTokens ? ", tokens required" : "")));
    for (auto &w : FWorkers)
        w.second->Start();
    // The scheduler reads time through Now, so a set FNow governs schedules as well.
    FScheduler.SetClock([this] { return Now(); }, QTimeZone::systemTimeZone());
    FScheduler.SetJournal(FConfig.StateDir + "/schedule.json");
    // Entries and sources are set before the scheduler starts, so its first run sees them.
    StartTimedWork(FConfig);
    FScheduler.Start();
    return true;
}

int64_t TSignService::Now() const
{
    // FNow, when set, replaces the wall clock in milliseconds since the epoch.
    return FNow ? FNow() : QDateTime::currentMSecsSinceEpoch();
}

void TSignService::StartTimedWork(const TServiceConfig &config)
{
    std::vector<std::string> names;
    for (const auto &w : FWorkers)
        names.push_back(w.first);
    auto find = [this](const std::string &name) { return Worker(name); };
    // The entries are checked against the names of the current workers. The lookup resolves a name
    // to its worker when the work runs, giving null for a sign gone since.
    FScheduler.SetEntries(config.Schedules, names, find);
    // A by-value copy for the secret-file check. Later edits to FConfig reach it only when
    // StartTimedWork runs again.
    const TServiceConfig secrets = config;
    FLive.SetSources(config.Live, find, [secrets](const std::string &path) { return IsSecretFile(secrets, path); });
}

QJsonObject TSignService::SignEntry(const TSignWorker *worker, bool withConfig) const
{
    // The worker's entry with the live source state for the sign added under "live".
    QJsonObject entry = worker->Entry(withConfig);
    entry["live"] = FLive.Json(worker->Name());
    return entry;
}

void TSignService::AddWorker(const TFleetSign &sign)
{
    TWorkerOptions o;
    o.StateDir = FConfig.StateDir;
    o.ProbeIntervalS = FConfig.ProbeIntervalS;
    o.MessageTextSlot = FConfig.MessageTextSlot;
    o.MessageGraphicSlot = FConfig.MessageGraphicSlot;
    // Each worker reads the same clock as the service, FNow when set.
    o.Now = [this] { return FNow ? FNow() : QDateTime::currentMSecsSinceEpoch(); };
    auto worker = std::make_unique<TSignWorker>(sign, o, this);
    TSignWorker *w = worker.get();
    connect(w, &TSignWorker::Log, this, &TSignService::Log);
    // Holds the state seen at the previous Changed, so only a transition into Online wakes the
    // scheduler. For example, Offline to Online wakes it, while Online to Online does not.
    auto state = std::make_shared<TSignState>(w->State());
    connect(w, &TSignWorker::Changed, this, [this, w, state] {
        FEntryCache.erase(w->Name());
        Broadcast(w);
        // A sign that answers again gets what fell due while it could not.
        if (w->State() != *state && w->State() == TSignState::Online)
            FScheduler.Wake();
        *state = w->State();
        FLive.SignChanged(w->Name());
        if (FMqtt)
            FMqtt->SignChanged(w);
    });
    connect(w, &TSignWorker::OperationEnded, this, [this](const QString &kind, bool ok, double seconds) {
        FMetrics.CountOperation(kind.toStdString(), ok, seconds);
    });
    // The worker is owned here. Callers start it: Start does so after listening, Reload right
    // away.
    FWorkers[sign.Name] = std::move(worker);
}

std::vector<TSignWorker *> TSignService::Workers() const
{
    std::vector<TSignWorker *> out;
    for (const auto &w : FWorkers)
        out.push_back(w.second.get());
    return out;
}

const std::string &TSignService::EntryJson(TSignWorker *worker)
{
    // An empty string marks a missing entry. Changed and live updates erase the entry, so the next
    // GET rebuilds it with the sign's configuration and a trailing newline.
    std::string &cached = FEntryCache[worker->Name()];
    if (cached.empty())
        cached = Compact(SignEntry(worker, true)) + "\n";
    return cached;
}

int64_t TSignService::NowMs() const
{
    return FNow ? FNow() : QDateTime::currentMSecsSinceEpoch();
}

TSignWorker *TSignService::Worker(const std::string &name) const
{
    const auto it = FWorkers.find(name);
    // Null for a name not in the fleet, including one removed by a reload.
    return it == FWorkers.end() ? nullptr : it->second.get();
}

void TSignService::Reload()
{
    std::string error;
    std::vector<TFleetSign> signs;
    // Fleet, service file and tokens are reloaded independently. A refusal of one keeps its old
    // state and does not stop the others.
    if (!LoadFleet(signs, error)) {
        emit Log(QString::fromStdString("reload: the fleet file was refused, the signs stay as they were: " + error));
    } else {
        std::set<std::string> names;
        for (const TFleetSign &s : signs) {
            names.insert(s.Name);
            if (TSignWorker *w = Worker(s.Name)) {
                // A sign already known keeps its worker and gets the new settings. A new one is
                // added and started at once.
                w->SetSign(s);
            } else {
                AddWorker(s);
                Worker(s.Name)->Start();
            }
        }
        for (auto it = FWorkers.begin(); it != FWorkers.end();) {
            if (names.count(it->first)) {
                ++it;
                continue;
            }
            // Gone from the fleet: it finishes what it was doing, then goes.
            TSignWorker *w = it->second.get();
            // A removed worker moves to FRetired so it stays alive until its shutdown callback.
            // The erase is deferred with a zero timer so the worker is not destroyed inside its
            // own callback.
            FRetired.push_back(std::move(it->second));
            it = FWorkers.erase(it);
            w->Shutdown([this, w] {
                QTimer::singleShot(0, this, [this, w] {
                    FRetired.erase(std::remove_if(FRetired.begin(), FRetired.end(),
                                                  [w](const std::unique_ptr<TSignWorker> &p) { return p.get() == w; }),
                                   FRetired.end());
                });
            });
        }
        emit Log(QString::fromStdString("reload: " + std::to_string(FWorkers.size()) + " signs"));
        if (FMqtt)
            FMqtt->FleetChanged();
    }
    // The schedules and live sources come from the service's file, read again.
    TServiceConfig fresh;
    // The names after the fleet change, so the new service file is checked against the signs that
    // now exist.
    std::vector<std::string> names;
    for (const auto &w : FWorkers)
        names.push_back(w.first);
    if (!LoadServiceConfig(FConfigPath, fresh, error) || !CheckServiceSigns(fresh, names, error)) {
        emit Log(QString::fromStdString("reload: the service's file was refused, the schedules and live sources stay "
                                        "as they were: " + error));
        // Runs even with the old configuration, to rebind schedules and live sources to the
        // workers now present.
        StartTimedWork(FConfig);
    } else {
        FConfig.Schedules = fresh.Schedules;
        FConfig.Live = fresh.Live;
        StartTimedWork(FConfig);
        emit Log(QString::fromStdString("reload: " + std::to_string(FConfig.Schedules.size()) + " schedules, " +
                                        std::to_string(FConfig.Live.size()) + " live sources"));
    }
    // The token path is the one from start, not from the file just reread.
    if (!FConfig.TokenFile.empty()) {
        TTokenTable tokens;
        if (LoadTokens(tokens, error)) {
            FTokens = tokens;
            emit Log(QString::fromStdString("reload: " + std::to_string(tokens.Size()) + " tokens"));
        } else {
            emit Log(QString::fromStdString("reload: " + error + "; the old tokens stay"));
        }
    }
}

void TSignService::Stop(int boundMs, std::function<void()> done)
{
    // Only the first call does anything; later calls return without calling their `done`.
    if (FStopping)
        return;
    FStopping = true;
    FKeepAlive.stop();
    FScheduler.Stop();
    FLive.Stop();
    // Counts down the workers still shutting down. With three workers, `finish` runs when the
    // third reports, or at boundMs if that comes first.
    auto left = std::make_shared<size_t>(FWorkers.size());
    auto finished = std::make_shared<bool>(false);
    // `finished` makes finish run once, whether reached by the last worker or by the time bound.
    // Event streams, MQTT and HTTP close only then, after the workers.
    auto finish = [this, done, finished] {
        if (*finished)
            return;
        *finished = true;
        for (auto &s : FEventStreams)
            s->Close();
        FEventStreams.clear();
        if (FMqtt)
            FMqtt->Stop();
        FHttp.Stop();
        done();
    };
    if (FWorkers.empty()) {
        // Deferred so `done` is not called from inside Stop.
        QTimer::singleShot(0, this, finish);
        return;
    }
    for (auto &w : FWorkers)
        w.second->Shutdown([left, finish] {
            if (--*left == 0)
                finish();
        });
    QTimer::singleShot(boundMs, this, finish);
}

// ---------------------------------------------------------------------------
// Answers.

void TSignService::Respond(TRespond &respond, THttpResponse response)
{
    // Each answer is counted by status. Clearing `respond` makes a later call on the same handle
    // send nothing.
    FMetrics.CountRequest(response.Status);
    if (respond)
        respond(std::move(response));
    respond = nullptr;
}

void TSignService::RespondError(TRespond &respond, const TApiError &error)
{
    THttpResponse r;
    r.Status = error.Status;
    r.ContentType = "application/json";
    r.Body = ErrorBody(error);
    // A 401 names the Bearer scheme it expects.
    if (error.Status == 401)
        r.Headers.emplace_back("WWW-Authenticate", "Bearer");
    Respond(respond, std::move(r));
}

void TSignService::RespondJson(TRespond &respond, int status, const QJsonObject &body)
{
    THttpResponse r;
    r.Status = status;
    r.ContentType = "application/json";
    r.Body = Compact(body) + "\n";
    Respond(respond, std::move(r));
}

void TSignService::RespondOutcome(TRespond respond, TSignWorker *worker, const TWorkOutcome &outcome, bool withConfig)
{
    // A failed outcome becomes an error carrying the worker's steps. Success answers with the
    // sign's entry, with its configuration when withConfig is true.
    if (!outcome.Ok) {
        TApiError e = MakeApiError(StatusOf(outcome), FailureName(outcome.Failure), outcome.Message);
        e.Steps = outcome.Steps;
        RespondError(respond, e);
        return;
    }
    RespondJson(respond, 200, SignEntry(worker, withConfig));
}

void TSignService::QueueFull(TRespond &respond, TSignWorker *worker)
{
    THttpResponse r;
    r.Status = 503;
    r.ContentType = "application/json";
    // Used when a worker refuses to queue more work. The message names kMaxWaiting, and
    // Retry-After asks for a retry in 5 s.
    r.Body = ErrorBody(MakeApiError(503, "queue_full",
                                    worker->Name() + ": " + std::to_string(TSignWorker::kMaxWaiting) +
                                        " operations wait already; try again later"));
    r.Headers.emplace_back("Retry-After", "5");
    Respond(respond, std::move(r));
}

// ---------------------------------------------------------------------------
// Requests.

void TSignService::Handle(const THttpRequest &request, TRespond respond)
{
    if (FStopping) {
        RespondError(respond, MakeApiError(503, "stopping", "the service is stopping"));
        return;
    }
    // The Host check comes before routing and tokens, so a request naming another host gets 421
    // whatever its path.
    if (!HostAllowed(request.Header("host"), FConfig.ListenAddress, FHttp.Port(), FConfig.ListensOnLoopback(),
                     FConfig.ListensOnAny(), FConfig.Hosts)) {
        RespondError(respond, MakeApiError(421, "misdirected",
                                           "the Host header does not name this service (add the name to [http] hosts=)"));
        return;
    }
    const TRouteMatch route = MatchRoute(request.Method, request.Path);
    if (route.Bad) {
        RespondError(respond, MakeApiError(400, "bad_path", "the path has a broken escape"));
        return;
    }
    if (route.Route == TRoute::NotFound) {
        RespondError(respond, MakeApiError(404, "not_found", "no such path"));
        return;
    }
    if (!route.MethodAllowed) {
        THttpResponse r;
        r.Status = 405;
        r.ContentType = "application/json";
        r.Body = ErrorBody(MakeApiError(405, "method_not_allowed", request.Method.substr(0, 20) + " is not taken here (" +
                                                                       route.Allow + ")"));
        r.Headers.emplace_back("Allow", route.Allow);
        Respond(respond, std::move(r));
        return;
    }
    // The web page itself needs no token: it asks for one.
    if (route.Route == TRoute::Root || route.Route == TRoute::Static) {
        Respond(respond, WebPageResponse(request.Path));
        return;
    }
    // ReadWrite is the role when tokens are off, or for Health, which needs no token.
    TTokenRole role = TTokenRole::ReadWrite;
    if (route.Route != TRoute::Health && FUseTokens) {
        role = FTokens.RoleOf(request.Header("authorization"));
        if (role == TTokenRole::None) {
            RespondError(respond, MakeApiError(401, "unauthorized",
                                               "this needs a token: Authorization: Bearer TOKEN"));
            return;
        }
        // A read-only token may read everything, but any route marked Changes answers 403.
        if (role == TTokenRole::ReadOnly && route.Changes) {
            RespondError(respond, MakeApiError(403, "forbidden", "a read-only token cannot change signs"));
            return;
        }
    }
    std::map<std::string, std::string> query;
    std::string queryError;
    if (!ParseQuery(request.Query, query, queryError)) {
        RespondError(respond, MakeApiError(400, "bad_query", queryError));
        return;
    }
    switch (route.Route) {
    case TRoute::Health: RespondJson(respond, 200, QJsonObject{{"version", QString::fromStdString(VersionText())}}); return;
    case TRoute::Session:
        RespondJson(respond, 200,
                    QJsonObject{{"role", role == TTokenRole::ReadOnly ? "read-only" : "read-write"}});
        return;
    case TRoute::Signs: {
        QJsonArray signs;
        for (const auto &w : FWorkers)
            signs.append(SignEntry(w.second.get(), false));
        RespondJson(respond, 200, QJsonObject{{"signs", signs}});
        return;
    }
    case TRoute::Metrics: {
        // The four names are seeded at zero so each gauge appears even with no sign in that state.
        // Any other state name is added as met.
        std::map<std::string, int> states{{"online", 0}, {"offline", 0}, {"busy", 0}, {"unknown", 0}};
        for (const auto &w : FWorkers)
            ++states[SignStateName(w.second->State())];
        THttpResponse r;
        r.ContentType = "text/plain; version=0.0.4";
        r.Body = FMetrics.Text(states);
        Respond(respond, std::move(r));
        return;
    }
    case TRoute::Events: HandleEvents(std::move(respond)); return;
    case TRoute::Schedule: RespondJson(respond, 200, FScheduler.Json()); return;
    case TRoute::Vocabulary: RespondJson(respond, 200, VocabularyJson()); return;
    case TRoute::AllFrames: {
        std::vector<std::string> names;
        TApiError error;
        if (!ParseSignList(query, names, error)) {
            RespondError(respond, error);
            return;
        }
        // Every named sign must exist before any frame is sent. The first unknown one answers 404.
        for (const std::string &name : names)
            if (!Worker(name)) {
                RespondError(respond, MakeApiError(404, "not_found", "no sign named " + name.substr(0, 80)));
                return;
            }
        HandleFrames(query, names, std::move(respond));
        return;
    }
    default: break;
    }
    // Every route left names a single sign in its path.
    TSignWorker *worker = Worker(route.Sign);
    if (!worker) {
        RespondError(respond, MakeApiError(404, "not_found", "no sign named " + route.Sign.substr(0, 80)));
        return;
    }
    switch (route.Route) {
    case TRoute::Sign: HandleSign(route, request, query, worker, std::move(respond)); return;
    case TRoute::Graphic: HandleGraphic(route, request, worker, std::move(respond)); return;
    case TRoute::Backup: HandleBackup(request, query, worker, std::move(respond)); return;
    case TRoute::Clock: HandleClock(request, worker, std::move(respond)); return;
    case TRoute::Preview: HandlePreview(query, worker, std::move(respond)); return;
    case TRoute::Message: HandleMessage(request, worker, std::move(respond)); return;
    case TRoute::Frames: HandleFrames(query, {worker->Name()}, std::move(respond)); return;
    default: RespondError(respond, MakeApiError(404, "not_found", "no such path")); return;
    }
}

void TSignService::HandleSign(const TRouteMatch &, const THttpRequest &request,
                              const std::map<std::string, std::string> &query, TSignWorker *worker, TRespond respond)
{
    if (request.Method == "GET" || request.Method == "HEAD") {
        // Without ?fresh the answer comes from the cached entry, without touching the sign. With
        // it, the sign is read first.
        if (!QueryFlag(query, "fresh")) {
            THttpResponse r;
            r.ContentType = "application/json";
            r.Body = EntryJson(worker);
            Respond(respond, std::move(r));
            return;
        }
        // The respond handle lives in a shared pointer so the queued callback and QueueFull answer
        // through one handle.
        auto shared = std::make_shared<TRespond>(std::move(respond));
        if (!worker->Refresh([this, worker, shared](const TWorkOutcome &o) { RespondOutcome(*shared, worker, o, true); }))
            QueueFull(*shared, worker);
        return;
    }
    TApiError error;
    QJsonObject patch;
    if (!RequireType(request, {"application/json"}, error) || !ParseJsonObject(request.Body, patch, error)) {
        RespondError(respond, error);
        return;
    }
    std::vector<TSetting> settings;
    TSettingError bad;
    if (!ParseConfigPatch(patch, settings, bad)) {
        // A malformed value answers 400. A well-formed setting that is refused answers 422.
        RespondError(respond, MakeApiError(bad.Bad ? 400 : 422, bad.Bad ? "bad_value" : "refused", bad.Message));
        return;
    }
    auto shared = std::make_shared<TRespond>(std::move(respond));
    if (!worker->Change(settings, [this, worker, shared](const TWorkOutcome &o) { RespondOutcome(*shared, worker, o, true); }))
        QueueFull(*shared, worker);
}

void TSignService::HandleGraphic(const TRouteMatch &route, const THttpRequest &request, TSignWorker *worker,
                                 TRespond respond)
{
    TApiError error;
    if (request.Method == "GET" || request.Method == "HEAD") {
        // The picture as last read: one pixel per LED, black on white.
        if (!worker->LastRead()) {
            RespondError(respond, MakeApiError(409, "not_read", "the sign has not been read yet"));
            return;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The route's index counts from 1, the model's from 0: index 1 is picture 0.
        worker->LastRead()->GraphicPicture(route.Index - 1).save(&buffer, "PNG");
        THttpResponse r;
        r.ContentType = "image/png";
        r.Body = png.toStdString();
        Respond(respond, std::move(r));
        return;
    }
    if (!RequireType(request, {"image/png", "image/bmp", "image/x-ms-bmp", "application/json"}, error)) {
        RespondError(respond, error);
        return;
    }
    QImage bitmap;
    // A JSON body is a render request drawn into the bitmap. A PNG or BMP body is decoded instead.
    if (MediaType(request.Header("content-type")) == "application/json") {
        QJsonObject o;
        TRenderRequest render;
        if (!ParseJsonObject(request.Body, o, error) || !ParseRenderRequest(o, "", render, error) ||
            !RenderRequestPicture(render, bitmap, error)) {
            RespondError(respond, error);
            return;
        }
    } else if (!DecodePicture(request.Body, bitmap, error)) {
        RespondError(respond, error);
        return;
    }
    auto shared = std::make_shared<TRespond>(std::move(respond));
    if (!worker->SetGraphic(route.Index - 1, bitmap,
                            [this, worker, shared](const TWorkOutcome &o) { RespondOutcome(*shared, worker, o, true); }))
        QueueFull(*shared, worker);
}

void TSignService::HandleBackup(const THttpRequest &request, const std::map<std::string, std::string> &query,
                                TSignWorker *worker, TRespond respond)
{
    auto shared = std::make_shared<TRespond>(std::move(respond));
    if (request.Method == "GET" || request.Method == "HEAD") {
        // On success the body is the worker's XML payload, sent as an attachment named after the
        // sign and the current local time.
        const bool queued = worker->Backup([this, shared, worker](const TWorkOutcome &o) {
            if (!o.Ok) {
                RespondOutcome(*shared, worker, o, false);
                return;
            }
            THttpResponse r;
            r.ContentType = "application/xml";
            r.Body = o.Payload;
            const QString name = BackupFileName(QDateTime::currentDateTime(), QLocale::c());
            r.Headers.emplace_back("Content-Disposition",
                                   "attachment; filename=\"" + worker->Name() + "-" + name.toStdString() + "\"");
            Respond(*shared, std::move(r));
        });
        if (!queued)
            QueueFull(*shared, worker);
        return;
    }
    TApiError error;
    if (!RequireType(request, {"application/xml", "text/xml"}, error)) {
        RespondError(*shared, error);
        return;
    }
    // The parsed document lives in a shared pointer so it stays alive until the queued restore
    // uses it.
    auto document = std::make_shared<THWDataValidator>();
    const TBackupCheck check = CheckBackupText(request.Body, *document);
    // A document that needs confirmation passes only with ?confirm=1. Otherwise it answers 422,
    // naming what needs confirming or why it was refused, with the issue lines as steps.
    if (!check.Usable(QueryFlag(query, "confirm"))) {
        const bool confirm = check.Verdict == TBackupVerdict::NeedsConfirmation;
        std::string names;
        for (const std::string &n : check.ConfirmationNames())
            names += (names.empty() ? "" : ", ") + n;
        TApiError e = MakeApiError(422, confirm ? "needs_confirmation" : "file_refused",
                                   confirm ? "the backup document asks for confirmation (" + names +
                                                 "); send it again with ?confirm=1"
                                           : "the backup document was refused" +
                                                 (check.Reason.empty() ? std::string() : ": " + check.Reason));
        e.Steps = check.IssueLines();
        RespondError(*shared, e);
        return;
    }
    if (!worker->Restore(document,
                         [this, worker, shared](const TWorkOutcome &o) { RespondOutcome(*shared, worker, o, true); }))
        QueueFull(*shared, worker);
}

void TSignService::HandleClock(const THttpRequest &request, TSignWorker *worker, TRespond respond)
{
    TApiError error;
    bool useNow = true;
    std::tm time{};
    // An empty or whitespace-only body needs no Content-Type. Its content is left to
    // ParseClockRequest.
    const bool blank = std::all_of(request.Body.begin(), request.Body.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    if ((!blank && !RequireType(request, {"application/json"}, error)) ||
        !ParseClockRequest(request.Body, useNow, time, error)) {
        RespondError(respond, error);
        return;
    }
    if (useNow) {
        // The service clock in whole seconds, as local time in the process's time zone. For
        // example, 1700000000999 ms becomes 1700000000 s.
        const std::time_t now = static_cast<std::time_t>((FNow ? FNow() : QDateTime::currentMSecsSinceEpoch()) / 1000);
        localtime_r(&now, &time);
    }
    auto shared = std::make_shared<TRespond>(std::move(respond));
    if (!worker->SetClock(time, [this, worker, shared](const TWorkOutcome &o) { RespondOutcome(*shared, worker, o, false); }))
        QueueFull(*shared, worker);
}

void TSignService::HandleMessage(const THttpRequest &request, TSignWorker *worker, TRespond respond)
{
    auto shared = std::make_shared<TRespond>(std::move(respond));
    // One reply callback serves both ending and posting a message.
    auto reply = [this, worker, shared](const TWorkOutcome &o) { RespondOutcome(*shared, worker, o, false); };
    if (request.Method == "DELETE") {
        if (!worker->EndMessage(reply))
            QueueFull(*shared, worker);
        return;
    }
    TApiError error;
    QJsonObject body;
    TMessageRequest m;
    if (!RequireType(request, {"application/json"}, error) || !ParseJsonObject(request.Body, body, error) ||
        !ParseMessageRequest(body, m, error)) {
        RespondError(*shared, error);
        return;
    }
    TMessageContent content;
    // The content is built and checked before queuing, so a bad message answers without touching
    // the sign.
    if (!MakeMessageContent(m, content, error)) {
        RespondError(*shared, error);
        return;
    }
    if (!worker->PostMessage(content, m.Seconds, reply))
        QueueFull(*shared, worker);
}

void TSignService::HandlePreview(const std::map<std::string, std::string> &query, TSignWorker *worker, TRespond respond)
{
    TApiError error;
    double at = 0;
    if (!ParseAt(query, at, error)) {
        RespondError(respond, error);
        return;
    }
    // A new preview engine per request, set from the sign's last read and drawn at time `at`.
    auto render = [this, worker, at](TRespond &r) {
        TPreviewEngine engine;
        engine.SetConfig(TPreviewConfig::FromModel(*worker->LastRead()));
        THttpResponse response;
        response.ContentType = "image/png";
        response.Body = PngOf(engine.Frame(at)).toStdString();
        Respond(r, std::move(response));
    };
    if (worker->LastRead()) {
        render(respond);
        return;
    }
    // Not read yet: read first.
    auto shared = std::make_shared<TRespond>(std::move(respond));
    // After the read, a failed outcome or a still missing read answers as an error. Otherwise the
    // frame is drawn.
    if (!worker->Refresh([this, worker, shared, render](const TWorkOutcome &o) {
            if (!o.Ok || !worker->LastRead())
                RespondOutcome(*shared, worker, o, false);
            else
                render(*shared);
        }))
        QueueFull(*shared, worker);
}

void TSignService::HandleFrames(const std::map<std::string, std::string> &query, const std::vector<std::string> &names,
                                TRespond respond)
{
    TApiError error;
    // 10 frames a second unless the query says otherwise. The timer ticks every 1000 / fps ms, 100
    // ms at 10.
    int fps = 10;
    if (!ParseFps(query, fps, error)) {
        RespondError(respond, error);
        return;
    }
    // Each sign's frames as the window's preview plays it, from its last read.
    struct TPlayer {
        std::string Name;
        TPreviewEngine Engine;
        QElapsedTimer Clock;
        TPreviewConfig Config;
    };
    // One player per sign, each with its own clock, shared with the timer's callback for as long
    // as that lives.
    auto players = std::make_shared<std::vector<std::unique_ptr<TPlayer>>>();
    for (const std::string &name : names) {
        players->push_back(std::make_unique<TPlayer>());
        players->back()->Name = name;
        players->back()->Clock.start();
    }
    // 256 KiB of buffer per sign, counting at most 16 signs. Three signs get 768 KiB; twenty get 4
    // MiB.
    auto stream = std::make_shared<THttpStream>(256 * 1024 * std::min<size_t>(names.size(), 16));
    THttpResponse r;
    r.ContentType = "text/event-stream";
    r.Stream = stream;
    // A timer per reader, alive while the reader reads: frames are drawn only
    // for someone.
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, timer, [this, timer, players, stream] {
        std::string events;
        bool any = false;
        for (auto &p : *players) {
            TSignWorker *w = Worker(p->Name);
            if (!w)
                continue; // gone with a reload
            any = true;
            if (!w->LastRead())
                continue;
            const TPreviewConfig now = TPreviewConfig::FromModel(*w->LastRead());
            // A changed configuration restarts that sign's clock, so playback starts from the
            // beginning as on the sign.
            if (now != p->Config) {
                p->Config = now;
                p->Engine.SetConfig(now);
                p->Clock.restart(); // the sign starts playing anew after a change
            }
            const double t = static_cast<double>(p->Clock.elapsed()) / 1000.0;
            QImage frame;
            p->Engine.Render(t, frame);
            // The engine draws Format_Grayscale8: a row's bytes are its LED levels.
            QByteArray levels;
            levels.reserve(frame.width() * frame.height());
            // Rows are copied one at a time, since scan lines are padded to 4 bytes. A 37-pixel
            // row spans 40 bytes but only 37 are kept.
            for (int y = 0; y < frame.height(); ++y)
                levels.append(reinterpret_cast<const char *>(frame.constScanLine(y)), frame.width());
            QJsonObject o{{"sign", QString::fromStdString(p->Name)},
                          {"t", t},
                          {"width", frame.width()},
                          {"height", frame.height()},
                          {"levels", QString::fromLatin1(levels.toBase64())}};
            // Each tick gathers one frame event per sign that has been read and pushes them
            // together.
            events += "event: frame\ndata: " + Compact(o) + "\n\n";
        }
        // The stream ends when the reader has gone, or when a reload removed every sign it was
        // following.
        if (!stream->Open() || !any) {
            stream->Close();
            timer->deleteLater();
            return;
        }
        // A failed push deletes this reader's timer, so no more frames are drawn for it.
        if (!events.empty() && !stream->Push(std::move(events)))
            timer->deleteLater();
    });
    // The timer may already be gone (its own tick found the stream closed):
    // only a timer that still exists is deleted.
    stream->OnGone([guard = QPointer<QTimer>(timer)] {
        // The QPointer is null once the timer is destroyed, so a timer already deleted is not
        // deleted twice.
        if (guard)
            guard->deleteLater();
    });
    timer->start(1000 / fps);
    // Frames start with the first tick, 1000 / fps ms after this answer.
    Respond(respond, std::move(r));
}

void TSignService::HandleEvents(TRespond respond)
{
    // A 1 MiB buffer. The reader first gets one sign event per sign as it stands now, then the
    // broadcasts and keep-alives.
    auto stream = std::make_shared<THttpStream>(1 << 20);
    THttpResponse r;
    r.ContentType = "text/event-stream";
    r.Stream = stream;
    for (const auto &w : FWorkers)
        stream->Push("event: sign\ndata: " + Compact(SignEntry(w.second.get(), false)) + "\n\n");
    FEventStreams.push_back(stream);
    Respond(respond, std::move(r));
}

void TSignService::Broadcast(TSignWorker *worker)
{
    // With no readers nothing is built, and the last-event record is not updated either.
    if (FEventStreams.empty())
        return;
    const std::string event = "event: sign\ndata: " + Compact(SignEntry(worker, false)) + "\n\n";
    // The last text sent per sign. A change that leaves the entry's JSON the same sends nothing,
    // so readers see only visible differences.
    std::string &last = FLastEvent[worker->Name()];
    if (event == last)
        return;
    last = event;
    // Streams whose Push fails are dropped from the list.
    FEventStreams.erase(std::remove_if(FEventStreams.begin(), FEventStreams.end(),
                                       [&event](const std::shared_ptr<THttpStream> &s) { return !s->Push(event); }),
                        FEventStreams.end());
}

} // namespace lumeno
