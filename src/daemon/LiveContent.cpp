/*
 * Keeps a set of live sources, each polled on its own timer by running a command, reading a file
 * or fetching a URL, and sends the filled-in result to the sign worker that FFind returns for the
 * source's sign. SetSources builds the sources and schedules Run. Run hands off to QueueCommand,
 * ReadFile or FetchUrl, and each of these ends in Fetched or Failed. Fetched stores the value and
 * calls Apply, which queues a write only when the text or picture differs from what the worker
 * holds. FSources owns the sources through shared_ptr, while timer, process and network callbacks
 * keep only weak_ptr, so answers for a dropped source are ignored. SetError logs an error only
 * when its text changes, and emits Updated only when the shown error changes.
 */
#include "LiveContent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include "ApiRequest.h"
#include "SignWorker.h"

namespace lumeno {

namespace {

// FetchUrl follows a redirect only while its count is below this, so five redirects are followed
// and a sixth redirect answer fails the fetch.
constexpr int kMaxRedirects = 5;
// Only this many bytes of a file are read, so a first line longer than 4096 bytes is cut there.
constexpr int kMaxFileBytes = 4096;

// What stat reported for a file source at its last read. ReadFile compares it with the new stat to
// skip rereading an unchanged file. A size of -1 never matches a real stat result, so a new source
// always reads.
struct TStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    int64_t ModifiedNs = -1;
    bool operator==(const TStamp &o) const
    {
        // Device and inode catch a file replaced by a rename even when its size and time happen to
        // match.
        return Device == o.Device && Inode == o.Inode && Size == o.Size && ModifiedNs == o.ModifiedNs;
    }
};

} // namespace

// Per-source state. Fetching is true from Run until Fetched or Failed. Writing is true while a
// change queued at the worker waits for its reply. A failed reply sets WriteFailed, which keeps
// SignChanged from retrying until the next Run clears it.
struct TLiveContent::TSource {
    TLiveConfig Config;
    QTimer Timer;
    bool Fetching = false;
    bool Writing = false;
    bool WriteFailed = false; // the last write failed: wait for the next period
    bool HaveValue = false;
    QString Value;
    std::string Error;
    std::string Logged; // the error last logged ("" once working)
    QDateTime Updated;
    TStamp Stamp; // a file source: what the file was at the last read
};

TLiveContent::TLiveContent(QObject *parent) : QObject(parent) {}

TLiveContent::~TLiveContent()
{
    // Stopping first keeps the timers from starting new runs while children are being cut off.
    Stop();
    // Commands and requests still running end without reaching this object:
    // their answers would arrive while it is half gone.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    // The negative pid targets the process group made by setsid in RunCommand, so anything the
    // command started is killed with it.
    for (QProcess *process : findChildren<QProcess *>())
        if (process->state() != QProcess::NotRunning && process->processId() > 0)
            ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
}

// The new list is built before the old one is stopped, so values can be copied from FSources. Only
// a source with the same name, sign and target keeps its value and time. Its error, Logged, Stamp
// and flags start fresh, so a file source is read again and any error is logged again.
void TLiveContent::SetSources(const std::vector<TLiveConfig> &sources, TFindWorker find, TIsSecret isSecret)
{
    FFind = std::move(find);
    FIsSecret = std::move(isSecret);
    std::vector<TSourcePtr> next;
    for (const TLiveConfig &c : sources) {
        auto s = std::make_shared<TSource>();
        s->Config = c;
        // A source that stays as it was keeps its value and error.
        for (const TSourcePtr &old : FSources)
            if (old->Config.Name == c.Name && old->Config.Sign == c.Sign && old->Config.Target == c.Target) {
                s->HaveValue = old->HaveValue;
                s->Value = old->Value;
                s->Updated = old->Updated;
            }
        std::weak_ptr<TSource> weak = s;
        // EveryS is in seconds, so every=30 gives a 30000 ms interval.
        s->Timer.setInterval(c.EveryS * 1000);
        // The lambda holds a weak_ptr: the timer is part of the source, so capturing the
        // shared_ptr would make the source keep itself alive.
        connect(&s->Timer, &QTimer::timeout, this, [this, weak] {
            if (TSourcePtr p = weak.lock())
                Run(p);
        });
        next.push_back(s);
    }
    // Clears the old list and the command queue. Old sources not carried into next are freed here,
    // so their running commands or requests find an expired weak_ptr and report nothing.
    Stop();
    FSources = std::move(next);
    for (const TSourcePtr &s : FSources) {
        s->Timer.start();
        std::weak_ptr<TSource> weak = s;
        // A zero-delay run reads each source soon after the event loop resumes, instead of a whole
        // period later, and after SetSources has returned.
        QTimer::singleShot(0, this, [this, weak] {
            if (TSourcePtr p = weak.lock())
                Run(p);
        });
    }
}

