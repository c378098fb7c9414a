/*
 * Parses the service's INI file into a TServiceConfig. The sections [service], [http] and [mqtt]
 * may each appear once. Sections named "schedule NAME" and "live NAME" may repeat and are handed
 * to their own parsers. After the sections, the file must have given fleet=, the clock-sync= entry
 * is appended as a schedule, live file sources that point at a secret file are refused, and the
 * MQTT settings are checked. Everything is built in a local copy and assigned only on success.
 * CheckServiceSigns and CheckServiceConfig are separate later checks: one against the fleet's sign
 * names, the other on how far the HTTP listener reaches.
 */
#include "ServiceConfig.h"

#include <arpa/inet.h>

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include "IniSyntax.h"
#include "SignValues.h"

namespace lumeno {

namespace {

// The file is read up to one byte past this cap, so a larger file is detected without reading all
// of it.
constexpr qint64 kMaxConfigBytes = 1 << 20;

bool Fail(std::string &error, int line, const std::string &message)
{
    error = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
    return false;
}

// "10", "text 10", "text10" (or "graphic 4" for graphics).
bool ParseSlot(const std::string &value, const char *word, int count, int &out)
{
    std::string w = NormalizeWord(value);
    const std::string prefix = word;
    // Drops the kind word and at most one following space, then accepts 1 to count and stores the
    // zero-based index. "text 10" becomes "10", which becomes 9, and "graphic4" becomes 3.
    if (w.rfind(prefix, 0) == 0) {
        w = w.substr(prefix.size());
        if (!w.empty() && w[0] == ' ')
            w = w.substr(1);
    }
    long n = 0;
    if (!ParseNumber(w, 1, count, n))
        return false;
    out = static_cast<int>(n) - 1;
    return true;
}

// Only numeric IPv4 or IPv6 text passes; host names fail. The 16-byte buffer holds either form.
bool IsAddress(const std::string &text, bool &v6)
{
    unsigned char buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1) {
        v6 = false;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), buf) == 1) {
        v6 = true;
        return true;
    }
    return false;
}

} // namespace

bool ParseListenAddress(const std::string &text, std::string &address, uint16_t &port)
{
    std::string host, number;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        number = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = text.substr(0, colon);
        number = text.substr(colon + 1);
    }
    bool v6 = false;
    long n = 0;
    if (!IsAddress(host, v6) || (v6 != (text[0] == '[')) || !ParseNumber(number, 0, 65535, n))
        return false;
    address = host;
    port = static_cast<uint16_t>(n);
    return true;
}

bool TServiceConfig::ListensOnLoopback() const
{
    // Every address beginning "127." counts as loopback, for example 127.0.0.2.
    return ListenAddress == "::1" || ListenAddress.rfind("127.", 0) == 0;
}

bool TServiceConfig::ListensOnAny() const
{
    return ListenAddress == "0.0.0.0" || ListenAddress == "::";
}

