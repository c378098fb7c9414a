/*
 * Turns the raw parts of an HTTP request into checked values without touching a sign, a file or
 * the network. MatchRoute splits the path on '/' and percent-decodes each segment before comparing
 * it, and ParseQuery decodes query pairs through the same PercentDecode. HostAllowed checks the
 * Host header against the listening address and the allowed names. The JSON parsers take a body or
 * object and fill a request struct. Each parser returns false on bad input and fills a TApiError,
 * mostly status 400 with code "bad_value" and a message naming the field, which ErrorBody then
 * turns into the response body.
 */
#include "ApiRequest.h"

#include <algorithm>

#include <cctype>
#include <cmath>
#include <cstdio>

#include <arpa/inet.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "LED_Commands.h"
#include "SignValues.h"
#include "TextCodec.h"

namespace lumeno {

// Steps is left empty here.
TApiError MakeApiError(int status, const std::string &code, const std::string &message)
{
    TApiError e;
    e.Status = status;
    e.Code = code;
    e.Message = message;
    return e;
}

// Compact JSON plus a newline; "steps" is always present, as an empty array when there are none,
// e.g. {"error":{"code":"bad_json","message":"...","steps":[]}}.
std::string ErrorBody(const TApiError &error)
{
    QJsonArray steps;
    for (const std::string &s : error.Steps)
        steps.append(QString::fromStdString(s));
    QJsonObject e;
    e["code"] = QString::fromStdString(error.Code);
    e["message"] = QString::fromStdString(error.Message);
    e["steps"] = steps;
    return QJsonDocument(QJsonObject{{"error", e}}).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// Each %XY becomes one byte, e.g. "a%2Fb" gives "a/b". It fails on a cut-off escape ("%4" at the
// end, since i+2 reaches the size), a non-hex digit, %00 or a literal NUL.
bool PercentDecode(const std::string &text, std::string &out, bool plusIsSpace)
{
    // Cleared first, so after a failure `out` holds only the part decoded before the bad escape.
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            auto digit = [](char h) { return std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10); };
            const int v = digit(text[i + 1]) * 16 + digit(text[i + 2]);
            // Rejecting %00 keeps NUL bytes out of decoded keys, values and path segments.
            if (v == 0)
                return false;
            out.push_back(static_cast<char>(v));
            // Skips the two hex digits; the loop's ++i then moves past the escape.
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else if (c == '\0') {
            return false;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

// Pairs split on '&' and each pair on its first '='. Key and value are decoded with '+' as space,
// and a pair without '=' gets an empty value. "a=1&b=x%20y" gives {a:"1", b:"x y"}. Empty pairs
// from "&&" or a trailing '&' are skipped, and an empty query gives an empty map and true.
bool ParseQuery(const std::string &query, std::map<std::string, std::string> &out, std::string &error)
{
    out.clear();
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        // Advanced before the empty-pair check so that `continue` moves on to the next pair.
        start = end + 1;
        if (pair.empty()) {
            if (end == query.size())
                break;
            continue;
        }
        const size_t eq = pair.find('=');
        std::string key, value;
        if (!PercentDecode(pair.substr(0, eq), key, true) ||
            !PercentDecode(eq == std::string::npos ? std::string() : pair.substr(eq + 1), value, true)) {
            error = "the query string has a broken escape";
            return false;
        }
        // Duplicates are judged after decoding, so "a=1&%61=2" is refused.
        if (out.count(key)) {
            // The key is cut to 40 characters to keep the message short.
            error = "the query names " + key.substr(0, 40) + " twice";
            return false;
        }
        out[key] = value;
        if (end == query.size())
            break;
    }
    return true;
}

namespace {

// Each segment is decoded on its own after splitting, so an encoded %2F stays inside its segment.
// "/" gives one empty segment and "/api/v1/" gives {"api","v1",""}.
bool SplitPath(const std::string &path, std::vector<std::string> &parts)
{
    parts.clear();
    if (path.empty() || path[0] != '/')
        return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part;
        if (!PercentDecode(path.substr(start, end - start), part))
            return false;
        parts.push_back(part);
        if (end == path.size())
            break;
        start = end + 1;
    }
    return true;
}

// Builds the Allow text and sets MethodAllowed when the method is listed. Changes is true for
// every method but GET and HEAD, even for one the route refuses.
void Allow(TRouteMatch &m, const std::string &method, std::initializer_list<const char *> methods)
{
    std::string allow;
    for (const char *x : methods) {
        if (!allow.empty())
            allow += ", ";
        allow += x;
        if (method == x)
            m.MethodAllowed = true;
    }
    // HEAD is answered as GET without a body by the server library.
    if (method == "HEAD" && allow.rfind("GET", 0) == 0)
        m.MethodAllowed = true;
    m.Allow = allow;
    m.Changes = method != "GET" && method != "HEAD";
}

} // namespace

// Unmatched paths give NotFound with an empty Sign; Bad is set only when a segment cannot be
// decoded. A known route with a refused method keeps its Route and Allow with MethodAllowed false.
// "/api/v1/signs/front%20door/graphics/3" gives Graphic, Sign "front door", Index 3.
TRouteMatch MatchRoute(const std::string &method, const std::string &path)
{
    TRouteMatch m;
    std::vector<std::string> p;
    if (!SplitPath(path, p)) {
        m.Bad = true;
        return m;
    }
    // "/" splits into a single empty segment.
    if (p.size() == 1 && p[0].empty()) {
        m.Route = TRoute::Root;
        Allow(m, method, {"GET"});
        return m;
    }
    // At least one segment must follow "static", so "/static" alone is NotFound.
    if (p.size() >= 2 && p[0] == "static") {
        m.Route = TRoute::Static;
        Allow(m, method, {"GET"});
        return m;
    }
    if (p.size() == 1 && p[0] == "metrics") {
        m.Route = TRoute::Metrics;
        Allow(m, method, {"GET"});
        return m;
    }
    if (p.size() < 3 || p[0] != "api" || p[1] != "v1")
        return m;
    if (p.size() == 3) {
        if (p[2] == "health")
            m.Route = TRoute::Health;
        else if (p[2] == "session")
            m.Route = TRoute::Session;
        else if (p[2] == "signs")
            m.Route = TRoute::Signs;
        else if (p[2] == "events")
            m.Route = TRoute::Events;
        else if (p[2] == "schedule")
            m.Route = TRoute::Schedule;
        else if (p[2] == "vocabulary")
            m.Route = TRoute::Vocabulary;
        else if (p[2] == "frames")
            m.Route = TRoute::AllFrames;
        else
            return m;
        Allow(m, method, {"GET"});
        return m;
    }
    // An empty name is refused, as in "/api/v1/signs//backup" or "/api/v1/signs/".
    if (p[2] != "signs" || p[3].empty())
        return m;
    m.Sign = p[3];
    if (p.size() == 4) {
        m.Route = TRoute::Sign;
        Allow(m, method, {"GET", "PATCH"});
        return m;
    }
    if (p.size() == 5) {
        const std::string &what = p[4];
        if (what == "backup") {
            m.Route = TRoute::Backup;
            Allow(m, method, {"GET", "PUT"});
        } else if (what == "clock") {
            m.Route = TRoute::Clock;
            Allow(m, method, {"POST"});
        } else if (what == "preview.png") {
            m.Route = TRoute::Preview;
            Allow(m, method, {"GET"});
        } else if (what == "message") {
            m.Route = TRoute::Message;
            Allow(m, method, {"POST", "DELETE"});
        } else if (what == "frames") {
            m.Route = TRoute::Frames;
            Allow(m, method, {"GET"});
        } else {
            // Cleared so that a NotFound match never carries a sign name.
            m.Sign.clear();
        }
        return m;
    }
    // Only a single digit 1..4 counts: "graphics/5" and "graphics/03" are NotFound.
    if (p.size() == 6 && p[4] == "graphics" && p[5].size() == 1 && p[5][0] >= '1' && p[5][0] <= '4') {
        m.Route = TRoute::Graphic;
        m.Index = p[5][0] - '0';
        Allow(m, method, {"GET", "PUT"});
        return m;
    }
    m.Sign.clear();
    return m;
}

// "[::1]:8080" gives name "::1" and port text "8080". An unbracketed name with more than one
// colon, i.e. a bare IPv6 address, is refused.
bool HostAllowed(const std::string &host, const std::string &address, uint16_t port, bool loopback, bool any,
                 const std::vector<std::string> &hosts)
{
    if (host.empty() || host.size() > 255)
        return false;
    std::string name, number;
    if (host[0] == '[') {
        const size_t close = host.find(']');
        // "[::1" without ']' is refused.
        if (close == std::string::npos)
            return false;
        name = host.substr(1, close - 1);
        if (close + 1 < host.size()) {
            // After ']' only ":port" may follow.
            if (host[close + 1] != ':')
                return false;
            number = host.substr(close + 2);
        }
    } else {
        const size_t colon = host.find(':');
        name = host.substr(0, colon);
        if (colon != std::string::npos)
            number = host.substr(colon + 1);
        if (name.find(':') != std::string::npos)
            return false;
    }
    // A header ending in ':' with no digits still goes through ParseNumber instead of being
    // skipped.
    if (!number.empty() || host.back() == ':') {
        long n = 0;
        if (!ParseNumber(number, 1, 65535, n) || n != port)
            return false;
    }
    // Only the header's name is lowered; entries of `hosts` and `address` are compared as given.
    for (char &c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    unsigned char buf[16];
    // 16 bytes holds an IPv6 address. A numeric name is compared to `address` as text, so two
    // spellings of one address do not match.
    const bool numeric = inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
    if (numeric)
        return any || name == address;
    if (loopback && name == "localhost")
        return true;
    for (const std::string &h : hosts)
        if (h == name)
            return true;
    return false;
}

// "Application/JSON ; charset=utf-8" gives "application/json".
std::string MediaType(const std::string &contentType)
{
    std::string t = contentType.substr(0, contentType.find(';'));
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.pop_back();
    size_t b = 0;
    while (b < t.size() && std::isspace(static_cast<unsigned char>(t[b])))
        ++b;
    t = t.substr(b);
    for (char &c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// The error names Qt's parse message and byte offset. Valid JSON that is not an object, such as
// "[1]", is refused as well.
bool ParseJsonObject(const std::string &body, QJsonObject &out, TApiError &error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = MakeApiError(400, "bad_json",
                             "the body is not JSON: " + pe.errorString().toStdString() + " at offset " +
                                 std::to_string(pe.offset));
        return false;
    }
    if (!doc.isObject()) {
        error = MakeApiError(400, "bad_json", "the body must be a JSON object");
        return false;
    }
    out = doc.object();
    return true;
}

namespace {

// Always returns false so that callers can return it directly; the message reads "field: message".
bool BadField(TApiError &error, const std::string &field, const std::string &message)
{
    error = MakeApiError(400, "bad_value", field + ": " + message);
    return false;
}

// The first key outside `keys` fails. The prefix names nested fields, e.g. "picture.color".
bool OnlyKeys(const QJsonObject &o, std::initializer_list<const char *> keys, const std::string &prefix,
              TApiError &error)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool known = false;
        for (const char *k : keys)
            known = known || it.key() == QLatin1String(k);
        if (!known)
            return BadField(error, prefix + it.key().toStdString(), "unknown field");
    }
    return true;
}

// Only JSON numbers that are whole and inside [min, max] pass: 3.0 is taken, 3.5 and "3" are not.
// The range check comes before the cast to long.
bool WholeNumber(const QJsonValue &v, long min, long max, long &out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < min || d > max)
        return false;
    out = static_cast<long>(d);
    return true;
}

} // namespace