void TLiveContent::Stop()
{
    // Fetches and commands already under way are not cancelled; their answers are dropped once the
    // sources are freed.
    for (const TSourcePtr &s : FSources)
        s->Timer.stop();
    FSources.clear();
    FCommandQueue.clear();
}

void TLiveContent::SignChanged(const std::string &sign)
{
    // Retries Apply for this sign's sources that hold a value and have no write outstanding; a
    // source whose last write failed waits for its next Run. An empty result from Apply does not
    // clear an earlier error here.
    for (const TSourcePtr &s : FSources)
        if (s->Config.Sign == sign && s->HaveValue && !s->WriteFailed && !s->Writing)
            if (const std::string error = Apply(s); !error.empty())
                SetError(s, error);
}

QJsonArray TLiveContent::Json(const std::string &sign) const
{
    // One object per source of the sign, in configuration order. A missing value, error or time
    // becomes JSON null, and the time is UTC in ISO form with milliseconds.
    QJsonArray out;
    for (const TSourcePtr &s : FSources) {
        if (s->Config.Sign != sign)
            continue;
        QJsonObject o;
        o["name"] = QString::fromStdString(s->Config.Name);
        o["target"] = QString::fromStdString(ItemName(s->Config.Target));
        o["value"] = s->HaveValue ? QJsonValue(s->Value) : QJsonValue();
        o["error"] = s->Error.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(s->Error));
        o["updated"] = s->Updated.isValid() ? QJsonValue(s->Updated.toString(Qt::ISODateWithMs)) : QJsonValue();
        out.append(o);
    }
    return out;
}

void TLiveContent::Run(const TSourcePtr &s)
{
    // A command or request can outlast the period, so the timer firing again must not start a
    // second read of the same source.
    if (s->Fetching)
        return; // the last run has not ended yet
    // Clearing WriteFailed lets Apply try the sign again with this period's value.
    s->WriteFailed = false;
    s->Fetching = true;
    switch (s->Config.Kind) {
    case TLiveSourceKind::Command: QueueCommand(s); break;
    case TLiveSourceKind::File: ReadFile(s); break;
    case TLiveSourceKind::Url: FetchUrl(s, QUrl(QString::fromStdString(s->Config.Url)), 0); break;
    }
}

void TLiveContent::Fetched(const TSourcePtr &s, const QString &value)
{
    s->Fetching = false;
    // A source leaving an error also counts as a change. Example: a value of "21" fetched again
    // with no error emits nothing, though Updated still moves.
    const bool changed = !s->HaveValue || s->Value != value || !s->Error.empty();
    s->HaveValue = true;
    s->Value = value;
    s->Updated = QDateTime::currentDateTimeUtc();
    if (changed)
        emit Updated(QString::fromStdString(s->Config.Sign));
    // When Apply queued a write, Writing is now true and the reply lambda sets the error.
    // Otherwise Apply's own result is recorded, and an empty result clears an earlier fetch error.
    const std::string error = Apply(s);
    // A write under way decides the error when it ends.
    if (!s->Writing)
        SetError(s, error);
}

void TLiveContent::Failed(const TSourcePtr &s, const std::string &error)
{
    // HaveValue and Value stay as they were, so Json still shows the last value and the sign keeps
    // its text.
    s->Fetching = false;
    SetError(s, error);
}

void TLiveContent::SetError(const TSourcePtr &s, const std::string &error)
{
    // Logged and Error are kept apart. Logged allows one log line per distinct error. Example:
    // "x", "x", then "" logs "x" once and then "working again".
    if (error != s->Logged) {
        emit Log(QString::fromStdString("live " + s->Config.Name + " (" + s->Config.Sign + "): " +
                                        (error.empty() ? std::string("working again") : error) +
                                        (error.empty() || !s->HaveValue ? "" : "; the sign keeps the last text")));
        s->Logged = error;
    }
    // Error is what Json shows, and a change of it is what the entry's listeners must refresh on.
    if (error != s->Error) {
        s->Error = error;
        emit Updated(QString::fromStdString(s->Config.Sign));
    }
}

