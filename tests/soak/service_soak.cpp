// lumenod-soak: runs the real lumenod in front of 16 virtual signs
// (lumeno-sign on pseudo-terminals, with state files): six on their
// terminals, six through the real ser2net (raw TCP and RFC 2217) and four
// through ser2net's TLS accepters behind a relay of the soak's own, with the
// service on a local mosquitto broker. Cycle after cycle, HTTP clients and an
// MQTT client change the signs at once (settings and texts, pictures, urgent
// messages of a few seconds, backups, restores, the clock), a [schedule]
// entry falls due every minute, and faults chosen by the cycle's seed strike:
// signs that drop, garble or go silent, ser2net and the broker stopped and
// started, TLS connections reset, and lumenod killed with SIGKILL and
// started again. After every cycle, with the faults off and the service
// settled, it checks:
//   - each sign's state file against what the operations could have left:
//     an operation answered as done took full effect, one refused before it
//     reached the sign none, and a sign's failure or an operation left
//     unanswered (a kill, a lost broker) any part of it, record by record
//     (a change reads, writes only what differs and reads back; the display
//     mode and the urgent message's item of a change may go to the message
//     journal instead of the sign);
//   - that every urgent message came down (the operator's content is back);
//   - that every schedule entry that fell due ran on every sign, and never
//     twice within one run of the service;
//   - that an answer agrees with the service's log (2xx only for an
//     operation the worker logged as done; an MQTT command the worker
//     logged as failed is answered on the sign's error topic);
//   - that a backup answered 200 holds what the sign held then (never a
//     partial read).
// Every choice comes from the base seed and the cycle number, so cycles N..
// of a long run can run as a chunk of their own (--first N).

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <mosquitto.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BackupCheck.h"
#include "CycleSeed.h"
#include "FileTail.h"
#include "DataValidator.h"
#include "HttpClient.h"
#include "Ser2netProcess.h"
#include "SignProcess.h"
#include "SignState.h"
#include "TcpRelay.h"
#include "ToolRun.h"

using namespace lumeno;
using namespace lumeno::testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Sixteen signs are split by index: 0..5 on their own terminals, 6..11 through plain ser2net, and
// the remaining four, 12..15, through ser2net's TLS accepters behind a relay. Every index range
// later in the file is derived from these three constants.
constexpr int kSigns = 16;
constexpr int kDirect = 6;      // signs 0..5 on their terminals
constexpr int kNet = 6;         // signs 6..11 through ser2net (raw, RFC 2217)
// Clients 0..2 make HTTP calls. Client 3, whose number equals kHttpClients, sends MQTT commands.
// RunCycle starts kHttpClients + 1 threads.
constexpr int kHttpClients = 3; // plus one MQTT client
// Serves both as the service's node-id in lumenod.ini and as the second level of every MQTT topic,
// so the two always agree, e.g. "lumeno/soak/s03/set".
const char *const kNode = "soak";

// Command-line settings that main fills in. Cycles and First select cycles First..First+Cycles-1,
// and each cycle is seeded from Seed and its own number.
struct TOptions {
    int Cycles = 4;
    int First = 0;
    uint64_t Seed = 20261214;
    // main raises anything below 3 to 3. RunCycle draws fault times with pick(window - 2000), and
    // a 3 s window keeps that modulus at 1000 rather than zero.
    int OpsSeconds = 12; // how long the clients work in a cycle
    // Upper bound for Settle, both after startup and after each cycle; running out counts as a
    // violation.
    int SettleSeconds = 150;
    std::string Sign = LUMENO_SIGN_BIN;
    std::string Lumenod = LUMENOD_BIN;
    std::string Ser2net = FindSer2net();
    std::string Broker = "/usr/sbin/mosquitto";
    // Empty means a folder in the system temp directory named after the process id. Setup deletes
    // whatever the chosen folder already holds.
    std::string Work;
    bool Keep = false;
    bool Verbose = false;
};

const char *const kUsage = R"(Usage: lumenod-soak [--cycles N] [--first N] [--seed S] [--ops-seconds N]
                    [--settle-seconds N] [--work DIR] [--keep] [--verbose]
                    [--sign PATH] [--lumenod PATH] [--ser2net PATH] [--broker PATH]
Runs lumenod in front of 16 virtual signs (6 on their terminals, 6 through
ser2net, 4 through ser2net's TLS accepters) and a mosquitto broker; HTTP and
MQTT clients change the signs while signs, ser2net, the broker, TLS
connections and lumenod itself (SIGKILL) fail. After every cycle the signs'
state files, the urgent messages, the schedule runs, the answers and the
backups are checked. --first N runs the cycles N .. N+cycles-1 with the seeds
of a single long run. Exit 0 when every check held, 1 on a violation, 2 when
the soak itself could not run.
)";

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Zero-pads to two digits, e.g. 7 gives "07". It is used for sign names, schedule entry names and
// the date string.
std::string Two(int n)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// Sign 3 becomes "s03", which is at once its signs.ini section, its HTTP path segment and its MQTT
// topic level.
std::string SignName(int i)
{
    return "s" + Two(i);
}

// ---------------------------------------------------------------------------
// What a sign may hold: per record group, the set of values the operations
// so far could have left. Groups: the display mode, the rest of the settings
// block (default speed and brightness, list mask), text 1..10, graphic 1..4.
// A failed or unanswered operation took effect on any subset of its groups,
// independently, so a set per group is exact.
constexpr int kGroups = 16;
// Group 0 is the mode, 1 the settings, 2..11 texts 1..10 and 12..15 graphics 1..4, sixteen in all.
// Text n is group kText0 + n - 1, so text 8 is group 9.
constexpr int kMode = 0, kSettings = 1, kText0 = 2, kGraph0 = 12;
// The schedule sets text 8's show time every minute; it is checked through
// the schedule's journal, and left out of the record comparison.
constexpr int kScheduledText = 7;

// Maps a group back to its label for messages, e.g. 13 gives "graphic 2" and 9 gives "text 8".
std::string GroupName(int g)
{
    if (g == kMode)
        return "display mode";
    if (g == kSettings)
        return "settings";
    if (g < kGraph0)
        return "text " + std::to_string(g - kText0 + 1);
    return "graphic " + std::to_string(g - kGraph0 + 1);
}

// A group's significant bytes: for an item, speed, brightness, effect, show
// time, then the text (length byte first) or the 768 picture bytes with
// those past the record's length blank.
std::string GroupValue(const lumeno::TSignState &s, int g)
{
    std::string v;
    if (g == kMode) {
        // The mode is byte 1 of the settings block on its own, so a mode change and a change of
        // the other settings vary independently.
        v.push_back(static_cast<char>(s.Settings[1]));
    } else if (g == kSettings) {
        // Settings bytes 0, 2, 3 and 4 land at value positions 0..3: default speed at 0, default
        // brightness at 1 and the list mask's two bytes at 2 and 3. MakePatch's SetByte and SetBit
        // write to these same positions.
        for (int i : {0, 2, 3, 4})
            v.push_back(static_cast<char>(s.Settings[static_cast<size_t>(i)]));
    } else if (g < kGraph0) {
        // Texts are indexed from 0 here, so group 2 reads Texts[0].
        const auto &r = s.Texts[static_cast<size_t>(g - kText0)];
        // Record bytes 1..4 become value positions 0..3, the same positions the TEdit functions
        // change.
        v.assign(r.begin() + 1, r.begin() + 5);
        // The schedule rewrites text 8's show time every minute. Zeroing that byte here, and again
        // in Apply, keeps it out of the comparison on both sides.
        if (g - kText0 == kScheduledText)
            v[3] = 0;
        // The length byte is capped at LED_MAX_TEXT_LEN so a wild length cannot read past the
        // record. The capped length is stored, then that many text bytes.
        const size_t n = std::min<size_t>(r[LED_REC_TEXTLEN], LED_MAX_TEXT_LEN);
        v.push_back(static_cast<char>(n));
        v.append(reinterpret_cast<const char *>(r.data() + LED_REC_TEXT), n);
    } else {
        const auto &r = s.Graphs[static_cast<size_t>(g - kGraph0)];
        v.assign(r.begin() + 1, r.begin() + 5);
        // The picture length is a little-endian 16-bit field. Bytes past it stay zero in a full
        // LED_MAX_GRAPH_LEN buffer, so two pictures that differ only past their length compare
        // equal. A graphic value has no length byte: the bitmap starts at position 4.
        const size_t n = std::min<size_t>(r[LED_REC_GRAPHLEN] | (r[LED_REC_GRAPHLEN + 1] << 8), LED_MAX_GRAPH_LEN);
        std::string bits(LED_MAX_GRAPH_LEN, '\0');
        std::memcpy(bits.data(), r.data() + LED_REC_BITMAP, n);
        v += bits;
    }
    return v;
}

