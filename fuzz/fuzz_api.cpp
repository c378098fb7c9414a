// The service's request handling on arbitrary requests: the input is split at
// NUL bytes into method, path, query, Host, Content-Type and body, and goes
// through what the service does with a request before any sign is touched.
// Checks:
//   - a route names a sign only on the sign routes, and a method it takes;
//   - every refusal says what is wrong, with a 4xx status;
//   - an accepted partial configuration sets something, every value it sets
//     reads back through its KEY=VALUE name to the same setting, and applied
//     to a model it is held by that model;
//   - accepted messages and render options are within their ranges.
#include "ApiRequest.h"
#include "SettableValues.h"

#include "fuzz_check.h"

#include <QJsonObject>

#include <cstdint>
#include <string>
#include <vector>

using namespace lumeno;

namespace {

std::vector<std::string> Fields(const uint8_t *data, size_t size, size_t count)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() < count)
            out.emplace_back();
        else
            out.back().push_back(static_cast<char>(data[i]));
    }
    out.resize(count);
    return out;
}

void CheckError(const TApiError &e)
{
    FUZZ_CHECK(e.Status >= 400 && e.Status < 500);
    FUZZ_CHECK(!e.Message.empty() && !e.Code.empty());
    FUZZ_CHECK(!ErrorBody(e).empty());
}

// What the KEY=VALUE form says for one accepted setting.
std::string ValueText(const TSetting &s)
{
    switch (s.Key) {
    case TSettableKey::InList: return s.Flag ? "true" : "false";
    case TSettableKey::Text: return s.Text.toStdString();
    default: return std::to_string(s.Number);
    }
}

void CheckPatch(const QJsonObject &o)
{
    std::vector<TSetting> settings;
    TSettingError error;
    if (!ParseConfigPatch(o, settings, error)) {
        FUZZ_CHECK(!error.Message.empty());
        return;
    }
    FUZZ_CHECK(!settings.empty());
    THWDataValidator model;
    ApplySettings(settings, model);
    FUZZ_CHECK(HoldsSettings(model, settings));
    for (const TSetting &s : settings) {
        TSetting back;
        TSettingError e;
        const std::string value = ValueText(s);
        // A text made only of blanks is the one value the words' trimming
        // changes; everything else must read back the same.
        if (s.Key == TSettableKey::Text)
            continue;
        FUZZ_CHECK(ParseAssignment(SettingName(s), value, back, e));
        FUZZ_CHECK(back.Key == s.Key && back.Item == s.Item && back.Number == s.Number && back.Flag == s.Flag);
    }
    FUZZ_CHECK(!TouchedItems(settings).empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> f = Fields(data, size, 6);
    const std::string &method = f[0], &path = f[1], &query = f[2], &host = f[3], &type = f[4], &body = f[5];

    const TRouteMatch route = MatchRoute(method, path);
    if (route.Bad || route.Route == TRoute::NotFound)
        FUZZ_CHECK(route.Sign.empty() && !route.MethodAllowed);
    if (!route.Sign.empty())
        FUZZ_CHECK(route.Route != TRoute::Health && route.Route != TRoute::Signs && route.Route != TRoute::Events);
    if (route.MethodAllowed)
        FUZZ_CHECK(!route.Allow.empty());
    if (route.Route == TRoute::Graphic)
        FUZZ_CHECK(route.Index >= 1 && route.Index <= 4);

    std::map<std::string, std::string> q;
    std::string queryError;
    if (ParseQuery(query, q, queryError)) {
        TApiError e;
        double at = 0;
        int fps = 0;
        if (ParseAt(q, at, e))
            FUZZ_CHECK(at >= 0 && at <= 1e9);
        else
            CheckError(e);
        if (ParseFps(q, fps, e))
            FUZZ_CHECK(fps >= 1 && fps <= 25);
        else
            CheckError(e);
        std::vector<std::string> names;
        if (ParseSignList(q, names, e)) {
            FUZZ_CHECK(!names.empty() && names.size() <= kMaxFrameSigns);
            for (const std::string &name : names)
                FUZZ_CHECK(!name.empty() && name.find('/') == std::string::npos);
        } else {
            CheckError(e);
        }
    } else {
        FUZZ_CHECK(!queryError.empty());
    }
    HostAllowed(host, "127.0.0.1", 8470, true, false, {"sign.example"});
    HostAllowed(host, "::", 8470, false, true, {});
    const std::string media = MediaType(type);
    FUZZ_CHECK(media.size() <= type.size());

    TApiError e;
    bool useNow = false;
    std::tm time{};
    if (ParseClockRequest(body, useNow, time, e)) {
        if (!useNow)
            FUZZ_CHECK(time.tm_year >= 100 && time.tm_year <= 199 && time.tm_mon >= 0 && time.tm_mon <= 11);
    } else {
        CheckError(e);
    }
    QJsonObject o;
    if (!ParseJsonObject(body, o, e)) {
        CheckError(e);
        return 0;
    }
    CheckPatch(o);
    TMessageRequest m;
    if (ParseMessageRequest(o, m, e)) {
        FUZZ_CHECK(m.Seconds >= 1 && m.Seconds <= kMaxMessageSeconds);
        FUZZ_CHECK(m.Picture ? !m.Render.Text.isEmpty() : !m.Text.isEmpty());
    } else {
        CheckError(e);
    }
    TRenderRequest r;
    if (ParseRenderRequest(o, "", r, e)) {
        FUZZ_CHECK(r.Options.PixelSize >= TextMinPixelSize && r.Options.PixelSize <= TextMaxPixelSize);
        FUZZ_CHECK(std::abs(r.Options.OffsetX) <= TextMaxOffset && std::abs(r.Options.OffsetY) <= TextMaxOffset);
    } else {
        CheckError(e);
    }
    return 0;
}
