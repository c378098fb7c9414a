// lumenod on an MQTT broker: the real program in front of virtual signs, the
// real mosquitto broker (started here on free loopback ports, one listener
// plain and one with TLS, with a CA and certificates made here with openssl
// and a password file), and a libmosquitto client of the test's own that
// watches every topic. What a sign holds is read from its state file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mosquitto.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "LumenodFixture.h"

using namespace lumeno::testsupport;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// The state-file and frame-log readers every lumenod test shares.
using lumeno::daemontest::Eventually;
using lumeno::daemontest::Json;
using lumeno::daemontest::Records;
using lumeno::daemontest::Writes;

// The one broker login. mosquitto_passwd writes it into the broker's password file, the watcher
// logs in with it, and lumenod reads it from Dir/mqtt.pw.
const std::string kUser = "signs";
const std::string kPassword = "broker-test-password-1";

// Binds a socket to loopback port 0 so the kernel picks an unused port, then reads that port back
// with getsockname. The socket is closed before returning so mosquitto can bind the port itself.
// If bind or getsockname fails, the result is 0.
uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// True only when a TCP connect to the loopback port succeeds. Start uses it to poll until both
// listeners accept connections.
bool Accepts(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Each search resumes one character after the last match, so overlapping matches count. For
// example, Count("aaa", "aa") finds matches at 0 and 1 and returns 2. The tests use it to check
// that a log line appears exactly once.
size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Lower-case hex with two digits per byte, high nibble first. For example, "A" (0x41) becomes
// "41". The tests search state-file records for texts in this form.
std::string Hex(const std::string &text)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The broker: mosquitto with a plain and a TLS listener, a login, its CA
// and a second CA that signed nothing it serves.
class TBroker {
public:
    // Everything is made inside `dir`: two self-signed P-256 CAs ("ca" and "rogue"), a localhost
    // server key and certificate signed by "ca", a password file, and mosquitto.conf. A false
    // return (after ADD_FAILURE) lets SetUp's ASSERT stop the test before anything else starts.
    bool Setup(const fs::path &dir)
    {
        Dir = dir;
        fs::create_directories(dir);
        // Runs openssl in `dir` with a 30 s limit, so every relative file name below lands there.
        // A non-zero exit is recorded as a test failure and also returned as false.
        auto openssl = [&](const std::vector<std::string> &args) {
            const TToolResult r = RunTool("/usr/bin/openssl", args, dir, 30000);
            if (r.Code != 0)
                ADD_FAILURE() << "openssl failed: " << r.Err;
            return r.Code == 0;
        };
        // The key options shared by every request. -nodes leaves each private key unencrypted, so
        // mosquitto and lumenod can load it without a passphrase.
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // A CA is a self-signed certificate from "req -x509", valid for two days, with the given
        // name as its CN and file stem.
        auto ca = [&](const std::string &name) {
            std::vector<std::string> a = {"req", "-x509"};
            a.insert(a.end(), ec.begin(), ec.end());
            a.insert(a.end(), {"-keyout", name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=" + name});
            return openssl(a);
        };
        // Extension file for signing the server certificate. The TLS clients connect to
        // "localhost", so the certificate needs that DNS name in subjectAltName.
        WriteText(dir / "san.cnf", "subjectAltName=DNS:localhost\n");
        std::vector<std::string> csr = {"req"};
        csr.insert(csr.end(), ec.begin(), ec.end());
        csr.insert(csr.end(), {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"});
        // Order matters here. Both CAs come first because the final x509 step signs server.csr
        // with ca.crt and ca.key. "rogue" signs nothing, so a client that trusts only rogue.crt
        // must fail verification. The || chain stops at the first failing step.
        if (!ca("ca") || !ca("rogue") || !openssl(csr) ||
            !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                      "-out", "server.crt", "-days", "2", "-extfile", "san.cnf"}))
            return false;
        // mosquitto_passwd -b only updates an existing file, so an empty one is created first.
        WriteText(dir / "passwords", "");
        const TToolResult pw = RunTool("/usr/bin/mosquitto_passwd", {"-b", "passwords", kUser, kPassword}, dir, 30000);
        if (pw.Code != 0) {
            ADD_FAILURE() << "mosquitto_passwd failed: " << pw.Err;
            return false;
        }
        // Two separate ports: Port is the plain listener and TlsPort is the TLS one. Either can be
        // 0 if FreePort failed.
        Port = FreePort();
        TlsPort = FreePort();
        // per_listener_settings false makes allow_anonymous and password_file global, so both
        // listeners demand the login. Only the second listener gets cafile, certfile and keyfile,
        // which makes it the TLS one. persistence false means a restarted broker holds no retained
        // messages. When the test runs as root, "user root" keeps mosquitto from switching to
        // another user that might not read these files.
        WriteText(dir / "mosquitto.conf",
                  "per_listener_settings false\nallow_anonymous false\npassword_file " + (dir / "passwords").string() +
                      "\npersistence false\nlog_dest stderr\nlog_timestamp false\n" +
                      (::geteuid() == 0 ? "user root\n" : "") + "listener " + std::to_string(Port) +
                      " 127.0.0.1\nlistener " + std::to_string(TlsPort) + " 127.0.0.1\ncafile " +
                      (dir / "ca.crt").string() + "\ncertfile " + (dir / "server.crt").string() + "\nkeyfile " +
                      (dir / "server.key").string() + "\n");
        return true;
    }

    // Starts mosquitto on the generated config, appending its stderr to mosquitto.log so the log
    // survives restarts. The ready line is the TLS listener's, which is declared second. After
    // that, both ports are polled for up to 10 s.
    bool Start()
    {
        TSignOptions o;
        o.Binary = "/usr/sbin/mosquitto";
        o.Args = {"-c", (Dir / "mosquitto.conf").string()};
        o.StderrPath = (Dir / "mosquitto.log").string();
        o.AppendStderr = true;
        o.ReadyLogPrefix = "Opening ipv4 listen socket on port " + std::to_string(TlsPort);
        if (!Process.Start(o)) {
            ADD_FAILURE() << "mosquitto did not start:\n" << ReadText(Dir / "mosquitto.log");
            return false;
        }
        return Eventually([&] { return Accepts(Port) && Accepts(TlsPort); }, 10000);
    }
    // Stop can be called again from TearDown after a test has already restarted the broker.
    void Stop() { Process.Stop(); }

    fs::path Dir;
    uint16_t Port = 0, TlsPort = 0;
    TSignProcess Process;
};

// The test's own client: subscribed to everything, it keeps each topic's
// last payload (retained ones included) and every message in order.
class TWatcher {
public:
    // Closing here joins libmosquitto's network thread before the mutex and maps it touches are
    // destroyed.
    ~TWatcher() { Close(); }

    // Reconnects from scratch. The previous client is closed and all recorded messages and the
    // subscribed flag are cleared, so after a reopen only retained messages and new publishes are
    // seen. The callbacks run on libmosquitto's loop thread, which is why every field they touch
    // is guarded by FMutex. Open returns true once the broker has acknowledged the subscription.
    bool Open(uint16_t port)
    {
        Close();
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FSubscribed = false;
            FLast.clear();
            FAll.clear();
        }
        mosquitto_lib_init();
        // A null client id with a clean session lets libmosquitto generate an id. `this` becomes
        // the userdata that the callbacks cast back to TWatcher.
        FMosq = mosquitto_new(nullptr, true, this);
        mosquitto_username_pw_set(FMosq, kUser.c_str(), kPassword.c_str());
        // The subscription is made in the connect callback, so it only follows a successful login.
        // "#" at QoS 1 matches every topic except those starting with '$'.
        mosquitto_connect_callback_set(FMosq, [](mosquitto *m, void *, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "#", 1);
        });
        mosquitto_subscribe_callback_set(FMosq, [](mosquitto *, void *self, int, int, const int *) {
            auto *w = static_cast<TWatcher *>(self);
            std::lock_guard<std::mutex> lock(w->FMutex);
            w->FSubscribed = true;
        });
        // The payload is copied by its length, so empty payloads are kept as empty strings. An
        // empty retained message is how a topic is cleared.
        mosquitto_message_callback_set(FMosq, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *w = static_cast<TWatcher *>(self);
            std::lock_guard<std::mutex> lock(w->FMutex);
            const std::string payload(static_cast<const char *>(m->payload), static_cast<size_t>(m->payloadlen));
            w->FLast[m->topic] = payload;
            w->FAll.emplace_back(m->topic, payload);
        });
        // The connect is blocking with a 30 s keepalive. The loop thread starts only after it
        // succeeds and then drives all callbacks.
        if (mosquitto_connect(FMosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(FMosq) != MOSQ_ERR_SUCCESS)
            return false;
        return Eventually([&] {
            std::lock_guard<std::mutex> lock(FMutex);
            return FSubscribed;
        });
    }
    // Disconnect first so the loop thread, stopped without force, can finish. It is then joined
    // before the client is destroyed. Recorded messages stay readable until the next Open.
    void Close()
    {
        if (!FMosq)
            return;
        mosquitto_disconnect(FMosq);
        mosquitto_loop_stop(FMosq, false);
        mosquitto_destroy(FMosq);
        FMosq = nullptr;
    }
    // QoS 1. Publishing an empty payload with retain set clears that topic's retained message on
    // the broker. The return code is not checked.
    void Publish(const std::string &topic, const std::string &payload, bool retain = false)
    {
        mosquitto_publish(FMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
    }
    // nullopt means nothing was ever received on the topic. An empty string means the last message
    // was empty, as with a cleared retained topic.
    std::optional<std::string> Last(const std::string &topic)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto it = FLast.find(topic);
        if (it == FLast.end())
            return std::nullopt;
        return it->second;
    }
    // Waits for a non-empty payload on `topic` that `test` accepts.
    bool Wait(const std::string &topic, const std::function<bool(const std::string &)> &test, int timeoutMs = 20000)
    {
        return Eventually(
            [&] {
                // Empty payloads count as absent here, so a topic that has just been cleared never
                // satisfies a Wait.
                const auto p = Last(topic);
                return p && !p->empty() && test(*p);
            },
            timeoutMs);
    }
    bool Has(const std::string &topic, int timeoutMs = 20000)
    {
        // Any non-empty payload satisfies it.
        return Wait(topic, [](const std::string &) { return true; }, timeoutMs);
    }
    // The topics under `prefix` that hold something now (the commands the
    // test sent itself aside).
    std::set<std::string> Topics(const std::string &prefix)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        std::set<std::string> out;
        for (const auto &t : FLast) {
            // Command topics are recognised only by a "/set" suffix. That also covers deeper ones
            // such as ".../message/seconds/set" and ".../clock/set".
            const bool command = t.first.size() > 4 && t.first.compare(t.first.size() - 4, 4, "/set") == 0;
            // rfind(prefix, 0) == 0 is a starts-with test. Topics whose last payload was empty,
            // meaning cleared, are left out.
            if (t.first.rfind(prefix, 0) == 0 && !t.second.empty() && !command)
                out.insert(t.first);
        }
        return out;
    }
    // The length of the ordered message list. Take it before publishing, then pass it to Since to
    // see only what arrived afterwards.
    size_t Seen()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FAll.size();
    }
    // The messages on `topic` after the first `from`.
    std::vector<std::string> Since(size_t from, const std::string &topic)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        std::vector<std::string> out;
        for (size_t i = from; i < FAll.size(); ++i)
            if (FAll[i].first == topic)
                out.push_back(FAll[i].second);
        return out;
    }