std::string Describe(int g, const std::string &v)
{
    // Mode and settings values are listed as raw numbers, e.g. a settings value "2 40 255 3". Item
    // values are spelled out field by field.
    if (g == kMode || g == kSettings) {
        std::string out;
        for (unsigned char c : v)
            out += (out.empty() ? "" : " ") + std::to_string(c);
        return out;
    }
    std::string out = "speed " + std::to_string(static_cast<unsigned char>(v[0])) + ", brightness " +
                      std::to_string(static_cast<unsigned char>(v[1])) + ", effect " +
                      std::to_string(static_cast<unsigned char>(v[2])) + ", show " +
                      std::to_string(static_cast<unsigned char>(v[3]));
    // For a text, position 4 is the length byte, so the text proper starts at 5.
    if (g < kGraph0)
        return out + ", \"" + v.substr(5) + "\"";
    // Graphic values have no length byte, so counting lit pixels starts at position 4.
    size_t lit = 0;
    for (size_t i = 4; i < v.size(); ++i)
        lit += static_cast<size_t>(__builtin_popcount(static_cast<unsigned char>(v[i])));
    return out + ", " + std::to_string(lit) + " pixels lit";
}

using TEdit = std::function<std::string(const std::string &)>;
using TEffect = std::vector<std::pair<int, TEdit>>;

// Holds one set per group of the values the sign may hold. Reset collapses every set to the single
// value read, Apply moves or widens the sets, and Match compares a state read from the sign
// against them.
struct TSignModel {
    std::array<std::set<std::string>, kGroups> Groups;

    void Reset(const lumeno::TSignState &s)
    {
        for (int g = 0; g < kGroups; ++g)
            Groups[static_cast<size_t>(g)] = {GroupValue(s, g)};
    }
    // `full`: the operation took effect; otherwise it may have, group by group.
    void Apply(const TEffect &effect, bool full)
    {
        // Effects run in order, so two edits of one group compose. From {A}, a partial f followed
        // by a partial g gives {A, f(A), g(A), g(f(A))}. A partial f followed by a full g gives
        // {g(A), g(f(A))}.
        for (const auto &e : effect) {
            std::set<std::string> next;
            for (const std::string &v : Groups[static_cast<size_t>(e.first)]) {
                std::string w = e.second(v);
                // Zeroed for the same reason as in GroupValue: the scheduled show time must not
                // decide a comparison.
                if (e.first == kText0 + kScheduledText)
                    w[3] = 0;
                next.insert(w);
                // Keeping the old value is what lets an unfinished operation have left this group
                // untouched.
                if (!full)
                    next.insert(v);
            }
            Groups[static_cast<size_t>(e.first)] = std::move(next);
        }
    }
    // The groups in which `s` holds a value no outcome allows; narrows the
    // sets to `s` when there are none.
    std::vector<std::string> Match(const lumeno::TSignState &s, bool narrow)
    {
        std::vector<std::string> bad;
        for (int g = 0; g < kGroups; ++g) {
            const std::string v = GroupValue(s, g);
            const auto &allowed = Groups[static_cast<size_t>(g)];
            if (allowed.count(v))
                continue;
            std::string what = GroupName(g) + " holds " + Describe(g, v) + "; allowed: ";
            int n = 0;
            // n counts every allowed value, but only the first three in the set's sorted order are
            // described, which keeps the message short.
            for (const auto &a : allowed)
                if (n++ < 3)
                    what += (n > 1 ? " | " : "") + Describe(g, a);
            bad.push_back(what);
        }
        // Narrowing replaces every set with the one value read, so later operations widen from
        // what the sign really held. After a mismatch the sets are left as they were.
        if (bad.empty() && narrow)
            Reset(s);
        return bad;
    }
};

// Positions follow GroupValue. For an item: 0 speed, 1 brightness, 2 effect, 3 show time. For
// settings: 0 default speed, 1 default brightness. Mode values only have position 0.
TEdit SetByte(size_t at, uint8_t value)
{
    return [at, value](const std::string &v) {
        std::string w = v;
        w[at] = static_cast<char>(value);
        return w;
    };
}

// Bits 0..7 live in the settings value's position 2 and bits 8..15 in position 3. Texts use bits
// 0..9 and graphics bits 10..13, e.g. graphic 2 is bit 11, mask 1 << 3 in position 3.
TEdit SetBit(int bit, bool on)
{
    return [bit, on](const std::string &v) {
        std::string w = v;
        const size_t at = bit < 8 ? 2 : 3;
        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
        uint8_t b = static_cast<uint8_t>(w[at]);
        b = on ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
        w[at] = static_cast<char>(b);
        return w;
    };
}

// Keeps the four item bytes and replaces the length byte and the text, matching GroupValue's
// layout for a text group.
TEdit SetTextOf(const std::string &text)
{
    return [text](const std::string &v) {
        std::string w = v.substr(0, 4);
        w.push_back(static_cast<char>(text.size()));
        return w + text;
    };
}

// `bits` must hold LED_MAX_GRAPH_LEN bytes with an unused zero tail, as GroupValue builds a
// graphic value.
TEdit SetPicture(const std::string &bits)
{
    return [bits](const std::string &v) { return v.substr(0, 4) + bits; };
}

// Used by restores: the group takes the backup's value whatever it held before.
TEdit SetValue(const std::string &value)
{
    return [value](const std::string &) { return value; };
}

// ---------------------------------------------------------------------------
// The service's log, read as it grows; shared by the clients and the checks.
class TLogTail {
public:
    explicit TLogTail(fs::path path) : FFile(std::move(path)) {}
    // Returns the total line count. A caller keeps it as the index where lines after this moment
    // start and later passes it to Since.
    size_t Refresh()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        for (std::string &line : FFile.NewLines())
            FLines.push_back(std::move(line));
        return FLines.size();
    }
    // Returns a copy, so callers scan without holding the lock. An index at or past the end gives
    // an empty list.
    std::vector<std::string> Since(size_t from)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (from >= FLines.size())
            return {};
        return std::vector<std::string>(FLines.begin() + static_cast<std::ptrdiff_t>(from), FLines.end());
    }

private:
    // Serializes the client threads and the main thread, which all refresh and read the same tail.
    std::mutex FMutex;
    TFileTail FFile; // under FMutex
    std::vector<std::string> FLines;
};

// ---------------------------------------------------------------------------
// The soak's MQTT client: publishes commands (QoS 0, so nothing is sent
// again later behind the soak's back) and collects the error topic.
class TMqttClient {
public:
    // The callbacks run on the network thread started by mosquitto_loop_start, which is why the
    // two flags are atomic and FErrors sits under FMutex.
    bool Open(uint16_t port)
    {
        mosquitto_lib_init();
        FMosq = mosquitto_new("soak-client", true, this);
        if (!FMosq)
            return false;
        // Reconnects after 1 s and waits at most 2 s, with no exponential backoff, so the client
        // returns soon after a broker restart.
        mosquitto_reconnect_delay_set(FMosq, 1, 2, false);
        mosquitto_connect_callback_set(FMosq, [](mosquitto *m, void *self, int rc) {
            if (rc == 0) {
                // The session is clean (true in mosquitto_new), and the broker runs without
                // persistence, so both subscriptions are made again on every successful connect.
                mosquitto_subscribe(m, nullptr, (std::string("lumeno/") + kNode + "/+/error").c_str(), 1);
                mosquitto_subscribe(m, nullptr, (std::string("lumeno/") + kNode + "/status").c_str(), 1);
                static_cast<TMqttClient *>(self)->FConnected = true;
            }
        });
        // Losing the broker also clears ServiceOnline. MqttOp then waits until the status topic
        // says "online" again after reconnecting, instead of trusting an old flag.
        mosquitto_disconnect_callback_set(FMosq, [](mosquitto *, void *self, int) {
            static_cast<TMqttClient *>(self)->FConnected = false;
            static_cast<TMqttClient *>(self)->FServiceOnline = false;
        });
        mosquitto_message_callback_set(FMosq, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *c = static_cast<TMqttClient *>(self);
            const std::string payload(static_cast<const char *>(m->payload), static_cast<size_t>(m->payloadlen));
            // The status topic only flips the flag. Every other message, in practice the error
            // topics, is kept in arrival order.
            if (std::string(m->topic) == std::string("lumeno/") + kNode + "/status") {
                c->FServiceOnline = payload == "online";
                return;
            }
            std::lock_guard<std::mutex> lock(c->FMutex);
            c->FErrors.emplace_back(m->topic, payload);
        });
        // A broker that is away now is dialled again by the loop.
        mosquitto_connect_async(FMosq, "127.0.0.1", port, 10);
        // Returns whether the network thread started; the connection itself may still be pending.
        return mosquitto_loop_start(FMosq) == MOSQ_ERR_SUCCESS;
    }
    ~TMqttClient()
    {
        if (FMosq) {
            // Disconnects before stopping the loop, then forces the loop thread to end before the
            // handle is destroyed.
            mosquitto_disconnect(FMosq);
            mosquitto_loop_stop(FMosq, true);
            mosquitto_destroy(FMosq);
        }
    }
    bool Connected() const { return FConnected; }
    // The service's status topic says online (it is on the broker).
    bool ServiceOnline() const { return FServiceOnline; }
    // QoS 0 with no retain. Returns false while disconnected, which MqttOp counts as "not sent".
    bool Publish(const std::string &topic, const std::string &payload)
    {
        if (!FConnected)
            return false;
        return mosquitto_publish(FMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0,
                                 false) == MOSQ_ERR_SUCCESS;
    }
    // The count serves as an index: Errors(sign, count) taken later returns only messages that
    // arrived after it.
    size_t ErrorCount()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FErrors.size();
    }
    // Error messages on `sign`'s topic from index `from` on.
    std::vector<std::string> Errors(const std::string &sign, size_t from)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        std::vector<std::string> out;
        const std::string topic = std::string("lumeno/") + kNode + "/" + sign + "/error";
        for (size_t i = from; i < FErrors.size(); ++i)
            if (FErrors[i].first == topic)
                out.push_back(FErrors[i].second);
        return out;
    }

