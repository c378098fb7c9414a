#include "ServiceConfig.h"

#include <arpa/inet.h>

#include <QFile>
#include <QList>
#include <QString>

#include "IniSyntax.h"
#include "SignValues.h"

namespace lumeno {

namespace {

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
    for (const TIniSection &section : sections) {
        const std::string name = section.Name.toLower().toStdString();
        if (name != "service" && name != "http" && name != "mqtt")
            return Fail(error, section.Line, "unknown section [" + name + "] (service, http, mqtt)");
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
                } else {
                    return Fail(error, lineNo,
                                "unknown key " + key +
                                    " in [service] (fleet, state-dir, probe-interval, message-slot, message-graphic)");
                }
            } else {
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
    std::string why;
    if (c.Mqtt.Enabled && !CheckMqttConfig(c.Mqtt, why))
        return Fail(error, 0, why);
    config = c;
    return true;
}

bool LoadServiceConfig(const std::string &path, TServiceConfig &config, std::string &error)
{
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
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!ParseServiceConfig(content, folder, config, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool CheckServiceConfig(const TServiceConfig &config, std::string &error)
{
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