private:
    // Owned by this watcher; it is null whenever no connection is open.
    mosquitto *FMosq = nullptr;
    std::mutex FMutex;
    bool FSubscribed = false;
    // The last payload per topic, including retained ones delivered on subscribe.
    std::map<std::string, std::string> FLast;
    // Every message in arrival order, as a (topic, payload) pair.
    std::vector<std::pair<std::string, std::string>> FAll;
};

// A virtual sign process. State is the file where it records its memory, and Log is its frame log.
struct TSign {
    TSignProcess Process;
    fs::path State, Log;
};

// A running lumenod. Port is its HTTP port, which is only known after startup.
struct TService {
    fs::path Dir;
    TSignProcess Process;
    uint16_t Port = 0;
    std::string LogText() const { return ReadText(Dir / "lumenod.log"); }
};

class LumenodMqtt : public ::testing::Test {
protected:
    // Dir is unique per process and test name. Leftovers from an earlier run are removed first.
    // The password files get owner-only permissions because lumenod refuses a password file that
    // others can read, as the last test checks.
    void SetUp() override
    {
        Dir = fs::temp_directory_path() / ("lumenod-mqtt-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir / "run");
        ASSERT_TRUE(Broker.Setup(Dir / "broker"));
        WriteText(Dir / "mqtt.pw", kPassword + "\n");
        fs::permissions(Dir / "mqtt.pw", fs::perms::owner_read | fs::perms::owner_write);
        WriteText(Dir / "wrong.pw", "not-the-password\n");
        fs::permissions(Dir / "wrong.pw", fs::perms::owner_read | fs::perms::owner_write);
    }
    // Order matters here. The watcher goes first, then the services are killed, then the signs and
    // the broker are stopped. The directory is kept when the test failed, so its logs can be
    // inspected.
    void TearDown() override
    {
        Watcher.Close();
        for (auto &s : Services)
            s.second->Process.Kill();
        for (auto &s : Signs)
            s.second->Process.Stop();
        Broker.Stop();
        if (!HasFailure())
            fs::remove_all(Dir);
    }

    // Starts a sample sign with its own state file, frame log and stderr file, all named after
    // `key` and run from Dir/run. The sign is stored under `key`, replacing any earlier entry with
    // that key. The returned reference stays valid while that entry remains in the map.
    TSign &AddSign(const std::string &key)
    {
        auto s = std::make_unique<TSign>();
        s->State = Dir / (key + ".state");
        s->Log = Dir / (key + ".frames");
        EXPECT_TRUE(s->Process.Start(LUMENO_SIGN_BIN,
                                     {"--sample", "--state", s->State.string(), "--frame-log", s->Log.string()},
                                     (Dir / "run").string(), (Dir / (key + ".err")).string()));
        return *(Signs[key] = std::move(s));
    }

    // The plain listener with the login, under node id `node`.
    std::string Plain(const std::string &node, const std::string &passwordFile = "mqtt.pw") const
    {
        // The lines of an [mqtt] section for the plain listener. `passwordFile` is relative to
        // Dir.
        return "broker=mqtt://127.0.0.1:" + std::to_string(Broker.Port) + "\nusername=" + kUser +
               "\npassword-file=" + (Dir / passwordFile).string() + "\nnode-id=" + node + "\n";
    }
    // The TLS listener, checked against `ca`.
    std::string Tls(const std::string &node, const std::string &ca = "ca.crt") const
    {
        // The host is "localhost" so it matches the server certificate's subjectAltName. `ca` is
        // relative to the broker directory, and "rogue.crt" gives a CA that signed nothing the
        // broker serves.
        return "broker=mqtts://localhost:" + std::to_string(Broker.TlsPort) + "\nca=" + (Broker.Dir / ca).string() +
               "\nusername=" + kUser + "\npassword-file=" + (Dir / "mqtt.pw").string() + "\nnode-id=" + node + "\n";
    }

    // Writes a service's files under Dir/ID: its fleet (name -> sign key) and [mqtt].
    void WriteService(const std::string &id, const std::map<std::string, std::string> &fleet, const std::string &mqtt)
    {
        // std::map iterates in name order, so signs.ini lists the signs sorted. Signs.at throws
        // for a sign key that AddSign never started. Each sign's port= is what its process reports
        // from Path().
        const fs::path d = Dir / id;
        fs::create_directories(d);
        std::string signs;
        for (const auto &f : fleet)
            signs += "[" + f.first + "]\nport=" + Signs.at(f.second)->Process.Path() + "\ntimeout=1000\n";
        WriteText(d / "signs.ini", signs);
        // state-dir and the fleet file live under the service's own directory. HTTP listens on
        // port 0, so the daemon picks its own port. [mqtt] comes last so the appended lines belong
        // to it.
        WriteText(d / "lumenod.ini", "[service]\nfleet=signs.ini\nstate-dir=" + (d / "state").string() +
                                         "\nprobe-interval=5\n[http]\nlisten=127.0.0.1:0\n[mqtt]\n" + mqtt);
    }

    TService *StartService(const std::string &id)
    {
        // Starting the same id again reuses its TService, so pointers handed out earlier stay
        // valid across a restart.
        auto &s = Services[id];
        if (!s)
            s = std::make_unique<TService>();
        s->Dir = Dir / id;
        TSignOptions o;
        o.Binary = LUMENOD_BIN;
        o.Args = {"--config", (s->Dir / "lumenod.ini").string()};
        o.StderrPath = (s->Dir / "lumenod.log").string();
        o.AppendStderr = true;
        o.ReadyLogPrefix = "lumenod: listening on http://127.0.0.1:";
        o.ReadyTimeoutMs = 15000;
        if (!s->Process.Start(o)) {
            ADD_FAILURE() << "lumenod " << id << " did not start:\n" << s->LogText();
            return nullptr;
        }
        s->Port = static_cast<uint16_t>(std::atoi(s->Process.Path().c_str()));
        return s.get();
    }

    // Runs lumenod on Dir/ID expecting a refusal; its exit code and log.
    int RefusedStart(const std::string &id, std::string &log)
    {
        // Runs synchronously with a 15 s limit. The caller gets the exit code and stderr.
        const TToolResult r = RunTool(LUMENOD_BIN, {"--config", (Dir / id / "lumenod.ini").string()}, Dir, 15000);
        log = r.Err;
        return r.Code;
    }

    QJsonObject Entry(const TService &s, const std::string &name)
    {
        // Parses the sign's entry from lumenod's HTTP API.
        return Json(HttpGet(s.Port, "/api/v1/signs/" + name).Body);
    }
    bool WaitRead(const TService &s, const std::string &name)
    {
        // A sign counts as read once its entry carries a "config" object.
        return Eventually([&] { return Entry(s, name).value("config").isObject(); });
    }

    // The sign's state as the broker carries it.
    QJsonObject State(const std::string &node, const std::string &sign)
    {
        // A topic not yet seen yields Json("").
        return Json(Watcher.Last("lumeno/" + node + "/" + sign + "/state").value_or(""));
    }
    bool WaitState(const std::string &node, const std::string &sign, const std::function<bool(const QJsonObject &)> &test,
                   int timeoutMs = 20000)
    {
        return Watcher.Wait(
            "lumeno/" + node + "/" + sign + "/state", [&](const std::string &p) { return test(Json(p)); }, timeoutMs);
    }
    // Publishes a command and waits for the answer on the error topic.
    QJsonObject Refusal(const std::string &node, const std::string &sign, const std::string &leaf,
                        const std::string &payload)
    {
        const std::string errors = "lumeno/" + node + "/" + sign + "/error";
        // The mark is taken before publishing, so older errors on the topic are ignored. If no
        // answer comes within 10 s, an empty object is returned, and the caller's checks then
        // fail.
        const size_t from = Watcher.Seen();
        Watcher.Publish("lumeno/" + node + "/" + sign + "/" + leaf, payload);
        std::vector<std::string> got;
        Eventually([&] { return !(got = Watcher.Since(from, errors)).empty(); }, 10000);
        return got.empty() ? QJsonObject() : Json(got.front());
    }

    fs::path Dir;
    TBroker Broker;
    TWatcher Watcher;
    std::map<std::string, std::unique_ptr<TSign>> Signs;
    std::map<std::string, std::unique_ptr<TService>> Services;
};

// Home Assistant's discovery prefix. Config topics take the form prefix/component/object id/entity
// key/config.
const std::string kDiscovery = "homeassistant/";

} // namespace