private:
    mosquitto *FMosq = nullptr;
    std::atomic<bool> FConnected{false}, FServiceOnline{false};
    std::mutex FMutex;
    std::vector<std::pair<std::string, std::string>> FErrors;
};

// ---------------------------------------------------------------------------
// Counters of the whole run.
struct TStats {
    std::mutex Mutex;
    std::map<std::string, long> Ops;    // "http change", "mqtt message", ...
    // One counter per outcome code of Op, summed over all operation kinds.
    long Ok = 0, Failed = 0, Unanswered = 0, NotSent = 0;
    std::map<std::string, long> Faults; // by kind
    long Kills = 0, ScheduleRuns = 0, BackupsChecked = 0;
    std::vector<std::string> Violations;
    // Adds one to the operation's kind and one to its outcome counter in a single locked step.
    // Outcome 3 is only used by MqttOp.
    void Op(const std::string &kind, int outcome) // 0 ok, 1 failed, 2 unanswered, 3 not sent
    {
        std::lock_guard<std::mutex> lock(Mutex);
        ++Ops[kind];
        (outcome == 0 ? Ok : outcome == 1 ? Failed : outcome == 2 ? Unanswered : NotSent)++;
    }
    void Fault(const std::string &kind)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        ++Faults[kind];
    }
    // Records the cycle and that cycle's seed, and prints the violation at once, so a long run
    // shows violations as they happen.
    void Violation(int cycle, uint64_t seed, const std::string &what)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Violations.push_back("cycle " + std::to_string(cycle) + " (seed " + std::to_string(seed) + "): " + what);
        std::cerr << "service soak: VIOLATION " << Violations.back() << "\n";
    }
};

// A backup the soak took, with the groups it holds.
struct TBackup {
    std::string Document;
    // GroupValue of the document when it was taken; a restore of this backup uses these values as
    // its full effect.
    std::array<std::string, kGroups> Groups;
};

// Reads a backup document with the model's own loader.
bool LoadBackup(const std::string &document, lumeno::TSignState &out, std::string &why)
{
    // The validator model doubles as the loader. Only a Refused verdict fails; any other verdict
    // goes on to copy the model's blocks into `out`.
    THWDataValidator model;
    const TBackupCheck check = CheckBackupText(document, model);
    if (check.Verdict == TBackupVerdict::Refused) {
        why = "the loader refuses it: " + check.Reason;
        return false;
    }
    const auto settings = model.SettingsBlock();
    std::copy(settings.begin(), settings.end(), out.Settings.begin());
    for (size_t i = 0; i < out.Texts.size(); ++i)
        std::copy(model.Texts[i].begin(), model.Texts[i].end(), out.Texts[i].begin());
    for (size_t i = 0; i < out.Graphs.size(); ++i)
        std::copy(model.Graphs[i].begin(), model.Graphs[i].end(), out.Graphs[i].begin());
    return true;
}

// A 384 x 16 picture as a 24-bit BMP, white where `lit` (an upload's white
// is a lit LED, as lumeno-cli set-graphic takes it).
std::string Bmp(const std::vector<bool> &lit)
{
    // The header is 14 + 40 = 54 bytes. With 384 columns a row is 1152 bytes, a multiple of four,
    // so no padding is written; the file size is 54 + 1152 * 16 = 18486.
    const int w = LED_GRAPH_WIDTH, h = LED_GRAPH_HEIGHT;
    const uint32_t row = static_cast<uint32_t>(w * 3), size = 54 + row * static_cast<uint32_t>(h);
    std::string b(54, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Fields at their offsets: 2 file size, 10 pixel data offset, 14 info header size, 18 and 22
    // width and height, 26 planes, 28 bits per pixel, 34 image size. The compression field at 30
    // stays 0, which means uncompressed.
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, row * static_cast<uint32_t>(h), 4);
    // A positive height means rows are stored bottom first, hence y runs from h - 1 down. Each
    // pixel is three equal bytes, so the colour order does not matter.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            b.append(3, lit[static_cast<size_t>(y * w + x)] ? '\xff' : '\0');
    return b;
}

// ---------------------------------------------------------------------------
struct TSign {
    int Index = 0;
    std::string Name;
    fs::path State, Link;
    TSignProcess Process;
    // Empty means the sign runs clean. After the clients finish, RunCycle restarts only the signs
    // whose list is non-empty.
    std::vector<std::string> Faults; // options of the running process
    // Set only for index 6 on; Relay only for 12 on.
    std::unique_ptr<TSer2netProcess> Ser2net;
    std::unique_ptr<TRelay> Relay;
    // The port as written to signs.ini: the pseudo-terminal link, a ser2net URL, or for TLS signs
    // the relay's port in the TLS URL.
    std::string Port;
    // Changed during a cycle only by the one client thread that owns this sign, and between cycles
    // by the main thread.
    TSignModel Model;
};

class TSoak {
public:
    explicit TSoak(TOptions o) : O(std::move(o)) {}
    int Run();

private:
    bool Setup();
    bool StartSign(TSign &s, const std::vector<std::string> &faults);
    void WriteServiceFile();
    bool StartService();
    bool StartBroker();
    void RunCycle(int cycle);
    void Client(int cycle, uint64_t seed, int client, const std::vector<int> &signs, Clock::time_point until);
    void HttpOp(int cycle, uint64_t seed, TSign &s, std::mt19937_64 &rng, bool &abandon);
    void MqttOp(int cycle, uint64_t seed, TSign &s, std::mt19937_64 &rng, bool &abandon);
    bool LogSays(size_t from, const std::string &sign, const std::string &kind, const std::string &how);
    bool Settle(int cycle, uint64_t seed);
    void CheckSchedule(int cycle, uint64_t seed);
    void Teardown();
    // The run's first day, YYYY-MM-DD.
    std::string Day() const;
    // The soak itself cannot go on: every process it started is ended.
    [[noreturn]] void Abort();

    // A patch in the vocabulary (JSON) and what it does to the groups.
    std::pair<std::string, TEffect> MakePatch(int cycle, std::mt19937_64 &rng);

    TOptions O;
    fs::path Dir;
    std::vector<std::unique_ptr<TSign>> Signs;
    TSignProcess Service, Broker;
    uint16_t HttpPort = 0, BrokerPort = 0;
    std::unique_ptr<TLogTail> Log;
    std::unique_ptr<TMqttClient> Mqtt;
    // Changed by the main thread only; the clients read them.
    std::atomic<int> ServiceEpoch{0}, BrokerEpoch{0};
    // Cleared just before a kill, so clients hold back new requests instead of meeting refused
    // connections.
    std::atomic<bool> ServiceUp{false}, BrokerUp{false};
    std::mutex BackupMutex;
    // At most 24, oldest dropped first. Shared pointers let a client keep its pick after the lock
    // is released, even if another client erases it.
    std::vector<std::shared_ptr<TBackup>> Backups;
    TStats Stats;
    time_t RunStart = 0;
    // Rebuilt on every service start from the minutes written to lumenod.ini.
    std::map<std::string, time_t> Entries; // schedule entry -> its due time today
    // Entries CheckSchedule has already judged, so each is checked and counted once.
    std::set<std::string> EntriesChecked;
    // How many log lines CheckSchedule has already scanned for schedule results.
    size_t ScheduleLogScanned = 0;
    // Counts the service starts seen in the log; "ran twice" is judged within one of these runs.
    int ScheduleEpoch = 0;
    std::map<std::string, int> ScheduleRan; // entry|sign|due -> epoch of its last good run
};

// The sign keeps its state in s.State and exposes its terminal at s.Link. Its stderr goes to
// <name>.err, which is shown if it fails to start.
bool TSoak::StartSign(TSign &s, const std::vector<std::string> &faults)
{
    std::vector<std::string> args = {"--sample", "--state", s.State.string(), "--link", s.Link.string()};
    args.insert(args.end(), faults.begin(), faults.end());
    // Recording the fault options is how RunCycle later knows which signs to restart clean.
    s.Faults = faults;
    if (!s.Process.Start(O.Sign, args, (Dir / "run").string(), (Dir / (s.Name + ".err")).string())) {
        std::cerr << "service soak: sign " << s.Name << " did not start:\n" << ReadText(Dir / (s.Name + ".err"));
        return false;
    }
    return true;
}