// A blank body and {} both leave useNow true. A "time" that is null or not a string fails.
bool ParseClockRequest(const std::string &body, bool &useNow, std::tm &time, TApiError &error)
{
    useNow = true;
    bool blank = true;
    for (char c : body)
        blank = blank && std::isspace(static_cast<unsigned char>(c));
    if (blank)
        return true;
    QJsonObject o;
    if (!ParseJsonObject(body, o, error) || !OnlyKeys(o, {"time"}, "", error))
        return false;
    if (!o.contains("time"))
        return true;
    const QJsonValue v = o.value("time");
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    const std::string text = v.toString().toStdString();
    // sscanf returns 6 only when nothing follows the seconds, since a trailing character makes it
    // 7. The 19-character check refuses one-digit fields that sscanf would accept.
    if (!v.isString() ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6 ||
        text.size() != 19 || y < 2000 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 59 || h < 0 || mi < 0 || s < 0)
        return BadField(error, "time", "expected \"YYYY-MM-DD HH:MM:SS\" with a year 2000..2099");
    // February is given 29 days, and the leap test below cuts it to 28. In 2000..2099 the only
    // century year, 2000, is divisible by 400 and so leap.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > days[mo - 1] || (mo == 2 && d == 29 && !leap))
        return BadField(error, "time", "no such day");
    // Zeroed, so tm_wday, tm_yday and tm_isdst stay 0; they are not computed here.
    time = std::tm{};
    time.tm_year = y - 1900;
    time.tm_mon = mo - 1;
    time.tm_mday = d;
    time.tm_hour = h;
    time.tm_min = mi;
    time.tm_sec = s;
    useNow = false;
    return true;
}

