#pragma once
// The service's request handling that is ours, as pure functions: which
// route a method and path name, the query string, the Host check, and the
// JSON bodies turned into values. Nothing here touches a sign, a file or the
// network, so all of it is fuzzed (fuzz/fuzz_api.cpp). Any thread.

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "TextRenderer.h"

namespace lumeno {

// An answer that is not a success: the HTTP status, a machine-readable code,
// one line for people and the failed steps.
struct TApiError {
    int Status = 400;
    std::string Code;
    std::string Message;
    std::vector<std::string> Steps;
};
TApiError MakeApiError(int status, const std::string &code, const std::string &message);
// {"error": {"code", "message", "steps"}}
std::string ErrorBody(const TApiError &error);

enum class TRoute {
    NotFound,
    Root,      // "/"
    Static,    // "/static/..."
    Health,    // GET /api/v1/health
    Session,   // GET /api/v1/session
    Signs,     // GET /api/v1/signs
    Sign,      // GET, PATCH /api/v1/signs/NAME
    Graphic,   // GET (a PNG), PUT /api/v1/signs/NAME/graphics/N
    Backup,    // GET, PUT /api/v1/signs/NAME/backup
    Clock,     // POST /api/v1/signs/NAME/clock
    Preview,   // GET /api/v1/signs/NAME/preview.png
    Message,   // POST, DELETE /api/v1/signs/NAME/message
    Frames,    // GET /api/v1/signs/NAME/frames
    AllFrames, // GET /api/v1/frames?signs=NAME/NAME/...
    Events,    // GET /api/v1/events
    Schedule,  // GET /api/v1/schedule
    Vocabulary, // GET /api/v1/vocabulary
    Metrics,   // GET /metrics
};

struct TRouteMatch {
    TRoute Route = TRoute::NotFound;
    std::string Sign; // percent-decoded
    int Index = 0;    // graphics: 1..4
    bool MethodAllowed = false;
    std::string Allow; // the methods the route takes ("GET, PATCH")
    bool Changes = false; // the method changes something (needs a read-write token)
    bool Bad = false;     // the path could not be decoded
};
TRouteMatch MatchRoute(const std::string &method, const std::string &path);

// Percent-decoding; false for a broken escape or a NUL.
bool PercentDecode(const std::string &text, std::string &out, bool plusIsSpace = false);
// "a=1&b=x%20y" into a map; false with `error` for a broken escape or a key given twice.
bool ParseQuery(const std::string &query, std::map<std::string, std::string> &out, std::string &error);

// Whether a Host header may reach the service listening at `address`:`port`
// (DNS rebinding): the listening address itself, any numeric address when it
// listens on every address, "localhost" on loopback, or a name of `hosts`.
// The port, when the header names one, must be the listening port.
bool HostAllowed(const std::string &host, const std::string &address, uint16_t port, bool loopback, bool any,
                 const std::vector<std::string> &hosts);

// The media type of a Content-Type header, lower case, without parameters.
std::string MediaType(const std::string &contentType);

// A JSON object body; 400 naming the parse error otherwise.
bool ParseJsonObject(const std::string &body, QJsonObject &out, TApiError &error);

// POST .../clock: an empty body or {} sets the service's own time; {"time":
// "YYYY-MM-DD HH:MM:SS"} (years 2000..2099) sets that time.
bool ParseClockRequest(const std::string &body, bool &useNow, std::tm &time, TApiError &error);

// The options of a text drawn into a picture: {"text", "font", "size",
// "align", "bold", "offset_x", "offset_y"}; `field` prefixes error fields.
struct TRenderRequest {
    QString Text;
    TTextRenderOptions Options;
};
bool ParseRenderRequest(const QJsonObject &object, const std::string &field, TRenderRequest &out, TApiError &error);

// POST .../message: {"text", "seconds"} or {"picture": {render options}, "seconds"}.
struct TMessageRequest {
    bool Picture = false;
    QString Text;          // a text message
    TRenderRequest Render; // a picture message
    int Seconds = 0;
};
constexpr int kMaxMessageSeconds = 7 * 24 * 3600;
bool ParseMessageRequest(const QJsonObject &object, TMessageRequest &out, TApiError &error);
// Whether a message's text fits a text item: characters the sign can show,
// at most a record's length. `why` says what does not ("the sign cannot
// show ..."), for the API's 422 and the schedules' refusal alike.
bool MessageTextFits(const QString &text, std::string &why);

// GET .../frames?fps=N (1..25, default 10) and .../preview.png?at=T (seconds, >= 0).
bool ParseFps(const std::map<std::string, std::string> &query, int &fps, TApiError &error);
// GET /api/v1/frames?signs=A/B/C: the signs of one stream, '/' between them
// (a sign name has none), each once, in the order given, at most
// kMaxFrameSigns.
constexpr size_t kMaxFrameSigns = 64;
bool ParseSignList(const std::map<std::string, std::string> &query, std::vector<std::string> &names, TApiError &error);
bool ParseAt(const std::map<std::string, std::string> &query, double &at, TApiError &error);
// A flag of the query ("fresh=1", "confirm=1"): "1", "true", "yes".
bool QueryFlag(const std::map<std::string, std::string> &query, const std::string &name);

} // namespace lumeno