void TSoak::WriteServiceFile()
{
    // One schedule entry per minute, from the first full minute of the run
    // to 40 minutes ahead, on the run's first day only (an entry new to the
    // service would otherwise catch up yesterday's run at once); entries the
    // file named before keep their names.
    const time_t now = std::time(nullptr);
    std::tm start{}, today{};
    localtime_r(&RunStart, &start);
    localtime_r(&now, &today);
    // From the minute after RunStart to 40 minutes past now, capped at 23:58. E.g. RunStart
    // 10:15:30 and now 10:15:40 give minutes 616 (10:16) to 655 (10:55).
    const int from = start.tm_hour * 60 + start.tm_min + 1;
    const int to = std::min(23 * 60 + 58, today.tm_hour * 60 + today.tm_min + 40);
    std::string sections;
    for (int m = from; m <= to && today.tm_yday == start.tm_yday; ++m) {
        const std::string name = "m" + Two(m / 60) + Two(m % 60);
        std::tm due = start;
        due.tm_hour = m / 60;
        due.tm_min = m % 60;
        due.tm_sec = 0;
        due.tm_isdst = -1;
        // The same minute always gets the same name and due time, so rewriting the file on a
        // restart does not rename entries.
        Entries[name] = std::mktime(&due);
        // Entry m's show time is 1 + m % 250, e.g. minute 616 sets 117, so neighbouring entries
        // write different values.
        sections += "[schedule " + name + "]\nsigns=*\nat=" + Two(m / 60) + ":" + Two(m % 60) +
                    "\ndates=" + Day() + "\ndo=set text8.show_time=" + std::to_string(1 + m % 250) + "\n";
    }
    WriteText(Dir / "lumenod.ini", "[service]\nfleet=signs.ini\nstate-dir=" + (Dir / "state").string() +
                                       "\nprobe-interval=5\n[http]\nlisten=127.0.0.1:" + std::to_string(HttpPort) +
                                       "\n[mqtt]\nbroker=mqtt://127.0.0.1:" + std::to_string(BrokerPort) +
                                       "\nnode-id=" + kNode + "\ndiscovery-prefix=\n" + sections);
}

std::string TSoak::Day() const
{
    std::tm start{};
    localtime_r(&RunStart, &start);
    return std::to_string(start.tm_year + 1900) + "-" + Two(start.tm_mon + 1) + "-" + Two(start.tm_mday);
}

bool TSoak::StartService()
{
    // The ini is rewritten at each start, so each restart moves the 40-minute window of schedule
    // entries forward.
    WriteServiceFile();
    TSignOptions o;
    o.Binary = O.Lumenod;
    o.Args = {"--config", (Dir / "lumenod.ini").string()};
    o.StderrPath = (Dir / "lumenod.log").string();
    // Appending keeps every run's output in one lumenod.log, which TLogTail follows and
    // CheckSchedule reads for its count of service runs.
    o.AppendStderr = true;
    // The service counts as started once this line appears. CheckSchedule counts the same line to
    // number service runs.
    o.ReadyLogPrefix = "lumenod: listening on http://127.0.0.1:";
    o.ReadyTimeoutMs = 30000;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Service.Start(o)) {
            // A new epoch tells clients that requests sent before it died with the previous
            // process.
            ++ServiceEpoch;
            ServiceUp = true;
            return true;
        }
        Service.Kill();
        Sleep(500);
    }
    std::cerr << "service soak: lumenod did not start; its log ends:\n";
    const std::string log = ReadText(Dir / "lumenod.log");
    std::cerr << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    return false;
}

bool TSoak::StartBroker()
{
    TSignOptions o;
    o.Binary = O.Broker;
    o.Args = {"-c", (Dir / "mosquitto.conf").string()};
    o.StderrPath = (Dir / "mosquitto.log").string();
    o.AppendStderr = true;
    o.ReadyLogPrefix = "Opening ipv4 listen socket on port " + std::to_string(BrokerPort);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Broker.Start(o)) {
            // RunCycle also raises the epoch at a broker kill, so one outage moves it twice and an
            // MQTT command in flight sees the change at once.
            ++BrokerEpoch;
            BrokerUp = true;
            return true;
        }
        Broker.Kill();
        Sleep(500);
    }
    std::cerr << "service soak: mosquitto did not start:\n" << ReadText(Dir / "mosquitto.log");
    return false;
}

bool TSoak::Setup()
{
    if (O.Ser2net.empty()) {
        std::cerr << "service soak: ser2net is not installed\n";
        return false;
    }
    // Without --work the folder is unique to the process. remove_all empties it either way before
    // use.
    Dir = O.Work.empty() ? fs::temp_directory_path() / ("lumenod-soak-" + std::to_string(::getpid())) : fs::path(O.Work);
    fs::remove_all(Dir);
    fs::create_directories(Dir / "run");
    fs::create_directories(Dir / "state");
    std::string error;
    if (!MakeTestPki(Dir.string(), error)) {
        std::cerr << "service soak: " << error << "\n";
        return false;
    }
    // Taken before the signs start; schedule entries begin with the following full minute.
    RunStart = std::time(nullptr);
    std::string fleet;
    for (int i = 0; i < kSigns; ++i) {
        auto s = std::make_unique<TSign>();
        s->Index = i;
        s->Name = SignName(i);
        s->State = Dir / (s->Name + ".state");
        s->Link = Dir / (s->Name + ".tty");
        if (!StartSign(*s, {}))
            return false;
        s->Port = s->Link.string();
        std::string extra;
        // Signs 6..15 get their own ser2net on the sign's terminal, with its files in
        // ser2net-<name>.
        if (i >= kDirect) {
            s->Ser2net = std::make_unique<TSer2netProcess>();
            const bool tls = i >= kDirect + kNet;
            if (tls) {
                TSer2netTls t;
                t.Key = (Dir / "server.key").string();
                t.Cert = (Dir / "server.crt").string();
                t.Ca = (Dir / "ca.crt").string();
                t.AuthDir = (Dir / "auth").string();
                s->Ser2net->SetTls(t);
            }
            const fs::path where = Dir / ("ser2net-" + s->Name);
            fs::create_directories(where);
            if (!s->Ser2net->Start(O.Ser2net, s->Link.string(), where.string())) {
                std::cerr << "service soak: ser2net for " << s->Name << ": " << s->Ser2net->Error() << "\n";
                return false;
            }
            if (tls) {
                // The TLS stream passes a relay that can reset it.
                const std::string url = s->Ser2net->Url(i % 2 ? "rfc2217+tls" : "tls");
                // The ser2net port is the number after the URL's last colon. The relay forwards to
                // it, and the fleet entry keeps the URL with only the port swapped for the
                // relay's.
                const uint16_t target = static_cast<uint16_t>(std::atoi(url.substr(url.rfind(':') + 1).c_str()));
                s->Relay = std::make_unique<TRelay>();
                if (!s->Relay->Start(target)) {
                    std::cerr << "service soak: the relay did not start\n";
                    return false;
                }
                s->Port = url.substr(0, url.rfind(':') + 1) + std::to_string(s->Relay->Port());
                // TLS entries also name the test CA so the service can verify ser2net's
                // certificate.
                extra = "ca=" + (Dir / "ca.crt").string() + "\n";
            } else {
                s->Port = s->Ser2net->Url(i % 2 ? "rfc2217" : "tcp");
            }
        }
        // Each sign's section gives its port and a 1000 timeout.
        fleet += "[" + s->Name + "]\nport=" + s->Port + "\ntimeout=1000\n" + extra;
        Signs.push_back(std::move(s));
    }
    WriteText(Dir / "signs.ini", fleet);
    // Every model starts from the state file the sign has written by now.
    for (auto &s : Signs) {
        lumeno::TSignState st;
        std::string why;
        if (!lumeno::TSignState::Parse(ReadText(s->State), st, why)) {
            std::cerr << "service soak: " << s->Name << "'s state file: " << why << "\n";
            return false;
        }
        s->Model.Reset(st);
    }
    HttpPort = FreeLoopbackPort();
    BrokerPort = FreeLoopbackPort();
    WriteText(Dir / "mosquitto.conf", "listener " + std::to_string(BrokerPort) +
                                          " 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\nlog_timestamp false\n" +
                                          (::geteuid() == 0 ? "user root\n" : ""));
    if (!StartBroker())
        return false;
    Log = std::make_unique<TLogTail>(Dir / "lumenod.log");
    if (!StartService())
        return false;
    // The MQTT client is opened last, once the broker and the service are up.
    Mqtt = std::make_unique<TMqttClient>();
    if (!Mqtt->Open(BrokerPort)) {
        std::cerr << "service soak: the MQTT client did not start\n";
        return false;
    }
    return true;
}