TEST_F(LumenodMqtt, OneSignIsAnnouncedFieldByFieldOverTlsWithALogin)
{
    // The watcher only connects after lumenod has read the sign. Anything it sees was therefore
    // either retained by the broker or published after it connected.
    ASSERT_TRUE(Broker.Start());
    AddSign("lobby");
    WriteService("svc", {{"Lobby", "lobby"}}, Tls("site1"));
    TService *s = StartService("svc");
    ASSERT_TRUE(s);
    ASSERT_TRUE(WaitRead(*s, "Lobby"));
    ASSERT_TRUE(Watcher.Open(Broker.Port));

    // The device id is "lumeno_" plus node id plus sign slug. The fleet name "Lobby" becomes the
    // slug "lobby" in both ids and topics.
    const std::string id = "lumeno_site1_lobby";
    const std::string sign = "lumeno/site1/lobby/";
    // Waits up to 10 s for an entity's config topic, then parses its last payload.
    auto config = [&](const std::string &component, const std::string &key) {
        const std::string topic = kDiscovery + component + "/" + id + "/" + key + "/config";
        EXPECT_TRUE(Watcher.Has(topic, 10000)) << topic;
        return Json(Watcher.Last(topic).value_or(""));
    };
    EXPECT_TRUE(Watcher.Wait("lumeno/site1/status", [](const std::string &p) { return p == "online"; }));
    // Firmware is known once the sign has been read.
    ASSERT_TRUE(Watcher.Wait(kDiscovery + "text/" + id + "/text1/config", [](const std::string &p) {
        return Json(p).value("device").toObject().contains("sw_version");
    }));

    const QJsonObject text1 = config("text", "text1");
    const QJsonObject device = text1.value("device").toObject();
    EXPECT_EQ(device.value("identifiers").toArray(), QJsonArray{id.c_str()});
    EXPECT_EQ(device.value("name").toString(), "Lobby");
    EXPECT_EQ(device.value("manufacturer").toString(), "Lumeno");
    EXPECT_EQ(device.value("model").toString(), "LED message sign");
    EXPECT_EQ(device.value("sw_version").toString(), "LUMENO-VS 1.0");
    EXPECT_EQ(device.value("via_device").toString(), "lumeno_site1");
    // Most entities are available only when both the node status and the sign's own availability
    // say so.
    const QJsonArray both{QJsonObject{{"topic", "lumeno/site1/status"}},
                          QJsonObject{{"topic", (sign + "availability").c_str()}}};

    // Every entity: its component, its id, and the availability it follows.
    const std::vector<std::pair<std::string, std::string>> entities = [] {
        std::vector<std::pair<std::string, std::string>> e;
        for (int i = 1; i <= 10; ++i) {
            e.emplace_back("text", "text" + std::to_string(i));
            e.emplace_back("switch", "text" + std::to_string(i) + "_in_list");
        }
        for (int i = 1; i <= 4; ++i)
            e.emplace_back("switch", "graphic" + std::to_string(i) + "_in_list");
        for (const char *k : {"mode", "default_speed", "default_brightness"})
            e.emplace_back("select", k);
        e.insert(e.end(), {{"button", "set_clock"}, {"button", "read_now"}, {"binary_sensor", "online"},
                           {"sensor", "state"}, {"sensor", "last_read"}, {"text", "message"},
                           {"number", "message_seconds"}, {"image", "preview"}});
        return e;
    }();
    std::set<std::string> expected;
    for (const auto &e : entities) {
        const std::string topic = kDiscovery + e.first + "/" + id + "/" + e.second + "/config";
        expected.insert(topic);
        const QJsonObject o = config(e.first, e.second);
        EXPECT_EQ(o.value("unique_id").toString().toStdString(), id + "_" + e.second);
        EXPECT_FALSE(o.value("name").toString().isEmpty()) << e.second;
        EXPECT_EQ(o.value("device").toObject().value("identifiers"), device.value("identifiers")) << e.second;
        // The online binary sensor reports the sign's availability itself, so it follows only the
        // node status and has no availability_mode.
        if (e.second == "online") {
            EXPECT_EQ(o.value("availability").toArray(), QJsonArray{both[0]});
            EXPECT_FALSE(o.contains("availability_mode"));
        } else {
            EXPECT_EQ(o.value("availability").toArray(), both) << e.second;
            EXPECT_EQ(o.value("availability_mode").toString(), "all") << e.second;
        }
    }
    // Nothing else is retained under the prefix: exactly the 35 sign entities plus the node
    // sensor.
    EXPECT_EQ(Watcher.Topics(kDiscovery), [&] {
        auto all = expected;
        all.insert(kDiscovery + "sensor/lumeno_site1/signs_online/config");
        return all;
    }());

    // Field by field.
    EXPECT_EQ(text1.value("command_topic").toString().toStdString(), sign + "set");
    EXPECT_EQ(text1.value("state_topic").toString().toStdString(), sign + "state");
    // A text holds at most 250 characters. The template for text1 sends index 1, so indexes are
    // 1-based.
    EXPECT_EQ(text1.value("max").toInt(), 250);
    EXPECT_NE(text1.value("command_template").toString().indexOf("\"index\": 1"), -1);
    const QJsonObject mode = config("select", "mode");
    // 16 modes: the first is "Consecutive List" and the last is "Graphic 4". Speeds offer 5
    // options, and brightness option 5 (0-based) is "100%".
    EXPECT_EQ(mode.value("options").toArray().size(), 16);
    EXPECT_EQ(mode.value("options").toArray()[0].toString(), "Consecutive List");
    EXPECT_EQ(mode.value("options").toArray()[15].toString(), "Graphic 4");
    EXPECT_EQ(config("select", "default_speed").value("options").toArray().size(), 5);
    EXPECT_EQ(config("select", "default_brightness").value("options").toArray()[5].toString(), "100%");
    const QJsonObject inList = config("switch", "graphic2_in_list");
    // The parsed objects are compared, so key order and spacing in the payloads do not matter.
    EXPECT_EQ(Json(inList.value("payload_on").toString().toStdString()),
              Json(R"({"graphics": [{"index": 2, "in_list": true}]})"));
    EXPECT_EQ(Json(inList.value("payload_off").toString().toStdString()),
              Json(R"({"graphics": [{"index": 2, "in_list": false}]})"));
    EXPECT_EQ(config("button", "set_clock").value("command_topic").toString().toStdString(), sign + "clock/set");
    EXPECT_EQ(config("button", "read_now").value("command_topic").toString().toStdString(), sign + "read/set");
    const QJsonObject online = config("binary_sensor", "online");
    EXPECT_EQ(online.value("device_class").toString(), "connectivity");
    EXPECT_EQ(online.value("state_topic").toString().toStdString(), sign + "availability");
    EXPECT_EQ(online.value("payload_on").toString(), "online");
    EXPECT_EQ(online.value("payload_off").toString(), "offline");
    EXPECT_EQ(config("sensor", "last_read").value("device_class").toString(), "timestamp");
    EXPECT_EQ(config("text", "message").value("command_topic").toString().toStdString(), sign + "message/set");
    const QJsonObject seconds = config("number", "message_seconds");
    EXPECT_EQ(seconds.value("command_topic").toString().toStdString(), sign + "message/seconds/set");
    EXPECT_EQ(seconds.value("min").toInt(), 1);
    const QJsonObject preview = config("image", "preview");
    EXPECT_EQ(preview.value("image_topic").toString().toStdString(), sign + "preview");
    EXPECT_EQ(preview.value("content_type").toString(), "image/png");
    // The node has its own device, named in via_device by each sign device.
    const QJsonObject nodeSensor = Json(Watcher.Last(kDiscovery + "sensor/lumeno_site1/signs_online/config").value_or(""));
    EXPECT_EQ(nodeSensor.value("device").toObject().value("identifiers").toArray(), QJsonArray{"lumeno_site1"});

    // The topics the entities read.
    EXPECT_EQ(Watcher.Last(sign + "availability").value_or(""), "online");
    EXPECT_EQ(Watcher.Last("lumeno/site1/signs_online").value_or(""), "1");
    // The published state equals the HTTP API's body for the same sign byte for byte.
    EXPECT_TRUE(Watcher.Wait(sign + "state", [&](const std::string &p) {
        return p == HttpGet(s->Port, "/api/v1/signs/Lobby").Body;
    }));
    // The preview starts with the PNG signature.
    EXPECT_EQ(Watcher.Last(sign + "preview").value_or("").substr(0, 4), "\x89PNG");

    // Home Assistant back online: everything is announced again.
    const std::string text1Topic = kDiscovery + "text/" + id + "/text1/config";
    // An empty retained publish clears text1's config on the broker. Absent counts as "x" below,
    // so only a real empty payload passes.
    Watcher.Publish(text1Topic, "", true);
    ASSERT_TRUE(Eventually([&] { return Watcher.Last(text1Topic).value_or("x").empty(); }));
    // A non-retained "online" on Home Assistant's status topic must make lumenod publish its
    // discovery configs again.
    Watcher.Publish("homeassistant/status", "online");
    EXPECT_TRUE(Watcher.Has(text1Topic, 5000));
}

