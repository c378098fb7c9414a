// The service's pure parts: routes, queries, the Host check, request bodies,
// its file, secret files and tokens, and the message journal's encoding.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fstream>
#include <set>

#include "ApiRequest.h"
#include "MessageJournal.h"
#include "Secrets.h"
#include "ServiceConfig.h"
#include "SettableValues.h"
#include "WebPage.h"

using namespace lumeno;

TEST(ApiRoutes, MethodsPathsAndNames)
{
    // Allowed, Sign and Changes are checked only for matched routes. A known path with an
    // unsupported method is still matched, with MethodAllowed false. Changes depends on the
    // method, so POST on health counts as a change even though it is refused.
    struct Case {
        const char *Method, *Path;
        TRoute Route;
        bool Allowed;
        const char *Sign;
        bool Changes;
    } cases[] = {
        {"GET", "/api/v1/health", TRoute::Health, true, "", false},
        {"POST", "/api/v1/health", TRoute::Health, false, "", true},
        {"GET", "/api/v1/signs", TRoute::Signs, true, "", false},
        {"GET", "/api/v1/signs/lobby", TRoute::Sign, true, "lobby", false},
        {"PATCH", "/api/v1/signs/lobby", TRoute::Sign, true, "lobby", true},
        {"DELETE", "/api/v1/signs/lobby", TRoute::Sign, false, "lobby", true},
        {"GET", "/api/v1/signs/main%20hall", TRoute::Sign, true, "main hall", false},
        {"PUT", "/api/v1/signs/a/graphics/4", TRoute::Graphic, true, "a", true},
        {"PUT", "/api/v1/signs/a/graphics/5", TRoute::NotFound, false, "", true},
        {"PUT", "/api/v1/signs/a/graphics/0", TRoute::NotFound, false, "", true},
        {"GET", "/api/v1/signs/a/backup", TRoute::Backup, true, "a", false},
        {"PUT", "/api/v1/signs/a/backup", TRoute::Backup, true, "a", true},
        {"POST", "/api/v1/signs/a/clock", TRoute::Clock, true, "a", true},
        {"GET", "/api/v1/signs/a/preview.png", TRoute::Preview, true, "a", false},
        {"DELETE", "/api/v1/signs/a/message", TRoute::Message, true, "a", true},
        {"GET", "/api/v1/signs/a/frames", TRoute::Frames, true, "a", false},
        {"GET", "/api/v1/events", TRoute::Events, true, "", false},
        {"GET", "/metrics", TRoute::Metrics, true, "", false},
        {"GET", "/api/v1/signs/", TRoute::NotFound, false, "", false},
        {"GET", "/api/v2/signs", TRoute::NotFound, false, "", false},
        {"GET", "/api/v1/signs/a/nothing", TRoute::NotFound, false, "", false},
    };
    for (const Case &c : cases) {
        const TRouteMatch m = MatchRoute(c.Method, c.Path);
        EXPECT_EQ(m.Route, c.Route) << c.Method << " " << c.Path;
        if (c.Route != TRoute::NotFound) {
            EXPECT_EQ(m.MethodAllowed, c.Allowed) << c.Method << " " << c.Path;
            EXPECT_EQ(m.Sign, c.Sign) << c.Path;
            EXPECT_EQ(m.Changes, c.Changes) << c.Method << " " << c.Path;
        }
    }
    // Allow lists the methods a matched route accepts, for use when a method is refused.
    EXPECT_EQ(MatchRoute("GET", "/api/v1/signs/a").Allow, "GET, PATCH");
    // A truncated or invalid escape, an encoded NUL and a path not starting with '/' mark the
    // request Bad rather than NotFound.
    for (const char *bad : {"/api/v1/signs/a%", "/api/v1/signs/a%zz", "/api/v1/signs/a%00b", "relative"})
        EXPECT_TRUE(MatchRoute("GET", bad).Bad) << bad;
}