std::string TLiveContent::Apply(const TSourcePtr &s)
{
    // A write already under way is left to finish; its reply, or a later Run or SignChanged, sends
    // newer values.
    if (!s->HaveValue || s->Writing)
        return {};
    TSignWorker *worker = FFind ? FFind(s->Config.Sign) : nullptr;
    if (!worker || worker->State() != TSignState::Online)
        return {}; // it goes out when the sign answers again
    // The template is filled on every call, so a changed value or template reaches the comparison
    // below.
    const QString text = FillTemplate(s->Config.Template, s->Value);
    const int slot = s->Config.Target.Slot;
    std::weak_ptr<TSource> weak = s;
    // Runs when the worker answers the queued change. It clears Writing, sets WriteFailed from the
    // outcome and records the worker's message, or clears the error on success.
    auto reply = [this, weak](const TWorkOutcome &o) {
        TSourcePtr p = weak.lock();
        if (!p)
            return;
        p->Writing = false;
        p->WriteFailed = !o.Ok;
        SetError(p, o.Ok ? std::string() : o.Message);
    };
    bool queued = false;
    if (s->Config.Target.Kind == TItemRef::Text) {
        std::string why;
        // A text the sign cannot show fails before anything is queued. The message numbers the
        // slot from 1, as the configuration does, and quotes up to 60 characters.
        if (!MessageTextFits(text, why))
            return "text " + std::to_string(slot + 1) + ": " + why + " (\"" + text.left(60).toStdString() + "\")";
        QString held;
        // Nothing is queued when the worker reports no held text for the slot, or when that text
        // already matches.
        if (!worker->HeldText(slot, held) || held == text)
            return {};
        TSetting setting;
        setting.Item = s->Config.Target;
        setting.Key = TSettableKey::Text;
        setting.Text = text;
        queued = worker->Change({setting}, reply);
    } else {
        // The font is checked before rendering, so a missing family gives a clear error instead of
        // a picture in another font.
        if (!TTextRenderer::FamilyInstalled(s->Config.Render.Family))
            return "the font family " + s->Config.Render.Family.left(80).toStdString() + " is not installed";
        const QImage bitmap = TTextRenderer::Render(text, s->Config.Render).Picture;
        // The held picture is compared with what the validator yields for the slot from this
        // rendering, not with the raw rendering.
        THWDataValidator wanted;
        wanted.SetGraphicPicture(slot, bitmap);
        QImage held;
        if (!worker->HeldPicture(slot, held) || held == wanted.GraphicPicture(slot))
            return {};
        queued = worker->SetGraphic(slot, bitmap, reply);
    }
    s->Writing = queued; // a full queue: the next period tries again
    return {};
}

// ---------------------------------------------------------------------------
// Commands.

void TLiveContent::QueueCommand(const TSourcePtr &s)
{
    // The queue holds weak_ptrs, so a source dropped while queued is skipped by StartCommands.
    FCommandQueue.push_back(s);
    StartCommands();
}

void TLiveContent::StartCommands()
{
    // At most kMaxCommands, which is 4, run at once. Each command's end() lowers the count and
    // calls this again to start the next queued one.
    while (FCommandsRunning < kMaxCommands && !FCommandQueue.empty()) {
        TSourcePtr s = FCommandQueue.front().lock();
        FCommandQueue.pop_front();
        if (s)
            RunCommand(s);
    }
}