std::pair<std::string, TEffect> TSoak::MakePatch(int cycle, std::mt19937_64 &rng)
{
    // pick(n) gives 0..n-1 from the shared generator; every draw comes from the cycle's seed.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    static const int kBright[] = {0, 20, 40, 60, 80, 99};
    // Item brightness may also be 255, which default brightness never is.
    static const int kItemBright[] = {0, 20, 40, 60, 80, 99, 255};
    QJsonObject body;
    TEffect effect;
    std::map<int, QJsonObject> texts, graphics;
    // One to three fields per patch.
    const int fields = 1 + pick(3);
    for (int f = 0; f < fields; ++f) {
        // Cases 2 and 3 both pick a text, so texts come up with chance 2/5 and mode, settings and
        // graphics with 1/5 each.
        switch (pick(5)) {
        case 0: {
            const int mode = pick(16);
            // If the same key is drawn twice, the JSON keeps the last value, and the effects,
            // applied in order, also end on the last one, so body and model agree.
            body["mode"] = mode;
            effect.push_back({kMode, SetByte(0, static_cast<uint8_t>(mode))});
            break;
        }
        case 1: {
            if (pick(2)) {
                const int speed = pick(5);
                body["default_speed"] = speed;
                effect.push_back({kSettings, SetByte(0, static_cast<uint8_t>(speed))});
            } else {
                const int b = kBright[pick(6)];
                body["default_brightness"] = b;
                effect.push_back({kSettings, SetByte(1, static_cast<uint8_t>(b))});
            }
            break;
        }
        case 2:
        case 3: {
            // Text 10 is the urgent message's item: rarer.
            const int item = pick(10) == 0 ? 10 : 1 + pick(9);
            // A second draw of the same item merges into one object, again with the later value
            // winning in both body and effects.
            QJsonObject &t = texts[item];
            t["index"] = item;
            const int g = kText0 + item - 1;
            switch (pick(6)) {
            case 0: {
                static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-:";
                // "c<cycle> " followed by 0..59 characters; sizeof - 1 leaves out the terminating
                // NUL.
                std::string text = "c" + std::to_string(cycle) + " ";
                const int n = pick(60);
                for (int k = 0; k < n; ++k)
                    text.push_back(kChars[pick(static_cast<int>(sizeof kChars) - 1)]);
                t["text"] = QString::fromStdString(text);
                effect.push_back({g, SetTextOf(text)});
                break;
            }
            case 1: {
                // One draw in six gives 255, otherwise 0..4.
                const int v = pick(6) == 0 ? 255 : pick(5);
                t["speed"] = v;
                effect.push_back({g, SetByte(0, static_cast<uint8_t>(v))});
                break;
            }
            case 2: {
                const int v = kItemBright[pick(7)];
                t["brightness"] = v;
                effect.push_back({g, SetByte(1, static_cast<uint8_t>(v))});
                break;
            }
            case 3: {
                const int v = pick(2);
                t["effect"] = v;
                effect.push_back({g, SetByte(2, static_cast<uint8_t>(v))});
                break;
            }
            case 4: {
                const int v = pick(256);
                t["show_time"] = v;
                effect.push_back({g, SetByte(3, static_cast<uint8_t>(v))});
                break;
            }
            default: {
                const bool on = pick(2);
                t["in_list"] = on;
                // in_list changes the settings group's list mask, not the item's own record.
                effect.push_back({kSettings, SetBit(item - 1, on)});
                break;
            }
            }
            break;
        }
        default: {
            const int item = 1 + pick(4);
            QJsonObject &t = graphics[item];
            t["index"] = item;
            const int g = kGraph0 + item - 1;
            switch (pick(4)) {
            case 0: {
                const int v = pick(5);
                t["speed"] = v;
                effect.push_back({g, SetByte(0, static_cast<uint8_t>(v))});
                break;
            }
            case 1: {
                const int v = pick(2);
                t["effect"] = v;
                effect.push_back({g, SetByte(2, static_cast<uint8_t>(v))});
                break;
            }
            case 2: {
                const int v = pick(256);
                t["show_time"] = v;
                effect.push_back({g, SetByte(3, static_cast<uint8_t>(v))});
                break;
            }
            default: {
                const bool on = pick(2);
                t["in_list"] = on;
                // Graphics 1..4 own mask bits 10..13.
                effect.push_back({kSettings, SetBit(10 + item - 1, on)});
                break;
            }
            }
            break;
        }
        }
    }
    // The maps order the arrays by item number.
    QJsonArray ta, ga;
    for (auto &t : texts)
        ta.append(t.second);
    for (auto &g : graphics)
        ga.append(g.second);
    if (!ta.isEmpty())
        body["texts"] = ta;
    if (!ga.isEmpty())
        body["graphics"] = ga;
    return {QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), effect};
}

// Matches "<sign>: <kind> <how>", e.g. "s03: change done", anywhere in any line logged since
// `from`.
bool TSoak::LogSays(size_t from, const std::string &sign, const std::string &kind, const std::string &how)
{
    Log->Refresh();
    const std::string what = sign + ": " + kind + " " + how;
    for (const std::string &line : Log->Since(from))
        if (line.find(what) != std::string::npos)
            return true;
    return false;
}

void TSoak::HttpOp(int cycle, uint64_t seed, TSign &s, std::mt19937_64 &rng, bool &abandon)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const std::string base = "/api/v1/signs/" + s.Name;
    THttpCall call;
    call.TimeoutMs = 60000;
    std::string kind, logKind;
    TEffect effect;
    // Out of 100 draws: change 40, graphic 12, message 15, message-end 3, backup 12, restore 10,
    // clock 8.
    const int r = pick(100);
    if (r < 40) {
        auto patch = MakePatch(cycle, rng);
        call.Method = "PATCH";
        call.Target = base;
        call.Headers = {{"Content-Type", "application/json"}};
        call.Body = patch.first;
        effect = patch.second;
        kind = "change";
        logKind = "change";
    } else if (r < 52) {
        const int item = 1 + pick(4);
        std::vector<bool> lit(static_cast<size_t>(LED_GRAPH_WIDTH * LED_GRAPH_HEIGHT));
        // Density 1..6 lights about density/8 of the pixels, and only columns below `width`, which
        // is 32..384 in steps of 32.
        const int density = 1 + pick(6), width = 32 * (1 + pick(12));
        std::string bits(LED_MAX_GRAPH_LEN, '\0');
        for (int y = 0; y < LED_GRAPH_HEIGHT; ++y)
            for (int x = 0; x < LED_GRAPH_WIDTH; ++x)
                if (pick(8) < density && x < width) {
                    lit[static_cast<size_t>(y * LED_GRAPH_WIDTH + x)] = true;
                    // The model's bitmap is built with the sign's own pixel layout rather than
                    // from the BMP.
                    SetSignPixel(reinterpret_cast<uint8_t *>(bits.data()), x, y);
                }
        call.Method = "PUT";
        call.Target = base + "/graphics/" + std::to_string(item);
        call.Headers = {{"Content-Type", "image/bmp"}};
        call.Body = Bmp(lit);
        effect.push_back({kGraph0 + item - 1, SetPicture(bits)});
        kind = "graphic";
        logKind = "graphic";
    } else if (r < 67) {
        call.Method = "POST";
        call.Target = base + "/message";
        call.Headers = {{"Content-Type", "application/json"}};
        const int seconds = 2 + pick(3);
        const std::string text = "URGENT c" + std::to_string(cycle) + " " + std::to_string(pick(100000));
        // One in five messages uses the picture form. Messages last 2..4 s and have no model
        // effect, since Settle requires every message to be down.
        call.Body = pick(5) == 0 ? R"({"picture": {"text": ")" + text + R"("}, "seconds": )" + std::to_string(seconds) + "}"
                                 : R"({"text": ")" + text + R"(", "seconds": )" + std::to_string(seconds) + "}";
        kind = "message";
        logKind = "message";
    } else if (r < 70) {
        call.Method = "DELETE";
        call.Target = base + "/message";
        kind = "message-end";
        logKind = "message-end";
    } else if (r < 82) {
        call.Method = "GET";
        call.Target = base + "/backup";
        kind = "backup";
        logKind = "backup";
    } else if (r < 92) {
        std::shared_ptr<TBackup> b;
        {
            std::lock_guard<std::mutex> lock(BackupMutex);
            if (!Backups.empty())
                b = Backups[static_cast<size_t>(pick(static_cast<int>(Backups.size())))];
        }
        // Before any backup has been taken a restore is skipped without counting an operation.
        if (!b)
            return;
        call.Method = "PUT";
        call.Target = base + "/backup?confirm=1";
        call.Headers = {{"Content-Type", "application/xml"}};
        call.Body = b->Document;
        // All sixteen groups are set, and the backup may come from any sign.
        for (int g = 0; g < kGroups; ++g)
            effect.push_back({g, SetValue(b->Groups[static_cast<size_t>(g)])});
        kind = "restore";
        logKind = "restore";
    } else {
        call.Method = "POST";
        call.Target = base + "/clock";
        call.Headers = {{"Content-Type", "application/json"}};
        // Half the clock calls send {} and half send an explicit time. Neither touches the model.
        call.Body = pick(2) ? "{}" : "{\"time\": \"2026-0" + std::to_string(1 + pick(9)) + "-1" +
                                          std::to_string(pick(10)) + " 1" + std::to_string(pick(10)) + ":3" +
                                          std::to_string(pick(10)) + ":0" + std::to_string(pick(10)) + "\"}";
        kind = "clock";
        logKind = "clock";
    }
    // While the service is down (killed, not started again yet) the request
    // waits: a refused connection tells nothing.
    for (int i = 0; i < 200 && !ServiceUp; ++i)
        Sleep(50);
    // The line count before the call, so LogSays sees only what was logged from now on.
    const size_t from = Log->Refresh();
    // Compared after an unanswered call to tell a kill apart from a request still in progress.
    const int epoch = ServiceEpoch;
    // status 0 means no answer at all within the 60 s timeout.
    const THttpAnswer a = HttpCall(HttpPort, call);
    const std::string what = s.Name + " " + call.Method + " " + call.Target;
    if (a.Status >= 200 && a.Status < 300) {
        Stats.Op("http " + kind, 0);
        // A 2xx means the operation took full effect.
        s.Model.Apply(effect, true);
        // Ending a message when none is up is answered at once, without the sign.
        if (kind != "message-end" && !LogSays(from, s.Name, logKind, "done"))
            Stats.Violation(cycle, seed,
                            what + " answered " + std::to_string(a.Status) + " but the service logged no " + logKind +
                                " done");
        if (kind == "backup") {
            lumeno::TSignState doc;
            std::string why;
            if (!LoadBackup(a.Body, doc, why)) {
                Stats.Violation(cycle, seed, what + " answered 200 with a document " + why);
                return;
            }
            // Narrowing is sound here because this client alone works on this sign during the
            // cycle, and the scheduled show time is left out of the comparison.
            std::vector<std::string> bad = s.Model.Match(doc, true);
            {
                std::lock_guard<std::mutex> lock(Stats.Mutex);
                ++Stats.BackupsChecked;
            }
            for (const auto &b : bad)
                Stats.Violation(cycle, seed, what + " answered 200 with a document the sign never held: " + b);
            if (bad.empty()) {
                auto b = std::make_shared<TBackup>();
                b->Document = a.Body;
                for (int g = 0; g < kGroups; ++g)
                    b->Groups[static_cast<size_t>(g)] = GroupValue(doc, g);
                std::lock_guard<std::mutex> lock(BackupMutex);
                // At most 24 backups are kept; the oldest goes first.
                if (Backups.size() >= 24)
                    Backups.erase(Backups.begin());
                Backups.push_back(b);
            }
        }
    } else if (a.Status == 0) {
        // Without an answer any part of the change may have landed.
        Stats.Op("http " + kind, 2);
        s.Model.Apply(effect, false);
        // A request the service could still be working on would change the
        // sign behind a later one's back: this sign rests for the cycle.
        if (ServiceUp && ServiceEpoch == epoch)
            abandon = true;
    } else {
        Stats.Op("http " + kind, 1);
        // A sign's failure may have written part of the change; a refusal
        // (4xx, 503) wrote nothing, and the soak's requests are all valid.
        if (a.Status == 502) {
            // A 502 is the sign's failure: part of the change may be written, and the log must say
            // so.
            s.Model.Apply(effect, false);
            if (!LogSays(from, s.Name, logKind, "failed"))
                Stats.Violation(cycle, seed, what + " answered 502 but the service logged no " + logKind + " failed");
        } else if (a.Status != 503) {
            // 503 is tolerated and leaves the model as it was; any other status is a violation,
            // since the soak sends only valid requests.
            Stats.Violation(cycle, seed, what + " was refused: " + std::to_string(a.Status) + " " + a.Body);
        }
    }
}