TEST(ApiRequest, QueryStrings)
{
    std::map<std::string, std::string> q;
    std::string error;
    // '+' decodes to a space and %21 to '!'. A key with no '=' is still recorded, as "flag" shows.
    ASSERT_TRUE(ParseQuery("fresh=1&at=2.5&x=a+b%21&flag", q, error));
    EXPECT_EQ(q["fresh"], "1");
    EXPECT_EQ(q["x"], "a b!");
    EXPECT_EQ(q.count("flag"), 1u);
    // An empty query succeeds and leaves the map empty, even though it held the previous results.
    EXPECT_TRUE(ParseQuery("", q, error));
    EXPECT_TRUE(q.empty());
    // A repeated key and a truncated escape are both refused.
    EXPECT_FALSE(ParseQuery("a=1&a=2", q, error));
    EXPECT_FALSE(ParseQuery("a=%4", q, error));
    double at = 0;
    TApiError e;
    // at must be a plain, finite, non-negative decimal. A sign, an exponent, nan, inf, an empty
    // value and two dots are each refused.
    for (const char *bad : {"-1", "nan", "1e5", "", "inf", "1..2"})
        EXPECT_FALSE(ParseAt({{"at", bad}}, at, e)) << bad;
    ASSERT_TRUE(ParseAt({{"at", "12.25"}}, at, e));
    EXPECT_DOUBLE_EQ(at, 12.25);
    int fps = 0;
    // 26 is above the allowed frame rate and 0 below it. With no fps given the default is 10.
    EXPECT_FALSE(ParseFps({{"fps", "26"}}, fps, e));
    EXPECT_FALSE(ParseFps({{"fps", "0"}}, fps, e));
    ASSERT_TRUE(ParseFps({}, fps, e));
    EXPECT_EQ(fps, 10);

    // One frames stream of several signs: '/' between the names (none has
    // one), each once, in the order given.
    std::vector<std::string> names;
    // Only '/' separates names; commas and spaces stay inside a name. The repeated "hall" is kept
    // once, so "hall/lobby, west/hall" gives two names.
    ASSERT_TRUE(ParseSignList({{"signs", "hall/lobby, west/hall"}}, names, e));
    EXPECT_EQ(names, (std::vector<std::string>{"hall", "lobby, west"}));
    // An empty name anywhere, or no names at all, is refused.
    for (const char *bad : {"", "/", "hall/", "/hall", "hall//lobby"})
        EXPECT_FALSE(ParseSignList({{"signs", bad}}, names, e)) << bad;
    EXPECT_FALSE(ParseSignList({}, names, e));
    // Builds kMaxFrameSigns + 1 names, "s0/s1/...", one more than allowed.
    std::string many;
    for (size_t i = 0; i <= kMaxFrameSigns; ++i)
        many += (i ? "/s" : "s") + std::to_string(i);
    EXPECT_FALSE(ParseSignList({{"signs", many}}, names, e));
    // The error message starts with the parameter's name.
    EXPECT_EQ(e.Message.rfind("signs: ", 0), 0u) << e.Message;
}