void TLiveContent::RunCommand(const TSourcePtr &s)
{
    // Raised before anything can fail, because end() lowers it on every path, including a failed
    // start.
    ++FCommandsRunning;
    auto *process = new QProcess(this);
    // ParseLiveSection rejects an empty command=, so first() names the program; it runs directly,
    // with no shell.
    process->setProgram(s->Config.Command.first());
    process->setArguments(s->Config.Command.mid(1));
    process->setStandardInputFile(QProcess::nullDevice());
    // The environment starts empty and gets only PATH, LANG and TZ, with fixed PATH and LANG
    // defaults when the service has none.
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH", "/usr/local/bin:/usr/bin:/bin"));
    env.insert("LANG", qEnvironmentVariable("LANG", "C.UTF-8"));
    if (qEnvironmentVariableIsSet("TZ"))
        env.insert("TZ", qEnvironmentVariable("TZ"));
    process->setProcessEnvironment(env);
    // Its own process group, so a time-out ends whatever it started too.
    process->setChildProcessModifier([] { ::setsid(); });

    // Shared by the reading, ending and time-out lambdas. Ended makes end() act once, whichever
    // signal calls it.
    struct TRun {
        QByteArray Out, Err;
        bool TimedOut = false;
        bool Ended = false;
    };
    auto run = std::make_shared<TRun>();
    std::weak_ptr<TSource> weak = s;
    // Reads whatever is available but keeps only up to kMaxCommandOutput bytes. Example: with 4000
    // bytes kept and 500 arriving, 96 are added and the channel is closed.
    auto keep = [process](QByteArray &into, QProcess::ProcessChannel channel) {
        process->setReadChannel(channel);
        const QByteArray data = process->readAll();
        into += data.left(kMaxCommandOutput - into.size());
        if (into.size() >= kMaxCommandOutput)
            process->closeReadChannel(channel); // enough: the rest is not read
    };
    connect(process, &QProcess::readyReadStandardOutput, this,
            [keep, run] { keep(run->Out, QProcess::StandardOutput); });
    connect(process, &QProcess::readyReadStandardError, this,
            [keep, run] { keep(run->Err, QProcess::StandardError); });
    // Releases the slot and the QProcess before reporting, and then starts the next queued
    // command, whether or not the source still exists.
    auto end = [this, process, run, weak](const std::string &error) {
        if (run->Ended)
            return;
        run->Ended = true;
        --FCommandsRunning;
        process->deleteLater();
        if (TSourcePtr p = weak.lock()) {
            if (error.empty())
                Fetched(p, FirstLine(run->Out));
            else
                Failed(p, error);
        }
        StartCommands();
    };
    const std::string program = s->Config.Command.first().toStdString();
    // Only a failed start is handled here; a crash or a kill still emits finished, which reports
    // it.
    connect(process, &QProcess::errorOccurred, this, [process, end, program](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            end("cannot run " + program + ": " + process->errorString().toStdString());
    });
    // The time-out is checked first because the kill also makes the exit abnormal. A zero status
    // gives stdout's first line as the value, even if it is empty. A non-zero status adds up to
    // 200 characters of stderr's first line.
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [end, run, program](int code, QProcess::ExitStatus status) {
                if (run->TimedOut)
                    end(program + " timed out after " + std::to_string(kCommandTimeoutMs / 1000) + " s");
                else if (status != QProcess::NormalExit)
                    end(program + " ended abnormally (a signal)");
                else if (code != 0)
                    end(program + " ended with status " + std::to_string(code) +
                        (run->Err.isEmpty() ? std::string() : ": " + FirstLine(run->Err).left(200).toStdString()));
                else
                    end({});
            });
    // The timer is parented to the process, so it goes with it. TimedOut is set before the kill so
    // that finished reports a time-out rather than a signal.
    QTimer::singleShot(kCommandTimeoutMs, process, [process, run] {
        if (process->state() == QProcess::NotRunning || process->processId() <= 0)
            return;
        run->TimedOut = true;
        ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
    });
    process->start(QIODevice::ReadOnly);
}

// ---------------------------------------------------------------------------
// Files.

void TLiveContent::ReadFile(const TSourcePtr &s)
{
    // Reads synchronously on the caller's thread. The secret check comes before stat, so a secret
    // file is never opened.
    const std::string &path = s->Config.File;
    if (FIsSecret && FIsSecret(path)) {
        Failed(s, path + " holds the service's secrets; a live source may not read it");
        return;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        Failed(s, "cannot read " + path + ": " + std::strerror(errno));
        return;
    }
    TStamp stamp;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    // Nanoseconds since the epoch; for example, 5 s plus 250000000 ns gives 5250000000.
    stamp.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // An unchanged file is not read again, but Apply still runs so that a sign that was offline or
    // refused the last write gets the value. A source in error always reads again, so a recovered
    // file clears the error.
    if (s->HaveValue && s->Error.empty() && stamp == s->Stamp) {
        s->Fetching = false; // unchanged: nothing to read
        if (const std::string error = Apply(s); !error.empty())
            SetError(s, error);
        return;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        Failed(s, "cannot read " + path + ": " + file.errorString().toStdString());
        return;
    }
    const QByteArray data = file.read(kMaxFileBytes);
    // The stamp is stored only after a successful open. If the file changed between stat and the
    // read, the next stat differs, so it is read again.
    s->Stamp = stamp;
    Fetched(s, FirstLine(data));
}

