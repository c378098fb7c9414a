/*
 * Parses one [live NAME] section of the service's INI file into a TLiveConfig, and provides the
 * helpers TLiveContent applies to fetched data: filling the template, taking the first line,
 * resolving a JSON Pointer and turning a JSON value into text. ParseLiveSection walks the entries
 * once and rejects duplicate and unknown keys. It then checks the required keys, that exactly one
 * source is given, and that json= and the render keys fit the source kind and target. Render keys
 * are gathered into a JSON object and checked by ParseRenderRequest. Every error comes back as
 * "line N: message" through Fail.
 */
#include "LiveSource.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include "ApiRequest.h"
#include "LED_Commands.h"
#include "SignValues.h"

namespace lumeno {

namespace {

bool Fail(std::string &error, int line, const std::string &message)
{
    // A line of 0 or less drops the prefix. The function always returns false so callers can
    // return its result.
    error = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
    return false;
}

// "text 2", "text2", "graphic 4".
bool ParseTarget(const std::string &value, TItemRef &target)
{
    const std::string w = NormalizeWord(value);
    for (const auto &kind : {std::make_pair(std::string("text"), TItemRef::Text),
                             std::make_pair(std::string("graphic"), TItemRef::Graphic)}) {
        // The kind is matched as a prefix, then at most one space is skipped. The number must be 1
        // to the slot count and is stored from 0: "graphic 4" gives Graphic slot 3, and "text2"
        // gives Text slot 1.
        if (w.rfind(kind.first, 0) != 0)
            continue;
        std::string rest = w.substr(kind.first.size());
        if (!rest.empty() && rest[0] == ' ')
            rest = rest.substr(1);
        long n = 0;
        const int count = kind.second == TItemRef::Text ? LED_TEXT_COUNT : LED_GRAPH_COUNT;
        if (!ParseNumber(rest, 1, count, n))
            return false;
        target = TItemRef{kind.second, static_cast<int>(n) - 1};
        return true;
    }
    return false;
}

// Entries with these keys go into the render object, so any one of them makes that object larger
// than its placeholder.
const char *const kRenderKeys[] = {"font", "size", "align", "bold", "offset_x", "offset_y"};

} // namespace

bool ParseLiveSection(const std::string &name, const TIniSection &section, const std::string &folder,
                      TLiveConfig &live, std::string &error)
{
    // Built in a local so that live is left untouched on any error.
    TLiveConfig c;
    c.Name = name;
    c.Line = section.Line;
    if (name.empty() || name.size() > 100 || name.find_first_of("\"\\") != std::string::npos)
        return Fail(error, section.Line, "a live source needs a name: [live NAME], at most 100 characters, no quotes");
    std::vector<std::string> keys;
    int sources = 0;
    bool haveSign = false, haveTarget = false, haveEvery = false, haveJson = false;
    // The placeholder text gives ParseRenderRequest the text it needs, so size() > 1 means a
    // render key was given. renderLine ends as the last such key's line.
    QJsonObject render{{"text", "x"}};
    int renderLine = 0;
    const std::string where = " in [live " + name + "]";
    for (const TIniEntry &e : section.Entries) {
        const int line = e.Line;
        const std::string key = e.Key.toStdString();
        const std::string value = e.Value.toStdString();
        // Repeating the same key fails here; two different source keys are caught by the sources
        // count.
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            return Fail(error, line, key + "= given twice" + where);
        keys.push_back(key);
        long n = 0;
        if (key == "sign") {
            if (value.empty())
                return Fail(error, line, "sign= is empty");
            c.Sign = value;
            haveSign = true;
        } else if (key == "target") {
            if (!ParseTarget(value, c.Target))
                return Fail(error, line, "target= must be text 1..10 or graphic 1..4, not " + value);
            haveTarget = true;
        } else if (key == "every") {
            if (!ParseNumber(value, kLiveMinEveryS, kLiveMaxEveryS, n))
                return Fail(error, line, "every= must be " + std::to_string(kLiveMinEveryS) + " to " +
                                             std::to_string(kLiveMaxEveryS) + " seconds");
            c.EveryS = static_cast<int>(n);
            haveEvery = true;
        } else if (key == "template") {
            c.Template = e.Value;
            if (!c.Template.contains(QLatin1String("{value}")))
                return Fail(error, line, "template= must hold {value}, where the source's value goes");
        } else if (key == "command") {
            ++sources;
            c.Kind = TLiveSourceKind::Command;
            // Split into words with quoting honoured, but no shell ever runs them.
            c.Command = QProcess::splitCommand(e.Value);
            if (c.Command.isEmpty())
                return Fail(error, line, "command= is empty");
        } else if (key == "file") {
            ++sources;
            c.Kind = TLiveSourceKind::File;
            if (value.empty())
                return Fail(error, line, "file= is empty");
            // A relative path is joined to the folder: folder /etc/lumeno and file temp.txt give
            // /etc/lumeno/temp.txt.
            c.File = value[0] == '/' || folder.empty() ? value : folder + "/" + value;
        } else if (key == "url") {
            ++sources;
            c.Kind = TLiveSourceKind::Url;
            const QUrl url(e.Value, QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() ||
                !url.userInfo().isEmpty())
                return Fail(error, line, "url= must be an http:// or https:// address with a host (no user name)");
            // The address is stored as written; FetchUrl parses it again for each run.
            c.Url = value;
        } else if (key == "json") {
            if (!value.empty() && value[0] != '/')
                return Fail(error, line, "json= must be a JSON Pointer: empty, or starting with /");
            c.Pointer = value;
            haveJson = true;
        } else if (std::find(std::begin(kRenderKeys), std::end(kRenderKeys), key) != std::end(kRenderKeys)) {
            // As the API's render options; numbers and true/false as JSON.
            bool number = false;
            // size=24 becomes the number 24, bold=true a boolean, and align=center a string.
            const double d = e.Value.toDouble(&number);
            if (number)
                render[e.Key] = d;
            else if (value == "true" || value == "false")
                render[e.Key] = value == "true";
            else
                render[e.Key] = e.Value;
            renderLine = line;
        } else {
            return Fail(error, line,
                        "unknown key " + key + where +
                            " (sign, target, every, template, command, file, url, json, font, size, align, bold, "
                            "offset_x, offset_y)");
        }
    }
    // Only the first missing key is named, in the order sign=, target=, every=.
    if (!haveSign || !haveTarget || !haveEvery)
        return Fail(error, section.Line,
                    "[live " + name + "] needs " +
                        std::string(!haveSign ? "sign=" : !haveTarget ? "target=" : "every=") +
                        " (sign=, target=, every= and a source)");
    if (sources != 1)
        return Fail(error, section.Line, "[live " + name + "] needs exactly one source: command=, file= or url=");
    // A url= without json= keeps an empty pointer, which selects the whole answer.
    if (haveJson && c.Kind != TLiveSourceKind::Url)
        return Fail(error, section.Line, "[live " + name + "]: json= goes with url=");
    if (render.size() > 1) {
        if (c.Target.Kind != TItemRef::Graphic)
            return Fail(error, renderLine, "font=, size=, align=, bold= and offsets draw a graphic target only");
        TRenderRequest r;
        TApiError bad;
        if (!ParseRenderRequest(render, "", r, bad))
            return Fail(error, renderLine, bad.Message);
        c.Render = r.Options;
    }
    live = std::move(c);
    return true;
}

QString FillTemplate(const QString &tmpl, const QString &value)
{
    // Every {value} is replaced: "{value} °C" with "21.5" gives "21.5 °C".
    QString out = tmpl;
    return out.replace(QLatin1String("{value}"), value);
}

QString FirstLine(const QByteArray &output)
{
    // Everything after the first newline is dropped and the rest is trimmed, so "21.5\r\nok" gives
    // "21.5". Empty output gives an empty string.
    const int end = output.indexOf('\n');
    return QString::fromUtf8(end < 0 ? output : output.left(end)).trimmed();
}

bool FindJsonPointer(const QJsonValue &document, const std::string &pointer, QJsonValue &out, std::string &error)
{
    if (!pointer.empty() && pointer[0] != '/') {
        error = "the JSON Pointer must start with /";
        return false;
    }
    // An empty pointer leaves at as the whole document. Each token runs to the next '/', with ~1
    // decoded to '/' and ~0 to '~'. Example: "/a~1b/0" on {"a/b":[5]} gives 5.
    QJsonValue at = document;
    size_t pos = 0;
    while (pos < pointer.size()) {
        const size_t next = pointer.find('/', pos + 1);
        std::string token = pointer.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        pos = next == std::string::npos ? pointer.size() : next;
        std::string decoded;
        for (size_t i = 0; i < token.size(); ++i) {
            if (token[i] != '~') {
                decoded += token[i];
            } else if (i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
                decoded += token[++i] == '0' ? '~' : '/';
            } else {
                error = "the JSON Pointer has a ~ that is not ~0 or ~1";
                return false;
            }
        }
        if (at.isObject()) {
            const QJsonObject o = at.toObject();
            const QString k = QString::fromStdString(decoded);
            if (!o.contains(k)) {
                // The error names the pointer up to and including the token that failed.
                error = "nothing at " + pointer.substr(0, pos);
                return false;
            }
            at = o.value(k);
        } else if (at.isArray()) {
            const QJsonArray a = at.toArray();
            long n = 0;
            // An index must be digits only, without a leading zero unless it is "0", and at most 9
            // digits so stol cannot overflow. A "-" or "01" finds nothing.
            const bool digits = !decoded.empty() && decoded.size() <= 9 &&
                                std::all_of(decoded.begin(), decoded.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                                (decoded.size() == 1 || decoded[0] != '0');
            if (!digits || (n = std::stol(decoded)) >= a.size()) {
                error = "nothing at " + pointer.substr(0, pos);
                return false;
            }
            at = a.at(static_cast<int>(n));
        } else {
            error = "nothing at " + pointer.substr(0, pos);
            return false;
        }
    }
    out = at;
    return true;
}

bool JsonValueText(const QJsonValue &value, QString &out, std::string &error)
{
    switch (value.type()) {
    case QJsonValue::String: out = value.toString(); return true;
    case QJsonValue::Bool: out = value.toBool() ? QStringLiteral("true") : QStringLiteral("false"); return true;
    case QJsonValue::Double: {
        // A whole number below 1e15 prints without a decimal point (21.0 gives "21"). Other
        // numbers keep 15 significant digits (21.5 gives "21.5").
        const double d = value.toDouble();
        out = d == std::floor(d) && std::fabs(d) < 1e15 ? QString::number(static_cast<long long>(d))
                                                         : QString::number(d, 'g', 15);
        return true;
    }
    case QJsonValue::Null: error = "the value is null"; return false;
    default: error = "the value is an object or an array, not a single value"; return false;
    }
}

} // namespace lumeno