TEST(ApiRequest, HostHeaderAgainstRebinding)
{
    // The allow-list of names the service is also reached by, besides its own address.
    const std::vector<std::string> hosts{"sign.example"};
    struct Case {
        const char *Host;
        bool Loopback, Any, Allowed;
    } cases[] = {
        {"127.0.0.1:8470", true, false, true},   {"127.0.0.1", true, false, true},
        {"localhost:8470", true, false, true},   {"LOCALHOST", true, false, true},
        {"127.0.0.1:9999", true, false, false},  {"evil.example:8470", true, false, false},
        {"sign.example:8470", true, false, true}, {"10.0.0.5:8470", true, false, false},
        {"10.0.0.5:8470", false, true, true},     {"localhost:8470", false, true, false},
        {"[::1]:8470", false, true, true},        {"", true, false, false},
        {"127.0.0.1:", true, false, false},       {"[::1:8470", false, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HostAllowed(c.Host, c.Any ? "0.0.0.0" : "127.0.0.1", 8470, c.Loopback, c.Any, hosts), c.Allowed)
            << c.Host;
}

TEST(ApiRequest, Bodies)
{
    TApiError e;
    QJsonObject o;
    EXPECT_FALSE(ParseJsonObject("{\"a\":", o, e));
    // A JSON syntax error reports status 400.
    EXPECT_EQ(e.Status, 400);
    // Valid JSON whose top level is not an object is refused too.
    EXPECT_FALSE(ParseJsonObject("[1]", o, e));

    bool now = false;
    std::tm t{};
    // An empty body asks for the clock to be set to the current time.
    ASSERT_TRUE(ParseClockRequest("", now, t, e));
    EXPECT_TRUE(now);
    // 2024 is a leap year, so February 29 is accepted and lands in the tm fields.
    ASSERT_TRUE(ParseClockRequest("{\"time\": \"2024-02-29 23:59:58\"}", now, t, e));
    EXPECT_FALSE(now);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_sec, 58);
    // Refused: a day that does not exist, a year that is too early, hour 24, trailing text, a
    // non-string time, and an unknown key.
    for (const char *bad : {"{\"time\": \"2023-02-29 00:00:00\"}", "{\"time\": \"1999-01-01 00:00:00\"}",
                            "{\"time\": \"2024-01-01 24:00:00\"}", "{\"time\": \"2024-01-01 00:00:00x\"}",
                            "{\"time\": 5}", "{\"when\": \"x\"}"})
        EXPECT_FALSE(ParseClockRequest(bad, now, t, e)) << bad;

    TMessageRequest m;
    auto json = [](const char *text) { return QJsonDocument::fromJson(text).object(); };
    ASSERT_TRUE(ParseMessageRequest(json(R"({"text": "Fire drill", "seconds": 600})"), m, e));
    EXPECT_FALSE(m.Picture);
    EXPECT_EQ(m.Seconds, 600);
    // The picture object maps size to PixelSize and "center" to taCenter.
    ASSERT_TRUE(ParseMessageRequest(
        json(R"({"picture": {"text": "Hi", "size": 12, "align": "center", "bold": true}, "seconds": 5})"), m, e));
    EXPECT_TRUE(m.Picture);
    EXPECT_EQ(m.Render.Options.PixelSize, 12);
    EXPECT_EQ(m.Render.Options.Align, TTextAlign::taCenter);
    // Each refusal's message must start with the offending field's name. Seconds must be a
    // positive integer. Text is required and non-empty. Text and picture exclude each other. The
    // checks also cover picture's size range, its align words, and unknown keys inside it or at
    // the top level.
    struct Bad {
        const char *Body, *Field;
    } bad[] = {
        {R"({"text": "x"})", "seconds"},
        {R"({"text": "x", "seconds": 0})", "seconds"},
        {R"({"text": "x", "seconds": 1.5})", "seconds"},
        {R"({"seconds": 5})", "text"},
        {R"({"text": "x", "picture": {"text": "y"}, "seconds": 5})", "picture"},
        {R"({"text": "", "seconds": 5})", "text"},
        {R"({"picture": {"text": "y", "size": 65}, "seconds": 5})", "picture.size"},
        {R"({"picture": {"text": "y", "align": "middle"}, "seconds": 5})", "picture.align"},
        {R"({"picture": {"text": "y", "colour": 1}, "seconds": 5})", "picture.colour"},
        {R"({"text": "x", "seconds": 5, "urgent": true})", "urgent"},
    };
    for (const Bad &b : bad) {
        EXPECT_FALSE(ParseMessageRequest(json(b.Body), m, e)) << b.Body;
        EXPECT_EQ(e.Message.rfind(b.Field, 0), 0u) << b.Body << " -> " << e.Message;
    }
}

namespace {

std::string WriteFile(const QTemporaryDir &dir, const char *name, const std::string &text, mode_t mode)
{
    const std::string path = dir.filePath(name).toStdString();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // mode is set.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
}

} // namespace