bool ParseServiceConfig(const QByteArray &content, const std::string &folder, TServiceConfig &config,
                        std::string &error)
{
    std::vector<TIniSection> sections;
    TIniError syntax;
    if (!ReadIniSections(content, "section", sections, syntax)) {
        error = IniErrorText(syntax);
        return false;
    }
    TServiceConfig c;
    std::vector<std::string> seenSections;
    TScheduleEntry clockSync;
    bool haveClockSync = false;
    for (const TIniSection &section : sections) {
        // The section kind is matched in lower case, but schedule and live names keep the case
        // written in the file.
        const std::string name = section.Name.toLower().toStdString();
        bool own = false;
        // "[schedule]" with no name also matches, and then ownName is empty.
        for (const char *kind : {"schedule", "live"}) {
            const QString prefix = QString::fromLatin1(kind) + ' ';
            if (!section.Name.toLower().startsWith(prefix) && section.Name.toLower() != kind)
                continue;
            own = true;
            const std::string ownName = section.Name.mid(prefix.size()).trimmed().toStdString();
            if (kind[0] == 's') {
                TScheduleEntry entry;
                if (!ParseScheduleSection(ownName, section, folder, entry, error))
                    return false;
                // Names are compared exactly, so "Night" and "night" are two different schedules.
                for (const TScheduleEntry &other : c.Schedules)
                    if (other.Name == ownName)
                        return Fail(error, section.Line, "[schedule " + ownName + "] given twice");
                c.Schedules.push_back(std::move(entry));
            } else {
                TLiveConfig live;
                if (!ParseLiveSection(ownName, section, folder, live, error))
                    return false;
                for (const TLiveConfig &other : c.Live)
                    if (other.Name == ownName)
                        return Fail(error, section.Line, "[live " + ownName + "] given twice");
                c.Live.push_back(std::move(live));
            }
        }
        if (own)
            continue;
        if (name != "service" && name != "http" && name != "mqtt")
            return Fail(error, section.Line,
                        "unknown section [" + name + "] (service, http, mqtt, schedule NAME, live NAME)");
        // An [mqtt] section turns MQTT on even when it has no keys.
        if (name == "mqtt")
            c.Mqtt.Enabled = true;
        for (const std::string &seen : seenSections)
            if (seen == name)
                return Fail(error, section.Line, "[" + name + "] given twice");
        seenSections.push_back(name);
        std::vector<std::string> keys;
        for (const TIniEntry &entry : section.Entries) {
            const int lineNo = entry.Line;
            const std::string key = entry.Key.toStdString();
            const std::string value = entry.Value.toStdString();
            // Keys are compared exactly as read, and each may appear once per section.
            for (const std::string &k : keys)
                if (k == key)
                    return Fail(error, lineNo, key + "= given twice in [" + name + "]");
            keys.push_back(key);
            long n = 0;
            std::string why;
            if (name == "mqtt") {
                if (!ParseMqttKey(key, value, c.Mqtt, why))
                    return Fail(error, lineNo, why);
            } else if (name == "service") {
                if (key == "fleet") {
                    if (value.empty())
                        return Fail(error, lineNo, "fleet= is empty");
                    // A relative fleet path is taken from the config file's folder. With no
                    // folder, the value is kept as given.
                    c.Fleet = value[0] == '/' || folder.empty() ? value : folder + "/" + value;
                } else if (key == "state-dir") {
                    if (value.empty() || value[0] != '/')
                        return Fail(error, lineNo, "state-dir= must be an absolute path");
                    c.StateDir = value;
                } else if (key == "probe-interval") {
                    if (!ParseNumber(value, 5, 3600, n))
                        return Fail(error, lineNo, "probe-interval= must be 5 to 3600 seconds");
                    c.ProbeIntervalS = static_cast<int>(n);
                } else if (key == "message-slot") {
                    if (!ParseSlot(value, "text", 10, c.MessageTextSlot))
                        return Fail(error, lineNo, "message-slot= must be a text item, 1 to 10");
                } else if (key == "message-graphic") {
                    if (!ParseSlot(value, "graphic", 4, c.MessageGraphicSlot))
                        return Fail(error, lineNo, "message-graphic= must be a graphic item, 1 to 4");
                } else if (key == "clock-sync") {
                    // "off" disables clock-sync. The schedule is appended only after every section
                    // has been read, so its name is checked against all [schedule] sections, even
                    // ones that follow.
                    haveClockSync = value != "off";
                    if (haveClockSync && !ParseClockSync(value, lineNo, clockSync, error))
                        return false;
                } else {
                    return Fail(error, lineNo,
                                "unknown key " + key +
                                    " in [service] (fleet, state-dir, probe-interval, message-slot, message-graphic, "
                                    "clock-sync)");
                }
            } else {
                // The last branch handles [http], because the section name was already limited to
                // the three known names.
                if (key == "listen") {
                    if (!ParseListenAddress(value, c.ListenAddress, c.ListenPort))
                        return Fail(error, lineNo,
                                    "listen= must be ADDRESS:PORT with a numeric address (127.0.0.1:8470, "
                                    "[::1]:8470)");
                } else if (key == "token-file") {
                    c.TokenFile = value;
                } else if (key == "tls-cert") {
                    c.TlsCert = value;
                } else if (key == "tls-key") {
                    c.TlsKey = value;
                } else if (key == "hosts") {
                    // Host names are split at commas, trimmed and lowercased, and empty pieces are
                    // skipped. "A.local, ,b" gives "a.local" and "b".
                    for (const QByteArray &h : QByteArray::fromStdString(value).split(',')) {
                        const std::string host = h.trimmed().toLower().toStdString();
                        if (!host.empty())
                            c.Hosts.push_back(host);
                    }
                } else {
                    return Fail(error, lineNo,
                                "unknown key " + key + " in [http] (listen, token-file, tls-cert, tls-key, hosts)");
                }
            }
        }
    }
    if (c.Fleet.empty())
        return Fail(error, 0, "[service] fleet= is missing: the service needs the file of its signs");
    if (haveClockSync) {
        for (const TScheduleEntry &other : c.Schedules)
            if (other.Name == clockSync.Name)
                return Fail(error, other.Line, "[schedule clock-sync]: that name belongs to clock-sync= in [service]");
        c.Schedules.push_back(std::move(clockSync));
    }
    // A live source of kind File may not read any of the paths that SecretFiles returns.
    for (const TLiveConfig &live : c.Live)
        if (live.Kind == TLiveSourceKind::File && IsSecretFile(c, live.File))
            return Fail(error, live.Line, "[live " + live.Name + "]: " + live.File +
                                              " holds the service's secrets; a live source may not read it");
    std::string why;
    // MQTT settings are checked only once the whole file has been read, so the check sees the
    // final values.
    if (c.Mqtt.Enabled && !CheckMqttConfig(c.Mqtt, why))
        return Fail(error, 0, why);
    config = c;
    return true;
}