void TSoak::MqttOp(int cycle, uint64_t seed, TSign &s, std::mt19937_64 &rng, bool &abandon)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const std::string topic = std::string("lumeno/") + kNode + "/" + s.Name;
    std::string kind, payload, sub;
    TEffect effect;
    // Out of ten draws: change 6, urgent message 3, clock 1.
    const int r = pick(10);
    if (r < 6) {
        auto patch = MakePatch(cycle, rng);
        sub = "/set";
        payload = patch.first;
        effect = patch.second;
        kind = "change";
    } else if (r < 9) {
        sub = "/message/set";
        payload = R"({"text": "MQTT URGENT c)" + std::to_string(cycle) + " " + std::to_string(pick(100000)) +
                  R"(", "seconds": )" + std::to_string(2 + pick(3)) + "}";
        kind = "message";
    } else {
        sub = "/clock/set";
        payload = "{}";
        kind = "clock";
    }
    for (int i = 0; i < 200 && !Mqtt->ServiceOnline(); ++i)
        Sleep(50);
    // The log position and error count are taken before publishing, so only what follows this
    // command is read.
    const size_t from = Log->Refresh();
    const size_t errorsFrom = Mqtt->ErrorCount();
    const int serviceEpoch = ServiceEpoch, brokerEpoch = BrokerEpoch;
    // A command nobody takes would only wait: sent while the service is on
    // the broker.
    if (!Mqtt->ServiceOnline() || !Mqtt->Publish(topic + sub, payload)) {
        // Nothing reached the service, so the model stays as it was.
        Stats.Op("mqtt " + kind, 3);
        return;
    }
    // Polls for up to 30 s. A done or failed line ends the wait, an error-topic message means
    // refused, and a new service or broker epoch, or a downed service, leaves the command
    // unanswered.
    const auto end = Clock::now() + std::chrono::seconds(30);
    int outcome = 2;
    bool ambiguous = false;
    while (Clock::now() < end) {
        Log->Refresh();
        for (const std::string &line : Log->Since(from)) {
            // Any schedule line for this sign in the window turns a done or failed outcome into
            // unanswered, so the model keeps both outcomes and the sign rests.
            if (line.find("schedule ") != std::string::npos && line.find(" on " + s.Name + " (") != std::string::npos)
                ambiguous = true;
            if (line.find(s.Name + ": " + kind + " done") != std::string::npos)
                outcome = 0;
            else if (line.find(s.Name + ": " + kind + " failed") != std::string::npos)
                outcome = 1;
        }
        if (outcome != 2)
            break;
        if (!Mqtt->Errors(s.Name, errorsFrom).empty()) {
            outcome = 4; // refused before it reached the worker
            break;
        }
        if (ServiceEpoch != serviceEpoch || !ServiceUp || BrokerEpoch != brokerEpoch)
            break;
        Sleep(50);
    }
    if (ambiguous && outcome != 4)
        outcome = 2;
    // Outcomes: 0 done, 1 failed, 2 unanswered, 4 refused.
    if (outcome == 0) {
        Stats.Op("mqtt " + kind, 0);
        s.Model.Apply(effect, true);
        // Gives a late error 300 ms to arrive before checking that none was published for a
        // command logged as done.
        Sleep(300);
        const auto errors = Mqtt->Errors(s.Name, errorsFrom);
        if (!errors.empty())
            Stats.Violation(cycle, seed, "MQTT " + sub + " on " + s.Name + " done, yet answered as an error: " + errors[0]);
    } else if (outcome == 1) {
        Stats.Op("mqtt " + kind, 1);
        s.Model.Apply(effect, false);
        // Its failure must reach the error topic while broker and service stay up.
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < until && Mqtt->Errors(s.Name, errorsFrom).empty())
            Sleep(50);
        // A missing error counts only if the service and the broker kept their epochs, were up
        // throughout and the client stayed connected.
        if (Mqtt->Errors(s.Name, errorsFrom).empty() && serviceEpoch == ServiceEpoch && brokerEpoch == BrokerEpoch &&
            ServiceUp && BrokerUp && Mqtt->Connected())
            Stats.Violation(cycle, seed, "MQTT " + sub + " on " + s.Name + " failed in the service's log, but no error was published");
    } else if (outcome == 4) {
        Stats.Op("mqtt " + kind, 1);
        // The soak's commands are all valid, so a refusal is a violation and the model is left as
        // it was.
        Stats.Violation(cycle, seed,
                        "MQTT " + sub + " on " + s.Name + " was refused: " + Mqtt->Errors(s.Name, errorsFrom)[0]);
    } else {
        // Unlike HTTP, an unanswered MQTT command always rests the sign, since nothing says
        // whether it is still queued.
        Stats.Op("mqtt " + kind, 2);
        s.Model.Apply(effect, false);
        abandon = true;
    }
}

void TSoak::Client(int cycle, uint64_t seed, int client, const std::vector<int> &signs, Clock::time_point until)
{
    // Each client has its own generator derived from the cycle seed and its number, so its draws
    // do not depend on the order in which threads run.
    std::mt19937_64 rng(seed ^ (0x9E37ull * static_cast<uint64_t>(client + 1)));
    std::vector<bool> abandoned(signs.size(), false);
    for (size_t k = 0; Clock::now() < until; ++k) {
        // Goes round its signs in turn, skipping rested ones, until time runs out or every sign is
        // rested.
        const size_t at = k % signs.size();
        if (std::all_of(abandoned.begin(), abandoned.end(), [](bool b) { return b; }))
            break;
        if (abandoned[at])
            continue;
        TSign &s = *Signs[static_cast<size_t>(signs[at])];
        bool abandon = false;
        if (client < kHttpClients)
            HttpOp(cycle, seed, s, rng, abandon);
        else
            MqttOp(cycle, seed, s, rng, abandon);
        abandoned[at] = abandon;
        // A pause of 0..199 ms between operations.
        Sleep(static_cast<int>(rng() % 200));
    }
}