TEST_F(LumenodMqtt, CommandsGoThroughTheApisParsersToTheSign)
{
    ASSERT_TRUE(Broker.Start());
    TSign &lobby = AddSign("lobby");
    WriteService("svc", {{"lobby", "lobby"}}, Plain("site1"));
    TService *s = StartService("svc");
    ASSERT_TRUE(s);
    ASSERT_TRUE(WaitRead(*s, "lobby"));
    ASSERT_TRUE(Watcher.Open(Broker.Port));
    // The state topic carries the sign's config, so reads below come from the broker rather than
    // the HTTP API.
    ASSERT_TRUE(WaitState("site1", "lobby", [](const QJsonObject &o) { return o.value("config").isObject(); }));
    const std::string sign = "lumeno/site1/lobby/";
    // `i` is the 1-based text index, so i - 1 picks the array element.
    auto text = [](const QJsonObject &o, int i) {
        return o.value("config").toObject().value("texts").toArray()[i - 1].toObject();
    };

    // A text set through its entity's command topic, as Home Assistant's
    // template makes it.
    Watcher.Publish(sign + "set", R"({"texts": [{"index": 3, "text": "Doorbell"}]})");
    ASSERT_TRUE(WaitState("site1", "lobby", [&](const QJsonObject &o) { return text(o, 3).value("text") == "Doorbell"; }));
    // State records are numbered from 0, so text index 3 lands in record "text 2".
    EXPECT_NE(Records(lobby.State)["text 2"].find(Hex("Doorbell")), std::string::npos);
    // A switch, a select.
    Watcher.Publish(sign + "set", R"({"texts": [{"index": 1, "in_list": false}]})");
    EXPECT_TRUE(WaitState("site1", "lobby", [&](const QJsonObject &o) { return text(o, 1).value("in_list") == false; }));
    Watcher.Publish(sign + "set", R"({"mode": "Text 3"})");
    EXPECT_TRUE(WaitState("site1", "lobby", [](const QJsonObject &o) {
        return o.value("config").toObject().value("mode").toInt() == 4;
    }));
    // Mode "Text 3" is stored as number 4, seen as the second byte ("04") of the settings record
    // in hex.
    EXPECT_EQ(Records(lobby.State)["settings"].substr(2, 2), "04");

    // Bad payloads: answered on the error topic, nothing written.
    const auto before = Records(lobby.State);
    const size_t writes = Writes(lobby.Log).size();
    struct Bad {
        const char *Leaf;
        std::string Payload;
        const char *Code;
    } bad[] = {
        {"set", R"({"texts": 5})", "bad_value"},
        {"set", "{\"texts\": [{\"index\": 2, \"text\": \"Snow \\u2603\"}]}", "refused"}, // the sign cannot show it
        {"set", "{not json", "bad_json"},
        {"message/set", R"({"text": "x"})", "bad_value"}, // no seconds
        {"message/set", "Caf\xC3\xA9 \xE2\x98\x83", "refused"},
        {"message/seconds/set", "0", "bad_value"},
        {"clock/set", R"({"time": "2027-02-30 10:00:00"})", "bad_value"},
        {"set", std::string(70000, ' '), "too_large"},
    };
    // Each refusal names its error code, gives a non-empty message, and echoes the topic it
    // answers.
    for (const Bad &b : bad) {
        const QJsonObject answer = Refusal("site1", "lobby", b.Leaf, b.Payload);
        EXPECT_EQ(answer.value("error").toObject().value("code").toString().toStdString(), b.Code) << b.Leaf;
        EXPECT_EQ(answer.value("topic").toString().toStdString(), sign + b.Leaf);
        EXPECT_FALSE(answer.value("error").toObject().value("message").toString().isEmpty());
    }
    // An unknown sign slug is answered on that slug's own error topic.
    EXPECT_EQ(Refusal("site1", "nosuch", "set", R"({"mode": 1})").value("error").toObject().value("code"), "not_found");
    EXPECT_EQ(Records(lobby.State), before);
    EXPECT_EQ(Writes(lobby.Log).size(), writes);
    // The parse error also reaches the daemon log, together with the topic.
    EXPECT_NE(s->LogText().find("MQTT " + sign + "set: texts: expected"), std::string::npos) << s->LogText();

    // A message comes and goes: a plain text for the number entity's seconds.
    Watcher.Publish(sign + "message/seconds/set", "2");
    EXPECT_TRUE(Watcher.Wait(sign + "message/seconds", [](const std::string &p) { return p == "2"; }));
    Watcher.Publish(sign + "message/set", "Doorbell at the back");
    ASSERT_TRUE(WaitState("site1", "lobby", [](const QJsonObject &o) {
        return o.value("message").toObject().value("text") == "Doorbell at the back";
    }));
    // A message occupies record "text 9". Once its 2 s are over, the sign's memory returns to the
    // snapshot.
    EXPECT_NE(Records(lobby.State)["text 9"], before.at("text 9"));
    ASSERT_TRUE(WaitState("site1", "lobby", [](const QJsonObject &o) { return o.value("message").isNull(); }, 15000));
    EXPECT_EQ(Records(lobby.State), before);
    // JSON with its own seconds, ended early by an empty payload.
    Watcher.Publish(sign + "message/set", R"({"text": "Fire drill", "seconds": 600})");
    ASSERT_TRUE(WaitState("site1", "lobby", [](const QJsonObject &o) {
        return o.value("message").toObject().value("text") == "Fire drill";
    }));
    // An empty payload ends the 600 s message at once, and the records are restored the same way.
    Watcher.Publish(sign + "message/set", "");
    ASSERT_TRUE(WaitState("site1", "lobby", [](const QJsonObject &o) { return o.value("message").isNull(); }));
    EXPECT_EQ(Records(lobby.State), before);

    // The buttons: the clock, a read.
    const std::string lastRead = State("site1", "lobby").value("last_read").toString().toStdString();
    // The sleep makes a fresh read fall in a later second than the last one, so last_read has to
    // change.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const size_t from = Watcher.Seen();
    Watcher.Publish(sign + "clock/set", "{}");
    // The read button's payload is not examined. "PRESS" is what a Home Assistant button sends by
    // default.
    Watcher.Publish(sign + "read/set", "PRESS");
    EXPECT_TRUE(WaitState("site1", "lobby", [&](const QJsonObject &o) {
        return o.value("last_read").toString().toStdString() != lastRead;
    }));
    EXPECT_TRUE(Watcher.Since(from, sign + "error").empty());
}