TEST(ServiceFile, KeysDefaultsAndRefusals)
{
    TServiceConfig c;
    std::string error;
    // A leading UTF-8 byte order mark is accepted.
    ASSERT_TRUE(ParseServiceConfig("\xEF\xBB\xBF[service]\nfleet=signs.ini\nprobe-interval=30\nmessage-slot=text 9\n"
                                   "message-graphic=2\n[http]\nlisten=[::1]:9000\nhosts=a.example, B.example\n",
                                   "/etc/lumeno", c, error))
        << error;
    // A relative fleet path is resolved against the directory passed in.
    EXPECT_EQ(c.Fleet, "/etc/lumeno/signs.ini");
    EXPECT_EQ(c.ProbeIntervalS, 30);
    // Slot names are one-based in the file and zero-based in the config: "text 9" gives 8 and
    // graphic 2 gives 1.
    EXPECT_EQ(c.MessageTextSlot, 8);
    EXPECT_EQ(c.MessageGraphicSlot, 1);
    // A bracketed IPv6 listen address is split into the bare address and the port.
    EXPECT_EQ(c.ListenAddress, "::1");
    EXPECT_EQ(c.ListenPort, 9000);
    EXPECT_TRUE(c.ListensOnLoopback());
    // Host names are split on commas, trimmed and lowercased.
    EXPECT_EQ(c.Hosts, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(c.StateDir, "/var/lib/lumeno");
    struct Bad {
        const char *Text, *Says;
    } bad[] = {
        {"[service]\n", "fleet= is missing"},
        {"fleet=x\n", "line 1"},
        {"[service]\nfleet=x\nfleet=y\n", "line 3"},
        {"[service]\nfleet=x\nspeed=3\n", "line 3: unknown key speed"},
        {"[service]\nfleet=x\n[smtp]\n", "line 3: unknown section"},
        {"[service]\nfleet=x\nprobe-interval=1\n", "line 3"},
        {"[service]\nfleet=x\nmessage-slot=11\n", "line 3"},
        {"[service]\nfleet=x\nstate-dir=relative\n", "line 3"},
        {"[service]\nfleet=x\n[http]\nlisten=localhost:80\n", "line 4"},
        {"[service]\nfleet=x\n[http]\nlisten=127.0.0.1\n", "line 4"},
        {"[service]\nfleet=x\n[http]\nlisten=::1:80\n", "line 4"},
        {"[service\nfleet=x\n", "line 1"},
        {"[service]\nfleet=\xff\n", "UTF-8"},
    };
    for (const Bad &b : bad) {
        EXPECT_FALSE(ParseServiceConfig(b.Text, "/etc", c, error)) << b.Text;
        EXPECT_NE(error.find(b.Says), std::string::npos) << b.Text << " -> " << error;
    }
    // Beyond loopback only with tokens and TLS.
    TServiceConfig open;
    // Listening beyond loopback needs a token file, and a TLS certificate needs its key; only with
    // all three does the check pass.
    open.ListenAddress = "0.0.0.0";
    EXPECT_FALSE(CheckServiceConfig(open, error));
    EXPECT_NE(error.find("token-file"), std::string::npos);
    open.TokenFile = "t";
    open.TlsCert = "c";
    EXPECT_FALSE(CheckServiceConfig(open, error)); // a certificate without its key
    open.TlsKey = "k";
    EXPECT_TRUE(CheckServiceConfig(open, error));
}

TEST(Secrets, PermissionsAndTokens)
{
    QTemporaryDir dir;
    const std::string token = "0123456789abcdef0123456789abcdef";
    // A comment line, a read-write token, and a 40-character token marked read-only with a
    // trailing comment.
    const std::string text = "# site tokens\n" + token + "\n" + std::string(40, 'r') + " read-only  # the wall\n";
    QByteArray content;
    std::string error;
    // Modes 0640 and 0600 are accepted. A world-readable 0644 and a group-writable 0660 are
    // refused, and so is a missing file.
    EXPECT_TRUE(ReadSecretFile(WriteFile(dir, "ok", text, 0640), content, error)) << error;
    EXPECT_TRUE(ReadSecretFile(WriteFile(dir, "owner", text, 0600), content, error)) << error;
    EXPECT_FALSE(ReadSecretFile(WriteFile(dir, "world", text, 0644), content, error));
    EXPECT_NE(error.find("other users can read"), std::string::npos);
    EXPECT_FALSE(ReadSecretFile(WriteFile(dir, "groupw", text, 0660), content, error));
    EXPECT_FALSE(ReadSecretFile(dir.filePath("missing").toStdString(), content, error));
    // A relative name is a systemd credential.
    ::setenv("CREDENTIALS_DIRECTORY", dir.path().toLocal8Bit().constData(), 1);
    EXPECT_TRUE(ReadSecretFile("ok", content, error)) << error;
    ::unsetenv("CREDENTIALS_DIRECTORY");

    TTokenTable tokens;
    ASSERT_TRUE(tokens.Parse(QByteArray::fromStdString(text), error)) << error;
    // A token with no role word is read-write.
    EXPECT_EQ(tokens.RoleOf("Bearer " + token), TTokenRole::ReadWrite);
    EXPECT_EQ(tokens.RoleOf("Bearer " + std::string(40, 'r')), TTokenRole::ReadOnly);
    // The scheme must be exactly "Bearer " with that case, and the token must match whole: one
    // extra or one missing character gives None.
    for (const std::string &bad : std::vector<std::string>{std::string(), "Bearer", "Bearer ", "bearer " + token, "Basic " + token,
                                   "Bearer " + token + "x", "Bearer " + token.substr(1)})
        EXPECT_EQ(tokens.RoleOf(bad), TTokenRole::None) << bad;
    // Refused files: a too-short token, an empty file, only comments, and an unknown role.
    for (const char *badFile : {"short\n", "", "# only a comment\n", "0123456789abcdef0123456789abcdef admin\n"}) {
        EXPECT_FALSE(tokens.Parse(badFile, error)) << badFile;
        // The error must never echo the token's text.
        EXPECT_EQ(error.find("0123456789abcdef"), std::string::npos) << "a token in a message";
    }
}

TEST(MessageJournal, RoundTripAndDamage)
{
    TUrgentMessage m;
    m.Picture = true;
    m.Text = QStringLiteral("Fire drill");
    m.Slot = 3;
    m.StartedMs = 1700000000000;
    m.UntilMs = 1700000600000;
    m.SavedMode = 0;
    // 775-byte items with distinct fill bytes, so a swap of saved and message items would show in
    // the comparison.
    m.SavedItem.assign(775, 0x5A);
    m.MessageMode = 15;
    m.MessageItem.assign(775, 0xA5);
    QTemporaryDir dir;
    TMessageJournal journal(dir.filePath("sign.message.json").toStdString());
    std::string error;
    ASSERT_TRUE(journal.Save(m, error)) << error;
    TUrgentMessage back;
    ASSERT_EQ(journal.Load(back, error), TMessageJournal::TLoad::Loaded) << error;
    EXPECT_EQ(back.SavedItem, m.SavedItem);
    EXPECT_EQ(back.MessageItem, m.MessageItem);
    EXPECT_EQ(back.UntilMs, m.UntilMs);
    // A picture message refers to a graphic item.
    EXPECT_EQ(back.Item().Kind, TItemRef::Graphic);
    ASSERT_TRUE(journal.Clear(error));
    // After Clear there is nothing to load, which is distinct from Unreadable.
    EXPECT_EQ(journal.Load(back, error), TMessageJournal::TLoad::None);

    // A damaged journal is set aside, never taken.
    const QByteArray good = TMessageJournal::Encode(m);
    // The last variant relies on the encoding writing Slot 3 as 4; otherwise the replace changes
    // nothing and the file would load. The resulting 9 is then refused.
    for (const QByteArray &bad : {good.left(good.size() / 2), QByteArray("{}"), QByteArray("\x00\x01", 2),
                                  QByteArray(good).replace("\"slot\": 4", "\"slot\": 9")}) {
        // Each write recreates the journal, because the previous Load moved the damaged file
        // aside.
        std::ofstream(journal.Path(), std::ios::binary).write(bad.constData(), bad.size());
        EXPECT_EQ(journal.Load(back, error), TMessageJournal::TLoad::Unreadable);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(journal.Path() + ".bad")));
        // The damaged file is renamed to ".bad", so the next start does not read it again.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(journal.Path())));
    }
}