bool LoadServiceConfig(const std::string &path, TServiceConfig &config, std::string &error)
{
    // Errors from here on start with the file's path.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return false;
    }
    const QByteArray content = file.read(kMaxConfigBytes + 1);
    if (content.size() > kMaxConfigBytes) {
        error = path + ": larger than 1 MB";
        return false;
    }
    // Relative paths in the file are taken from its folder, whatever the
    // working folder of the program that reads it.
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    if (!ParseServiceConfig(content, folder, config, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Lists the token file, TLS key, MQTT key and MQTT password file, skipping the ones not set.
std::vector<std::string> TServiceConfig::SecretFiles() const
{
    std::vector<std::string> out;
    for (const std::string &f : {TokenFile, TlsKey, Mqtt.Key, Mqtt.PasswordFile})
        if (!f.empty())
            out.push_back(f);
    return out;
}

bool IsSecretFile(const TServiceConfig &config, const std::string &path)
{
    // The same file by another name (a link, "..") is the same file.
    auto same = [](const std::string &a, const std::string &b) {
        const QFileInfo fa(QString::fromStdString(a)), fb(QString::fromStdString(b));
        if (fa.absoluteFilePath() == fb.absoluteFilePath())
            return true;
        // canonicalFilePath is empty for a file that does not exist, so two missing files match
        // only if their absolute paths are equal.
        const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
        return !ca.isEmpty() && ca == cb;
    };
    const std::vector<std::string> secrets = config.SecretFiles();
    return std::any_of(secrets.begin(), secrets.end(), [&](const std::string &s) { return same(s, path); });
}

// Every schedule sign and live sign must appear in the fleet, matched exactly.
bool CheckServiceSigns(const TServiceConfig &config, const std::vector<std::string> &fleet, std::string &error)
{
    if (!CheckScheduleSigns(config.Schedules, fleet, error))
        return false;
    for (const TLiveConfig &live : config.Live)
        if (std::find(fleet.begin(), fleet.end(), live.Sign) == fleet.end())
            return Fail(error, live.Line, "live " + live.Name + ": unknown sign " + live.Sign + " (not in the fleet file)");
    return true;
}

bool CheckServiceConfig(const TServiceConfig &config, std::string &error)
{
    // The TLS certificate and the TLS key must be given together or not at all.
    if (config.TlsCert.empty() != config.TlsKey.empty()) {
        error = "[http] tls-cert= and tls-key= go together: give both or neither";
        return false;
    }
    if (!config.ListensOnLoopback() && (config.TokenFile.empty() || config.TlsCert.empty())) {
        error = "[http] listen=" + config.ListenAddress +
                " reaches beyond this computer: that needs both token-file= (who may use the service) and "
                "tls-cert=/tls-key= (so tokens do not cross the network in the clear)";
        return false;
    }
    return true;
}

} // namespace lumeno