TEST_F(LumenodMqtt, TheBrokerAwayAtStartOrGoneForAWhileLosesNothing)
{
    TSign &lobby = AddSign("lobby");
    WriteService("svc", {{"lobby", "lobby"}}, Plain("site1"));
    // The broker is not started yet. The sign and the HTTP API must still work, and the
    // unreachable broker is logged once.
    TService *s = StartService("svc"); // no broker yet
    ASSERT_TRUE(s);
    ASSERT_TRUE(WaitRead(*s, "lobby"));
    EXPECT_EQ(HttpGet(s->Port, "/api/v1/health").Status, 200);
    ASSERT_TRUE(Eventually([&] { return s->LogText().find("cannot be reached") != std::string::npos; }));

    ASSERT_TRUE(Broker.Start());
    ASSERT_TRUE(Watcher.Open(Broker.Port));
    const std::string id = "homeassistant/text/lumeno_site1_lobby/text1/config";
    ASSERT_TRUE(Watcher.Has(id, 15000)) << s->LogText();
    // One log line, however many connection attempts were made before the broker came up.
    EXPECT_EQ(Count(s->LogText(), "cannot be reached"), 1u) << s->LogText();

    // Stopped for 3 s, started again: announced again within 5 s, and the
    // service kept its signs meanwhile.
    Watcher.Close();
    Broker.Stop();
    const auto stopped = Clock::now();
    // An HTTP change while the broker is gone must still reach the sign and later show in the
    // published state.
    const THttpAnswer during = HttpSend(s->Port, "PATCH", "/api/v1/signs/lobby", "application/json",
                                        R"({"texts": [{"index": 5, "text": "While away"}]})");
    EXPECT_EQ(during.Status, 200) << during.Body;
    // Measured from when the broker stopped, so the outage lasts 3 s however long the PATCH took.
    std::this_thread::sleep_until(stopped + std::chrono::seconds(3));
    ASSERT_TRUE(Broker.Start());
    const auto started = Clock::now();
    ASSERT_TRUE(Watcher.Open(Broker.Port));
    ASSERT_TRUE(Watcher.Has(id, 5000)) << s->LogText();
    EXPECT_LE(Clock::now() - started, std::chrono::seconds(5));
    // Nothing is lost: the status, the availability, the state with the
    // change made meanwhile, the preview and every entity are there again.
    EXPECT_TRUE(Watcher.Wait("lumeno/site1/status", [](const std::string &p) { return p == "online"; }, 2000));
    EXPECT_TRUE(Watcher.Wait("lumeno/site1/lobby/availability", [](const std::string &p) { return p == "online"; }, 2000));
    EXPECT_TRUE(WaitState("site1", "lobby", [](const QJsonObject &o) {
        return o.value("config").toObject().value("texts").toArray()[4].toObject().value("text") == "While away";
    }, 2000));
    EXPECT_TRUE(Watcher.Has("lumeno/site1/lobby/preview", 2000));
    // 36 is 35 sign entities plus the node's sensor.
    EXPECT_TRUE(Eventually([&] { return Watcher.Topics("homeassistant/").size() == 36u; }, 2000));
    // And commands work again.
    Watcher.Publish("lumeno/site1/lobby/set", R"({"texts": [{"index": 6, "text": "Back again"}]})");
    // Index 6 is record "text 5".
    EXPECT_TRUE(Eventually([&] { return Records(lobby.State)["text 5"].find(Hex("Back again")) != std::string::npos; }));
    const std::string log = s->LogText();
    // Two connections, one at startup and one after the restart, with one loss in between.
    EXPECT_EQ(Count(log, "MQTT: connected to"), 2u) << log;
    EXPECT_EQ(Count(log, "was lost"), 1u) << log;
}