// `out` is reset first, so options that are absent keep the defaults of TTextRenderOptions. Error
// fields get the prefix, e.g. "picture.size".
bool ParseRenderRequest(const QJsonObject &o, const std::string &field, TRenderRequest &out, TApiError &error)
{
    const std::string p = field.empty() ? std::string() : field + ".";
    if (!OnlyKeys(o, {"text", "font", "size", "align", "bold", "offset_x", "offset_y"}, p, error))
        return false;
    out = TRenderRequest();
    const QJsonValue text = o.value("text");
    if (!text.isString() || text.toString().isEmpty())
        return BadField(error, p + "text", "expected a non-empty string");
    // The length is counted in QString units, where a character outside the BMP counts two.
    if (text.toString().size() > 4096)
        return BadField(error, p + "text", "longer than 4096 characters");
    out.Text = text.toString();
    if (o.contains("font")) {
        const QJsonValue f = o.value("font");
        // The family is stored trimmed and must be non-blank and at most 200 units.
        if (!f.isString() || f.toString().trimmed().isEmpty() || f.toString().size() > 200)
            return BadField(error, p + "font", "expected a font family name");
        out.Options.Family = f.toString().trimmed();
    }
    long n = 0;
    if (o.contains("size")) {
        if (!WholeNumber(o.value("size"), TextMinPixelSize, TextMaxPixelSize, n))
            return BadField(error, p + "size", "expected a pixel size, 4..64");
        out.Options.PixelSize = static_cast<int>(n);
    }
    if (o.contains("align")) {
        // A value that is not a string becomes an empty QString and fails the same way.
        const QString a = o.value("align").toString();
        if (a == "left")
            out.Options.Align = TTextAlign::taLeft;
        else if (a == "center")
            out.Options.Align = TTextAlign::taCenter;
        else if (a == "right")
            out.Options.Align = TTextAlign::taRight;
        else
            return BadField(error, p + "align", "expected \"left\", \"center\" or \"right\"");
    }
    if (o.contains("bold")) {
        if (!o.value("bold").isBool())
            return BadField(error, p + "bold", "expected true or false");
        out.Options.Bold = o.value("bold").toBool();
    }
    for (const char *k : {"offset_x", "offset_y"}) {
        if (!o.contains(k))
            continue;
        if (!WholeNumber(o.value(k), -TextMaxOffset, TextMaxOffset, n))
            return BadField(error, p + k, "expected a whole number of pixels, -384..384");
        (std::string(k) == "offset_x" ? out.Options.OffsetX : out.Options.OffsetY) = static_cast<int>(n);
    }
    return true;
}