bool TSoak::Settle(int cycle, uint64_t seed)
{
    // Polls once a second. The service counts as settled when the fleet answers with all 16 signs
    // online and no message up, no schedule entry is running, and the state files have not changed
    // between polls.
    const auto end = Clock::now() + std::chrono::seconds(O.SettleSeconds);
    std::string last, why;
    int quiet = 0;
    while (Clock::now() < end) {
        Sleep(1000);
        const THttpAnswer a = HttpGet(HttpPort, "/api/v1/signs");
        const QJsonArray signs =
            QJsonDocument::fromJson(QByteArray::fromStdString(a.Body)).object().value("signs").toArray();
        why.clear();
        if (a.Status != 200 || signs.size() != kSigns)
            why = "the service does not answer";
        for (const auto &v : signs) {
            const QJsonObject e = v.toObject();
            if (e.value("state").toString() != "online")
                why += " " + e.value("name").toString().toStdString() + " is " + e.value("state").toString().toStdString();
            if (e.value("message").isObject())
                why += " " + e.value("name").toString().toStdString() + " shows a message";
        }
        const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(HttpGet(HttpPort, "/api/v1/schedule").Body))
                                       .object()
                                       .value("entries")
                                       .toArray();
        for (const auto &v : entries) {
            const QJsonValue running = v.toObject().value("running");
            // "running" may come as a flag or as a list; either non-empty form means the schedule
            // is busy.
            if ((running.isBool() && running.toBool()) || (running.isArray() && !running.toArray().isEmpty()))
                why += " schedule " + v.toObject().value("name").toString().toStdString() + " runs";
        }
        std::string now;
        // All sixteen state files concatenated; any write between two polls shows up as a
        // difference.
        for (const auto &s : Signs)
            now += ReadText(s->State);
        // Two clean polls in a row that match the one before, so at least three reads about a
        // second apart.
        if (why.empty() && now == last) {
            if (++quiet >= 2)
                return true;
        } else {
            quiet = 0;
        }
        last = now;
    }
    // The last poll's reasons are reported.
    Stats.Violation(cycle, seed, "the service did not settle within " + std::to_string(O.SettleSeconds) + " s:" + why);
    return false;
}

void TSoak::CheckSchedule(int cycle, uint64_t seed)
{
    // Ran twice: a second good run of the same occurrence on the same sign
    // within one run of the service (a killed service may run again what it
    // had not journaled).
    Log->Refresh();
    const std::vector<std::string> lines = Log->Since(ScheduleLogScanned);
    // Each log line is read once across all calls.
    ScheduleLogScanned += lines.size();
    for (const std::string &line : lines) {
        // Each service start begins a new run, within which a second good run of the same key is a
        // violation.
        if (line.find("lumenod: listening on") != std::string::npos) {
            ++ScheduleEpoch;
            continue;
        }
        const size_t at = line.find("schedule m");
        if (at == std::string::npos)
            continue;
        const size_t close = line.find("): ", at);
        if (close == std::string::npos)
            continue;
        // 9 is the length of "schedule ", so the key runs from the entry name up to the closing
        // parenthesis and covers entry, sign and due time.
        const std::string key = line.substr(at + 9, close - at - 9);
        const std::string result = line.substr(close + 3);
        // A result starting with "skipped" is always a violation.
        if (result.rfind("skipped", 0) == 0)
            Stats.Violation(cycle, seed, "schedule " + key + " was " + result);
        // Only "done" and "unchanged" count as good runs.
        if (result != "done" && result != "unchanged")
            continue;
        const auto seen = ScheduleRan.find(key);
        if (seen != ScheduleRan.end() && seen->second == ScheduleEpoch)
            Stats.Violation(cycle, seed, "schedule " + key + " ran twice");
        ScheduleRan[key] = ScheduleEpoch;
    }
    // Skipped: every entry that fell due has a good run on every sign. A run
    // that failed on a lost line runs again once the sign answers, which
    // may come a little after the sign is back: it gets 30 s.
    const time_t now = std::time(nullptr);
    // Only entries due at least 25 s ago and not yet judged are checked.
    std::vector<std::string> due;
    for (const auto &e : Entries)
        if (!EntriesChecked.count(e.first) && e.second <= now - 25)
            due.push_back(e.first);
    std::map<std::string, std::set<std::string>> missing;
    // Up to 30 tries, 1 s apart, recomputing what is missing each time from the service's schedule
    // listing.
    for (int attempt = 0; attempt < 30 && !due.empty(); ++attempt) {
        if (attempt > 0)
            Sleep(1000);
        const QJsonArray entries =
            QJsonDocument::fromJson(QByteArray::fromStdString(HttpGet(HttpPort, "/api/v1/schedule").Body))
                .object()
                .value("entries")
                .toArray();
        std::map<std::string, QJsonObject> byName;
        for (const auto &v : entries)
            byName[v.toObject().value("name").toString().toStdString()] = v.toObject();
        missing.clear();
        for (const std::string &name : due) {
            // Entry "m1016" gives "<day>T10:16:00", matched inside each record's due time.
            const std::string at = Day() + "T" + name.substr(1, 2) + ":" + name.substr(3, 2) + ":00";
            std::set<std::string> ran;
            const auto it = byName.find(name);
            if (it != byName.end())
                for (const auto &l : it->second.value("last").toArray()) {
                    const QJsonObject r = l.toObject();
                    const std::string result = r.value("result").toString().toStdString();
                    // A record counts when it is for this occurrence, ok is true and the result is
                    // done or unchanged.
                    if (r.value("due").toString().toStdString().find(at) != std::string::npos && r.value("ok").toBool() &&
                        (result == "done" || result == "unchanged"))
                        ran.insert(r.value("sign").toString().toStdString());
                }
            for (const auto &s : Signs)
                if (!ran.count(s->Name))
                    missing[name].insert(s->Name);
        }
        if (missing.empty())
            break;
    }
    // Every due entry is marked checked, missing signs included, so each gap is reported once.
    for (const std::string &name : due) {
        EntriesChecked.insert(name);
        std::lock_guard<std::mutex> lock(Stats.Mutex);
        Stats.ScheduleRuns += static_cast<long>(Signs.size() - missing[name].size());
    }
    for (const auto &m : missing)
        for (const auto &sign : m.second)
            Stats.Violation(cycle, seed, "schedule " + m.first + " did not run on " + sign);
}

void TSoak::RunCycle(int cycle)
{
    // The cycle's seed depends only on the base seed and the cycle number, so --first reproduces
    // any cycle of a long run.
    const uint64_t seed = CycleSeed(O.Seed, cycle);
    std::mt19937_64 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const int window = O.OpsSeconds * 1000;

    // Signs that fail this cycle, started again with their faults.
    for (auto &s : Signs) {
        // Each sign fails with chance 1/5 this cycle.
        if (pick(5) != 0)
            continue;
        std::vector<std::string> f = {"--seed", std::to_string(pick(100000))};
        std::string kind;
        switch (pick(5)) {
        // Rates: drop and garble 0.05..0.24, noise 0.05..0.34; silence after 5..84, delay 50..349
        // ms.
        case 0: kind = "sign-drop"; f.insert(f.end(), {"--drop-rate", std::to_string(0.05 + pick(20) / 100.0)}); break;
        case 1: kind = "sign-garble"; f.insert(f.end(), {"--corrupt-rate", std::to_string(0.05 + pick(20) / 100.0)}); break;
        case 2: kind = "sign-noise"; f.insert(f.end(), {"--noise-rate", std::to_string(0.05 + pick(30) / 100.0)}); break;
        case 3: kind = "sign-silent"; f.insert(f.end(), {"--silent-after", std::to_string(5 + pick(80))}); break;
        default: kind = "sign-slow"; f.insert(f.end(), {"--delay-ms", std::to_string(50 + pick(300))}); break;
        }
        Stats.Fault(kind);
        // The sign is stopped and started again with its fault options on the same state file and
        // link.
        s->Process.Stop();
        if (!StartSign(*s, f))
            Abort();
    }

    // The other faults on a time line.
    struct TEvent {
        int At;
        std::function<void()> Do;
    };
    std::vector<TEvent> events;
    // With chance 7/10 the service is killed at 500..window-501 ms and started again 100..1599 ms
    // later.
    if (pick(10) < 7) {
        const int at = 500 + pick(window - 1000), down = 100 + pick(1500);
        events.push_back({at, [this] {
                              // Cleared before the kill so clients wait instead of counting a
                              // refused connection.
                              ServiceUp = false;
                              Service.Kill();
                              std::lock_guard<std::mutex> lock(Stats.Mutex);
                              ++Stats.Kills;
                          }});
        events.push_back({at + down, [this] {
                              if (!StartService())
                                  Abort();
                          }});
    }
    if (pick(4) == 0) {
        // With chance 1/4 the broker is killed at 0..window-2001 ms and down for 500..3999 ms.
        const int at = pick(window - 2000), down = 500 + pick(3500);
        Stats.Fault("broker");
        events.push_back({at, [this] {
                              BrokerUp = false;
                              Broker.Kill();
                              ++BrokerEpoch;
                          }});
        events.push_back({at + down, [this] {
                              if (!StartBroker())
                                  Abort();
                          }});
    }
    if (pick(3) == 0) {
        // With chance 1/3 one of signs 6..15 loses its ser2net for 300..3299 ms.
        TSign *s = Signs[static_cast<size_t>(kDirect + pick(kSigns - kDirect))].get();
        const int at = pick(window - 2000), down = 300 + pick(3000);
        Stats.Fault("ser2net");
        events.push_back({at, [s] { s->Ser2net->Stop(SIGKILL, 0); }});
        events.push_back({at + down, [s] { s->Ser2net->Restart(); }});
    }
    // Up to three resets of the relays of signs 12..15, anywhere in the window; one counts as a
    // fault only when Reset returns more than zero.
    for (int n = pick(4); n > 0; --n) {
        TSign *s = Signs[static_cast<size_t>(kDirect + kNet + pick(kSigns - kDirect - kNet))].get();
        events.push_back({pick(window), [this, s] {
                              if (s->Relay->Reset() > 0)
                                  Stats.Fault("tls-reset");
                          }});
    }
    // Run in time order. A restart may fall after the window ends; it still runs before the
    // clients are joined.
    std::sort(events.begin(), events.end(), [](const TEvent &a, const TEvent &b) { return a.At < b.At; });

    // The clients: each takes its share of the signs for this cycle.
    std::vector<int> order(kSigns);
    for (int i = 0; i < kSigns; ++i)
        order[static_cast<size_t>(i)] = i;
    // The shuffle gives client c the signs at shuffled positions c, c+4, c+8 and c+12, four each,
    // so no two clients ever share a sign in a cycle.
    std::shuffle(order.begin(), order.end(), rng);
    const auto start = Clock::now();
    const auto until = start + std::chrono::milliseconds(window);
    std::vector<std::thread> clients;
    for (int c = 0; c <= kHttpClients; ++c) {
        std::vector<int> mine;
        for (int i = c; i < kSigns; i += kHttpClients + 1)
            mine.push_back(order[static_cast<size_t>(i)]);
        // `mine` is copied into the thread, since the loop's vector goes away.
        clients.emplace_back([this, cycle, seed, c, mine, until] { Client(cycle, seed, c, mine, until); });
    }
    for (const TEvent &e : events) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(e.At));
        e.Do();
    }
    for (auto &t : clients)
        t.join();

    // Faults off.
    for (auto &s : Signs) {
        // Faulted signs are restarted clean; stopped ser2nets, the broker and the service are
        // brought back.
        if (!s->Faults.empty()) {
            s->Process.Stop();
            if (!StartSign(*s, {}))
                Abort();
        }
        if (s->Ser2net && !s->Ser2net->Running() && !s->Ser2net->Restart()) {
            std::cerr << "service soak: ser2net did not start again: " << s->Ser2net->Error() << "\n";
            Abort();
        }
    }
    if (!Broker.Running() && !StartBroker())
        Abort();
    if (!Service.Running() && !StartService())
        Abort();

    const size_t before = Stats.Violations.size();
    // The states and schedule are judged only after a successful settle; a failed settle is
    // already a violation.
    if (Settle(cycle, seed)) {
        for (auto &s : Signs) {
            lumeno::TSignState st;
            std::string why;
            if (!lumeno::TSignState::Parse(ReadText(s->State), st, why)) {
                Stats.Violation(cycle, seed, s->Name + "'s state file: " + why);
                continue;
            }
            // Narrowing here makes the settled state the model for the checks that follow.
            for (const auto &bad : s->Model.Match(st, true))
                Stats.Violation(cycle, seed, s->Name + ": " + bad);
        }
        CheckSchedule(cycle, seed);
    }
    // The next cycle starts from what the signs hold (after a violation too).
    for (auto &s : Signs) {
        lumeno::TSignState st;
        std::string why;
        // Models reset whether or not the checks passed, so one violation does not repeat in every
        // later cycle.
        if (lumeno::TSignState::Parse(ReadText(s->State), st, why))
            s->Model.Reset(st);
    }
    // Prints the cycle only with --verbose or when it added violations.
    if (O.Verbose || Stats.Violations.size() != before)
        std::cout << "cycle " << cycle << ": " << (Stats.Violations.size() - before) << " violation(s), "
                  << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() << " s\n"
                  << std::flush;
}

