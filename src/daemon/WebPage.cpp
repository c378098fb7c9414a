/*
 * Maps a request path to a Qt resource compiled into the program, plus its media type, and builds
 * the HTTP answer for it. WebResourceOf accepts "/" or "/index.html" as the page, or "/static/"
 * followed by slash-separated parts that NamePart checks one by one, and takes the type from
 * TypeOf. WebPageResponse opens that resource and falls back to a JSON 404 when either the lookup
 * or the open fails. Both kinds of answer get the same security headers.
 */
#include "WebPage.h"

#include <QFile>
#include <QString>

#include "ApiRequest.h"

namespace lumeno {

const char *const kWebContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; connect-src 'self'; "
    "frame-ancestors 'none'";

namespace {

// Refuses a part that is empty, longer than 100 characters, starts with '.' (so "." and ".." never
// pass), or holds any character other than ASCII letters, digits, '.', '-' or '_'.
bool NamePart(const std::string &part)
{
    if (part.empty() || part.size() > 100 || part[0] == '.')
        return false;
    for (char c : part)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            return false;
    return true;
}

// Uses the text after the last dot, so "app.min.js" gives "js" and text/javascript. A name with no
// dot, or an extension not listed, gives an empty string, which WebResourceOf treats as a refusal.
std::string TypeOf(const std::string &name)
{
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (ext == "html")
        return "text/html; charset=utf-8";
    if (ext == "js")
        return "text/javascript; charset=utf-8";
    if (ext == "css")
        return "text/css; charset=utf-8";
    if (ext == "json")
        return "application/json";
    if (ext == "svg")
        return "image/svg+xml";
    if (ext == "png")
        return "image/png";
    return {};
}

} // namespace

bool WebResourceOf(const std::string &path, std::string &resource, std::string &contentType)
{
    if (path == "/" || path == "/index.html") {
        resource = ":/web/index.html";
        contentType = TypeOf(resource);
        return true;
    }
    const std::string prefix = "/static/";
    if (path.rfind(prefix, 0) != 0)
        return false;
    std::string rest = path.substr(prefix.size());
    size_t start = 0;
    // An empty part is refused, so a doubled slash ("css//a.css") or a trailing slash ("css/")
    // fails here.
    while (true) {
        const size_t slash = rest.find('/', start);
        if (!NamePart(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    contentType = TypeOf(rest);
    if (contentType.empty())
        return false;
    resource = ":/web/static/" + rest;
    return true;
}

THttpResponse WebPageResponse(const std::string &path)
{
    THttpResponse r;
    std::string resource, type;
    QFile file;
    if (WebResourceOf(path, resource, type)) {
        file.setFileName(QString::fromStdString(resource));
        if (file.open(QIODevice::ReadOnly)) {
            r.ContentType = type;
            r.Body = file.readAll().toStdString();
        }
    }
    // An empty type covers both a refused path and a resource that would not open.
    if (r.ContentType.empty()) {
        r.Status = 404;
        r.ContentType = "application/json";
        r.Body = ErrorBody(MakeApiError(404, "not_found", "no such path"));
    }
    // These headers go on the 404 answer as well.
    r.Headers.emplace_back("Content-Security-Policy", kWebContentSecurityPolicy);
    r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.Headers.emplace_back("Referrer-Policy", "no-referrer");
    r.Headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

} // namespace lumeno