TEST(WebPage, FilesTheServiceServesAndNothingElse)
{
    // Refused paths include parent steps, hidden files, empty segments, a trailing slash, a
    // missing or unknown extension, an encoded slash, and anything outside /static apart from the
    // index.
    struct Case {
        const char *Path;
        const char *Resource; // "" when refused
        const char *Type;
    } cases[] = {
        {"/", ":/web/index.html", "text/html; charset=utf-8"},
        {"/index.html", ":/web/index.html", "text/html; charset=utf-8"},
        {"/static/app.js", ":/web/static/app.js", "text/javascript; charset=utf-8"},
        {"/static/app.css", ":/web/static/app.css", "text/css; charset=utf-8"},
        {"/static/i18n/de.json", ":/web/static/i18n/de.json", "application/json"},
        {"/static/../tokens", "", ""},
        {"/static/.hidden.js", "", ""},
        {"/static/i18n/../../x.js", "", ""},
        {"/static//app.js", "", ""},
        {"/static/app.js/", "", ""},
        {"/static/app", "", ""},
        {"/static/app.exe", "", ""},
        {"/static/a%2fb.js", "", ""},
        {"/etc/passwd", "", ""},
    };
    for (const Case &c : cases) {
        std::string resource, type;
        const bool ok = WebResourceOf(c.Path, resource, type);
        // A non-empty Resource marks a path that must be served.
        EXPECT_EQ(ok, c.Resource[0] != 0) << c.Path;
        if (ok) {
            EXPECT_EQ(resource, c.Resource) << c.Path;
            EXPECT_EQ(type, c.Type) << c.Path;
        }
    }
    EXPECT_NE(std::string(kWebContentSecurityPolicy).find("script-src 'self';"), std::string::npos);
}