void TSoak::Teardown()
{
    // The MQTT client goes first, while the broker is still up.
    Mqtt.reset();
    Service.Stop();
    Broker.Stop();
    for (auto &s : Signs) {
        if (s->Relay)
            s->Relay->Stop();
        if (s->Ser2net)
            s->Ser2net->Kill();
        s->Process.Stop();
    }
    // The folder is kept with --keep or after any violation, for inspection.
    if (!O.Keep && Stats.Violations.empty())
        fs::remove_all(Dir);
    else
        std::cout << "service soak: scratch folder kept: " << Dir.string() << "\n";
}

void TSoak::Abort()
{
    Service.Kill();
    Broker.Kill();
    for (auto &s : Signs) {
        if (s->Ser2net)
            s->Ser2net->Kill();
        s->Process.Kill();
    }
    std::cerr << "service soak: stopped; the scratch folder is " << Dir.string() << "\n";
    // _Exit skips destructors and exit handlers; the exit code 2 means the soak itself could not
    // go on.
    std::_Exit(2);
}

int TSoak::Run()
{
    const auto t0 = Clock::now();
    if (!Setup()) {
        Teardown();
        return 2;
    }
    // A failure to settle at startup is recorded as a violation of cycle -1 and gives exit 1.
    if (!Settle(-1, O.Seed)) {
        Teardown();
        return 1;
    }
    // The cycles start from what the signs hold once settled.
    for (auto &s : Signs) {
        lumeno::TSignState st;
        std::string why;
        if (lumeno::TSignState::Parse(ReadText(s->State), st, why))
            s->Model.Reset(st);
    }
    for (int c = O.First; c < O.First + O.Cycles; ++c)
        RunCycle(c);
    // A short run still sees a schedule entry through.
    if (Stats.ScheduleRuns == 0 && !Entries.empty()) {
        // Names "mHHMM" sort in time order, so the map's first entry is the earliest minute.
        const time_t first = Entries.begin()->second;
        // Waits until one second past CheckSchedule's 25 s threshold for that entry.
        while (std::time(nullptr) < first + 26)
            Sleep(500);
        CheckSchedule(O.First + O.Cycles - 1, CycleSeed(O.Seed, O.First + O.Cycles - 1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    Teardown();

    long ops = 0, http = 0, mqtt = 0;
    std::string kinds;
    std::map<std::string, long> byKind;
    for (const auto &o : Stats.Ops) {
        ops += o.second;
        (o.first.rfind("http", 0) == 0 ? http : mqtt) += o.second;
        // Strips the "http " or "mqtt " prefix, both five characters, so kinds are summed over
        // both protocols.
        byKind[o.first.substr(5)] += o.second;
    }
    for (const auto &k : byKind)
        kinds += (kinds.empty() ? "" : ", ") + k.first + " " + std::to_string(k.second);
    std::string clients;
    for (const auto &o : Stats.Ops)
        clients += (clients.empty() ? "" : ", ") + o.first + " " + std::to_string(o.second);
    std::string faults;
    for (const auto &f : Stats.Faults)
        faults += (faults.empty() ? "" : ", ") + f.first + " " + std::to_string(f.second);
    std::cout << "service soak: base seed " << O.Seed << ", cycles " << O.First << "-" << (O.First + O.Cycles - 1)
              << " (" << O.Cycles << " cycles) in " << static_cast<long>(seconds) << " s\n"
              << "  operations: " << ops << " (HTTP " << http << ", MQTT " << mqtt << "); by kind: " << kinds << "\n"
              << "  by client: " << clients << "\n"
              << "  answered ok " << Stats.Ok << ", failed " << Stats.Failed << ", unanswered " << Stats.Unanswered
              << ", not sent (service not on the broker) " << Stats.NotSent << "\n"
              << "  lumenod killed (SIGKILL) " << Stats.Kills << " times; faults: " << (faults.empty() ? "none" : faults)
              << "\n"
              << "  backups checked " << Stats.BackupsChecked << ", schedule runs checked " << Stats.ScheduleRuns
              << "\n"
              << "  per minute: " << static_cast<long>(ops * 60 / std::max(seconds, 1.0)) << " operations, "
              << static_cast<double>(Stats.Kills) * 60 / std::max(seconds, 1.0) << " kills\n"
              << "  violations: " << Stats.Violations.size() << "\n";
    for (const auto &v : Stats.Violations)
        std::cout << "  " << v << "\n";
    return Stats.Violations.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // With SIGPIPE ignored, a write to a peer that has gone away fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "lumenod-soak: " << a << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&]() -> long {
            const std::string v = value();
            char *end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // Rejects an empty value, trailing characters and negative numbers, with exit 2.
            if (v.empty() || *end || n < 0) {
                std::cerr << "lumenod-soak: " << a << " takes a whole number, not " << v << "\n";
                std::exit(2);
            }
            return n;
        };
        // Options are read in order; a repeated option takes its last value.
        if (a == "--cycles")
            o.Cycles = static_cast<int>(number());
        else if (a == "--first")
            o.First = static_cast<int>(number());
        else if (a == "--seed")
            o.Seed = static_cast<uint64_t>(number());
        else if (a == "--ops-seconds")
            o.OpsSeconds = std::max(3, static_cast<int>(number()));
        else if (a == "--settle-seconds")
            o.SettleSeconds = static_cast<int>(number());
        else if (a == "--work")
            o.Work = value();
        else if (a == "--keep")
            o.Keep = true;
        else if (a == "--verbose")
            o.Verbose = true;
        else if (a == "--sign")
            o.Sign = value();
        else if (a == "--lumenod")
            o.Lumenod = value();
        else if (a == "--ser2net")
            o.Ser2net = value();
        else if (a == "--broker")
            o.Broker = value();
        else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "lumenod-soak: unknown option " << a << "\n" << kUsage;
            return 2;
        }
    }
    TSoak soak(o);
    return soak.Run();
}