// Characters the sign cannot show are checked before the length, so a text with both faults
// reports the characters.
bool MessageTextFits(const QString &text, std::string &why)
{
    const std::vector<char32_t> bad = UnsupportedCharacters(text);
    if (!bad.empty()) {
        why = "the sign cannot show " + CharacterListText(bad).toStdString();
        return false;
    }
    if (static_cast<size_t>(text.size()) > LED_MAX_TEXT_LEN) {
        why = "longer than a text item holds (" + std::to_string(LED_MAX_TEXT_LEN) + " characters)";
        return false;
    }
    return true;
}

// "seconds" is checked first and required. Exactly one of "text" and "picture" must be given: both
// names "picture" in the error and neither names "text". A text message is not passed through
// MessageTextFits here.
bool ParseMessageRequest(const QJsonObject &o, TMessageRequest &out, TApiError &error)
{
    if (!OnlyKeys(o, {"text", "picture", "seconds"}, "", error))
        return false;
    out = TMessageRequest();
    long n = 0;
    if (!WholeNumber(o.value("seconds"), 1, kMaxMessageSeconds, n))
        return BadField(error, "seconds", "expected a whole number of seconds, 1.." + std::to_string(kMaxMessageSeconds));
    out.Seconds = static_cast<int>(n);
    const bool text = o.contains("text"), picture = o.contains("picture");
    if (text == picture)
        return BadField(error, text ? "picture" : "text", "give either \"text\" or \"picture\"");
    if (text) {
        const QJsonValue t = o.value("text");
        if (!t.isString() || t.toString().isEmpty())
            return BadField(error, "text", "expected a non-empty string");
        out.Text = t.toString();
        return true;
    }
    if (!o.value("picture").isObject())
        return BadField(error, "picture", "expected an object with the text's render options");
    // Set before the render options are parsed, so after a failure `out` is partly filled.
    out.Picture = true;
    return ParseRenderRequest(o.value("picture").toObject(), "picture", out.Render, error);
}

