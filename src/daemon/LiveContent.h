#pragma once
// TLiveContent: runs the live sources of the service's file. Each source is
// read every period (a command run, a file's first line, an HTTP(S) GET with
// a JSON Pointer), its value filled into the template, and the result given
// to the sign's worker as a change only when it differs from what the sign
// holds, so an unchanged value costs no line traffic.
//
//   command: no shell; standard input from /dev/null; the environment holds
//            PATH, LANG and TZ only; its own process group, killed after
//            10 s; at most 4 kB of output read (the first line counts); at
//            most kMaxCommands running at once.
//   file:    its first line (4 kB at most), read again when the file changed
//            (size, time, inode); the service's secret files are refused.
//   url:     certificates checked, redirects only to the same host (and never
//            from https to http), at most 64 kB, 10 s.
//
// A failing source keeps the last text on the sign; its error is logged once
// per change of error and shown in the sign's entry with the value.
//
// Thread-safety: lives on the service's main thread; commands and HTTP run
// through Qt's event loop there.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QObject>

#include "LiveSource.h"

class QNetworkAccessManager;
class QUrl;

namespace lumeno {

class TSignWorker;

class TLiveContent : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCommands = 4;
    static constexpr int kCommandTimeoutMs = 10000;
    static constexpr int kMaxCommandOutput = 4096;
    static constexpr int kMaxUrlBytes = 64 * 1024;
    using TFindWorker = std::function<TSignWorker *(const std::string &)>;
    using TIsSecret = std::function<bool(const std::string &)>;

    explicit TLiveContent(QObject *parent = nullptr);
    ~TLiveContent() override;

    // Starts the sources (a reload: the ones that stay keep their value).
    void SetSources(const std::vector<TLiveConfig> &sources, TFindWorker find, TIsSecret isSecret);
    void Stop();
    // A sign's entry changed (read, back online): a value waiting for it goes out.
    void SignChanged(const std::string &sign);
    // The sign's sources: [{"name", "value", "error", "updated"}].
    QJsonArray Json(const std::string &sign) const;

signals:
    void Log(const QString &line);
    // A source's value or error changed.
    void Updated(const QString &sign);

private:
    struct TSource;
    using TSourcePtr = std::shared_ptr<TSource>;

    void Run(const TSourcePtr &source);
    void Fetched(const TSourcePtr &source, const QString &value);
    void Failed(const TSourcePtr &source, const std::string &error);
    void SetError(const TSourcePtr &source, const std::string &error);
    // Queues a write when the filled-in text differs from what the sign
    // holds; an error that stops it at once (a text the sign cannot show).
    std::string Apply(const TSourcePtr &source);

    void QueueCommand(const TSourcePtr &source);
    void StartCommands();
    void RunCommand(const TSourcePtr &source);
    void ReadFile(const TSourcePtr &source);
    void FetchUrl(const TSourcePtr &source, const QUrl &url, int redirects);

    std::vector<TSourcePtr> FSources;
    TFindWorker FFind;
    TIsSecret FIsSecret;
    std::deque<std::weak_ptr<TSource>> FCommandQueue;
    int FCommandsRunning = 0;
    QNetworkAccessManager *FNetwork = nullptr;
};

} // namespace lumeno