// ---------------------------------------------------------------------------
// HTTP(S).

void TLiveContent::FetchUrl(const TSourcePtr &s, const QUrl &url, int redirects)
{
    // Created on the first URL fetch and owned by this object.
    if (!FNetwork)
        FNetwork = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects are followed by hand so that each hop's host and scheme can be checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The transfer is aborted when no data moves for this long.
    request.setTransferTimeout(kCommandTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("lumenod"));
    QNetworkReply *reply = FNetwork->get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    // Reads at most one byte past the limit, enough to notice an oversized answer without
    // buffering it. Example: with 65530 bytes held, up to 7 are read, giving 65537. tooLarge sets
    // this abort apart from other errors.
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, tooLarge] {
        *body += reply->read(kMaxUrlBytes + 1 - body->size());
        if (body->size() > kMaxUrlBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    std::weak_ptr<TSource> weak = s;
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge, weak, url, redirects] {
        // deleteLater comes first so the reply is freed on every return path below.
        reply->deleteLater();
        TSourcePtr p = weak.lock();
        if (!p)
            return;
        // Errors name the address without user info or query string.
        const std::string where = url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString();
        if (*tooLarge) {
            Failed(p, where + ": the answer is larger than 64 kB");
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        // A 3xx answer with a Location is resolved against the current URL, so a relative target
        // such as /new keeps this host and scheme.
        if (status >= 300 && status < 400 && location.isValid()) {
            const QUrl next = url.resolved(location);
            if (next.host().compare(url.host(), Qt::CaseInsensitive) != 0) {
                Failed(p, where + ": redirected to another host (" + next.host().toStdString() + ")");
            } else if (url.scheme() == "https" && next.scheme() != "https") {
                Failed(p, where + ": redirected from https to " + next.scheme().toStdString());
            } else if (redirects >= kMaxRedirects) {
                Failed(p, where + ": more than " + std::to_string(kMaxRedirects) + " redirects");
            } else {
                // Fetching stays true through the redirect chain, so the timer cannot start a
                // parallel fetch meanwhile.
                FetchUrl(p, next, redirects + 1);
            }
            return;
        }
        // A status of 0 means no HTTP answer arrived, such as a time-out or a certificate error,
        // so Qt's error text is used.
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            const std::string reason = status > 0 ? "HTTP " + std::to_string(status) + " " +
                                                        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                                            .toString()
                                                            .toStdString()
                                                  : reply->errorString().toStdString();
            Failed(p, where + ": " + reason);
            return;
        }
        *body += reply->readAll().left(kMaxUrlBytes + 1 - body->size());
        // readyRead may already have filled part of the body, so the remainder is capped the same
        // way.
        if (body->size() > kMaxUrlBytes) {
            Failed(p, where + ": the answer is larger than 64 kB");
            return;
        }
        // If the wrapped parse below also fails, this first parse's error is the one reported.
        QJsonParseError pe;
        QJsonDocument doc = QJsonDocument::fromJson(*body, &pe);
        QJsonValue top;
        if (doc.isObject()) {
            top = doc.object();
        } else if (doc.isArray()) {
            top = doc.array();
        } else {
            // A single value (21.5, "text") is JSON too, but no document.
            const QJsonDocument wrapped = QJsonDocument::fromJson("[" + *body + "]");
            // Exactly one element is required. Example: a body of 1,2 wraps into a two-element
            // array and is rejected.
            if (!wrapped.isArray() || wrapped.array().size() != 1) {
                Failed(p, where + ": the answer is not JSON (" + pe.errorString().toStdString() + ")");
                return;
            }
            top = wrapped.array().at(0);
        }
        QJsonValue found;
        QString text;
        std::string error;
        // An empty pointer selects the whole answer. The selected value must be a string, number
        // or boolean.
        if (!FindJsonPointer(top, p->Config.Pointer, found, error) || !JsonValueText(found, text, error)) {
            Failed(p, where + ": " + error);
            return;
        }
        // A multi-line string also gives only its first line, trimmed.
        Fetched(p, FirstLine(text.toUtf8()));
    });
}

} // namespace lumeno