TEST_F(LumenodMqtt, AWrongPasswordOrAnUntrustedCaIsLoggedOnceAndNeverConnects)
{
    ASSERT_TRUE(Broker.Start());
    // The watcher is connected first, so it would catch anything the refused services published.
    ASSERT_TRUE(Watcher.Open(Broker.Port));
    AddSign("lobby");
    AddSign("hall");
    WriteService("badpass", {{"lobby", "lobby"}}, Plain("badpass", "wrong.pw"));
    WriteService("badca", {{"hall", "hall"}}, Tls("badca", "rogue.crt"));
    TService *a = StartService("badpass");
    TService *b = StartService("badca");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(Eventually([&] { return a->LogText().find("refused the connection") != std::string::npos; }));
    ASSERT_TRUE(Eventually([&] { return b->LogText().find("TLS with the broker") != std::string::npos; }));
    // Attempts go on (after 1, 2, 4 s); the cause is logged once.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const std::string la = a->LogText(), lb = b->LogText();
    EXPECT_EQ(Count(la, "refused the connection"), 1u) << la;
    EXPECT_NE(la.find("not authorised (check username= and password-file=)"), std::string::npos) << la;

    EXPECT_EQ(Count(lb, "TLS with the broker"), 1u) << lb;
    EXPECT_NE(lb.find("certificate verify failed"), std::string::npos) << lb;
    EXPECT_EQ(Count(la + lb, "MQTT: connected"), 0u);
    // Neither service published anything.
    EXPECT_TRUE(Watcher.Topics("lumeno/").empty());
    EXPECT_TRUE(Watcher.Topics("homeassistant/").empty());
    // Both keep serving their signs.
    EXPECT_TRUE(WaitRead(*a, "lobby"));
    EXPECT_TRUE(WaitRead(*b, "hall"));
    // The refusals are counted by the broker too.
    EXPECT_GE(Count(ReadText(Broker.Dir / "mosquitto.log"), "not authorised"), 2u);
}