// The default is 10 when "fps" is absent; "fps=0" and "fps=30" fail.
bool ParseFps(const std::map<std::string, std::string> &query, int &fps, TApiError &error)
{
    fps = 10;
    const auto it = query.find("fps");
    if (it == query.end())
        return true;
    long n = 0;
    if (!ParseNumber(it->second, 1, 25, n))
        return BadField(error, "fps", "expected 1..25 frames per second");
    fps = static_cast<int>(n);
    return true;
}

// "a/b/a" gives {"a","b"}. Repeats are dropped and do not count toward the limit. "a//b" or a
// trailing '/' is an empty name and fails.
bool ParseSignList(const std::map<std::string, std::string> &query, std::vector<std::string> &names, TApiError &error)
{
    names.clear();
    const auto it = query.find("signs");
    if (it == query.end() || it->second.empty())
        return BadField(error, "signs", "expected sign names with '/' between them");
    size_t from = 0;
    for (;;) {
        const size_t slash = it->second.find('/', from);
        const std::string name = it->second.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (name.empty())
            return BadField(error, "signs", "an empty sign name");
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            // The limit is checked only when a new name would be added, so the 65th distinct name
            // fails.
            if (names.size() == kMaxFrameSigns)
                return BadField(error, "signs", "at most " + std::to_string(kMaxFrameSigns) + " signs in one stream");
            names.push_back(name);
        }
        if (slash == std::string::npos)
            return true;
        from = slash + 1;
    }
}

bool ParseAt(const std::map<std::string, std::string> &query, double &at, TApiError &error)
{
    at = 0;
    const auto it = query.find("at");
    if (it == query.end())
        return true;
    const std::string &t = it->second;
    // Only digits and '.' pass, which keeps out a sign, an exponent and "inf" that strtod would
    // take: "1.5" passes, "1e3" fails, and "." fails because strtod stops at the '.'.
    bool ok = !t.empty() && t.size() < 32;
    for (char c : t)
        ok = ok && (std::isdigit(static_cast<unsigned char>(c)) || c == '.');
    if (ok) {
        char *end = nullptr;
        at = std::strtod(t.c_str(), &end);
        ok = end && *end == '\0' && std::isfinite(at) && at >= 0 && at <= 1e9;
    }
    if (!ok)
        return BadField(error, "at", "expected seconds, 0 or more");
    return true;
}

// Exact match only: "TRUE", "on" and an absent name are all false.
bool QueryFlag(const std::map<std::string, std::string> &query, const std::string &name)
{
    const auto it = query.find(name);
    return it != query.end() && (it->second == "1" || it->second == "true" || it->second == "yes");
}

} // namespace lumeno
