#include "ServiceConfig.h"

#include <arpa/inet.h>

#include <QFile>
#include <QList>
#include <QString>

#include "SignValues.h"

namespace lumeno {

namespace {

constexpr qint64 kMaxConfigBytes = 1 << 20;

bool Fail(std::string &error, int line, const std::string &message)
{
    error = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
    return false;
}

std::string Trim(const QByteArray &bytes)
{
    QByteArray t = bytes.trimmed();
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        t = t.mid(1, t.size() - 2);
    return t.toStdString();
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
    TServiceConfig c;
    QByteArray text = content;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    if (text.contains('\0'))
        return Fail(error, 0, "contains a NUL byte (not a text file?)");
    if (QString::fromUtf8(text).toUtf8() != text)
        return Fail(error, 0, "is not UTF-8 text");
    std::string section;
    std::vector<std::string> seen;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return Fail(error, lineNo, "a section header must end with ']'");
            section = line.mid(1, line.size() - 2).trimmed().toLower().toStdString();
            if (section != "service" && section != "http")
                return Fail(error, lineNo, "unknown section [" + section + "] (service, http)");
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq <= 0)
            return Fail(error, lineNo, "expected [section] or key=value");
        const std::string key = line.left(eq).trimmed().toLower().toStdString();
        const std::string value = Trim(line.mid(eq + 1));
        if (section.empty())
            return Fail(error, lineNo, "key " + key + " comes before the first [section]");
        const std::string full = section + "." + key;
        for (const std::string &s : seen)
            if (s == full)
                return Fail(error, lineNo, key + "= given twice in [" + section + "]");
        seen.push_back(full);
        long n = 0;
        if (section == "service") {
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
                            "unknown key " + key + " in [service] (fleet, state-dir, probe-interval, message-slot, "
                                                   "message-graphic)");
            }
        } else {
            if (key == "listen") {
                if (!ParseListenAddress(value, c.ListenAddress, c.ListenPort))
                    return Fail(error, lineNo,
                                "listen= must be ADDRESS:PORT with a numeric address (127.0.0.1:8470, [::1]:8470)");
            } else if (key == "token-file") {
                c.TokenFile = value;
            } else if (key == "tls-cert") {
                c.TlsCert = value;
            } else if (key == "tls-key") {
                c.TlsKey = value;
            } else if (key == "hosts") {
                for (const QByteArray &h : QByteArray::fromStdString(value).split(',')) {
                    const std::string name = h.trimmed().toLower().toStdString();
                    if (!name.empty())
                        c.Hosts.push_back(name);
                }
            } else {
                return Fail(error, lineNo, "unknown key " + key + " in [http] (listen, token-file, tls-cert, tls-key, hosts)");
            }
        }
    }
    if (c.Fleet.empty())
        return Fail(error, 0, "[service] fleet= is missing: the service needs the file of its signs");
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