TEST_F(LumenodMqtt, TwoNodesKeepApartAndGoneSignsAreCleared)
{
    ASSERT_TRUE(Broker.Start());
    ASSERT_TRUE(Watcher.Open(Broker.Port));
    TSign &aLobby = AddSign("a-lobby");
    AddSign("a-hall");
    TSign &bLobby = AddSign("b-lobby");
    WriteService("a", {{"lobby", "a-lobby"}, {"hall", "a-hall"}}, Plain("north"));
    WriteService("b", {{"lobby", "b-lobby"}}, Plain("south"));
    TService *a = StartService("a");
    TService *b = StartService("b");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(WaitRead(*a, "lobby") && WaitRead(*a, "hall") && WaitRead(*b, "lobby"));
    ASSERT_TRUE(WaitState("north", "hall", [](const QJsonObject &o) { return o.value("config").isObject(); }));
    ASSERT_TRUE(WaitState("south", "lobby", [](const QJsonObject &o) { return o.value("config").isObject(); }));
    // 35 entities for each of three signs, plus one signs_online sensor for each of the two nodes,
    // makes 107.
    EXPECT_EQ(Watcher.Topics("homeassistant/").size(), 35u * 3 + 2);

    const auto bBefore = Records(bLobby.State);
    Watcher.Publish("lumeno/north/lobby/set", R"({"texts": [{"index": 2, "text": "North only"}]})");
    // Index 2 is record "text 1" on north's lobby only.
    ASSERT_TRUE(Eventually([&] { return Records(aLobby.State)["text 1"].find(Hex("North only")) != std::string::npos; }));
    EXPECT_TRUE(WaitState("north", "lobby", [](const QJsonObject &o) {
        return o.value("config").toObject().value("texts").toArray()[1].toObject().value("text") == "North only";
    }));
    // A 500 ms grace period lets any stray write to south's lobby land before the comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Records(bLobby.State), bBefore);
    EXPECT_EQ(State("south", "lobby").value("config").toObject().value("texts").toArray()[1].toObject().value("text"),
              Json(HttpGet(b->Port, "/api/v1/signs/lobby").Body)
                  .value("config").toObject().value("texts").toArray()[1].toObject().value("text"));

    // The hall leaves the fleet: its topics are cleared at the reload.
    const std::set<std::string> hall = Watcher.Topics("homeassistant/text/lumeno_north_hall/");
    // The hall's text components: text1 to text10 plus message.
    ASSERT_EQ(hall.size(), 11u);
    // The fleet is rewritten without the hall, and SIGHUP makes the running service reload it.
    WriteText(a->Dir / "signs.ini", "[lobby]\nport=" + aLobby.Process.Path() + "\ntimeout=1000\n");
    ::kill(a->Process.Pid(), SIGHUP);
    EXPECT_TRUE(Eventually([&] {
        // 35 * 2 + 2 = 72 remain: the two lobbies plus both node sensors.
        return Watcher.Topics("homeassistant/").size() == 35u * 2 + 2 && Watcher.Topics("lumeno/north/hall/").empty();
    })) << Watcher.Topics("homeassistant/").size();
    // "x" stands for never seen, so only an empty payload, a cleared topic, passes.
    EXPECT_EQ(Watcher.Last(*hall.begin()).value_or("x"), "");

    // The lobby leaves while the service is stopped: cleared at its next start.
    ASSERT_EQ(a->Process.Stop(), 0);
    EXPECT_TRUE(Watcher.Wait("lumeno/north/status", [](const std::string &p) { return p == "offline"; }, 5000));
    WriteText(a->Dir / "signs.ini", "");
    // The restart with an empty fleet reuses a's TService. 35 + 2 remain: south's lobby plus both
    // node sensors.
    ASSERT_TRUE(StartService("a"));
    EXPECT_TRUE(Eventually([&] {
        return Watcher.Topics("homeassistant/").size() == 35u + 2 && Watcher.Topics("lumeno/north/lobby/").empty();
    })) << Watcher.Topics("homeassistant/").size();
    EXPECT_TRUE(Watcher.Wait("lumeno/north/status", [](const std::string &p) { return p == "online"; }, 5000));
    EXPECT_EQ(Watcher.Topics("lumeno/south/lobby/").size(), 4u); // availability, state, seconds, preview

    // A sign that stops answering: its availability follows (the online
    // binary sensor reads it), and so does the node's count.
    EXPECT_EQ(Watcher.Last("lumeno/south/signs_online").value_or(""), "1");
    // Stopping the sign process makes the sign stop answering lumenod.
    bLobby.Process.Stop();
    EXPECT_TRUE(Watcher.Wait("lumeno/south/lobby/availability", [](const std::string &p) { return p == "offline"; }));
    EXPECT_TRUE(Watcher.Wait("lumeno/south/signs_online", [](const std::string &p) { return p == "0"; }, 5000));
    EXPECT_TRUE(WaitState("south", "lobby", [](const QJsonObject &o) { return o.value("state") == "offline"; }, 5000));
}