TEST(WebPage, TheGermanCatalogueHoldsEveryTextOfThePage)
{
    QFile script(LUMENO_SOURCE_DIR "/src/daemon/web/static/app.js");
    QFile catalogue(LUMENO_SOURCE_DIR "/translations/lumeno_web_de.json");
    ASSERT_TRUE(script.open(QIODevice::ReadOnly) && catalogue.open(QIODevice::ReadOnly));
    const QJsonObject german = QJsonDocument::fromJson(catalogue.readAll()).object();
    ASSERT_FALSE(german.isEmpty());
    std::set<QString> used;
    const QString code = QString::fromUtf8(script.readAll());
    // Captures the single-quoted first argument of each tr('...') call, allowing escaped
    // characters inside it; escaped quotes are then unescaped. Double-quoted or computed arguments
    // are not seen.
    const QRegularExpression call(QStringLiteral("\\btr\\('((?:[^'\\\\]|\\\\.)*)'"));
    for (auto it = call.globalMatch(code); it.hasNext();)
        used.insert(it.next().captured(1).replace("\\'", "'"));
    // The tables' names come from the service (GET /api/v1/vocabulary).
    for (const QJsonValue &table : VocabularyJson())
        for (const QJsonValue &row : table.toArray())
            used.insert(row.toObject().value("name").toString());
    // More than 50 texts shows the pattern and the vocabulary really found the page's strings.
    ASSERT_GT(used.size(), 50u);
    // Every text the page uses needs a non-empty German entry.
    for (const QString &text : used)
        EXPECT_TRUE(german.contains(text) && !german.value(text).toString().isEmpty()) << text.toStdString();
    // The reverse check: every catalogue entry must still be used.
    for (auto it = german.begin(); it != german.end(); ++it)
        EXPECT_TRUE(used.count(it.key())) << "not used by the page: " << it.key().toStdString();
}