TEST_F(LumenodMqtt, FilesThatAreRefused)
{
    // Signs exist only so the fleets can name a port. lumenod must refuse each file and exit with
    // code 3.
    AddSign("one");
    AddSign("two");
    struct Case {
        const char *Name;
        std::map<std::string, std::string> Fleet;
        std::string Mqtt;
        std::vector<std::string> Says;
    } cases[] = {
        {"slugs", {{"Main Hall", "one"}, {"main_hall", "two"}}, Plain("n"), {"\"Main Hall\"", "\"main_hall\"", "main_hall"}},
        {"password", {{"one", "one"}}, Plain("n", "open.pw"), {"MQTT password file", "open.pw"}},
        {"key", {{"one", "one"}}, Tls("n") + "cert=" + (Dir / "broker" / "server.crt").string() + "\nkey=" +
                                   (Dir / "open.key").string() + "\n", {"MQTT key", "open.key"}},
    };
    // The same password as mqtt.pw, but readable by others.
    WriteText(Dir / "open.pw", kPassword + "\n");
    fs::permissions(Dir / "open.pw", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // A copy of the server key that is writable by its group.
    WriteText(Dir / "open.key", ReadText(Dir / "broker" / "server.key"));
    fs::permissions(Dir / "open.key", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    // Each case gets its own service directory. The refusal log must contain every expected
    // fragment.
    for (const Case &c : cases) {
        WriteService(c.Name, c.Fleet, c.Mqtt);
        std::string log;
        EXPECT_EQ(RefusedStart(c.Name, log), 3) << c.Name << ": " << log;
        for (const std::string &s : c.Says)
            EXPECT_NE(log.find(s), std::string::npos) << c.Name << " should say " << s << ": " << log;
    }
}
