/*
 * Builds the list of ports that find searches, runs the sign search while polling it for a
 * progress line, and prints one result per port, either as text lines or as a JSON object written
 * out as text. The ports command lists serial ports with their descriptions. FindPortList resolves
 * each name to its device, so a device that has two names is searched only once. RunFind polls
 * every 20 ms until the finder stops, then reads the final results.
 */
#include "CliFind.h"
#include "CliCommands.h"
#include "Translations.h"

#include "COM_API.h"
#include "SignFinder.h"
#include "SignValues.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace lumeno {

namespace {

// Where a port name leads: the device behind links, or the plain device path
// when it cannot be resolved (a missing port).
std::string DeviceKey(const std::string &name)
{
    // realpath follows symbolic links, so a link name and the device it points to give the same
    // key; for a port that does not exist it fails, and the unresolved path becomes the key.
    const std::string path = TCommPortDriver::DevicePath(name);
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

// A JSON string literal (quotes and escapes) for `text`.
std::string JsonString(const std::string &text)
{
    // The text is wrapped in a one-element array so that Qt's JSON writer does the quoting and
    // escaping; mid then drops the leading [ and trailing ]. For a"b the compact array is
    // ["a\"b"], which yields "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

std::string ResultLine(const TFindResult &r)
{
    switch (r.State) {
    case TFindState::Found:
        return r.HasFirmware
                   ? FillText(TrText("LumenoCli", "%1: sign found at %2 bit/s, firmware %3"),
                              {r.Port, std::to_string(r.Baud), r.Firmware})
                   : FillText(TrText("LumenoCli", "%1: sign found at %2 bit/s, no firmware text in its answer"),
                              {r.Port, std::to_string(r.Baud)});
    case TFindState::Unusable: return r.Port + ": " + r.Error;
    case TFindState::NoSign: return FillText(TrText("LumenoCli", "%1: no sign at any speed"), {r.Port});
    default: return FillText(TrText("LumenoCli", "%1: search not finished"), {r.Port});
    }
}

// The "ports" object; the fields in their documented order.
std::string ResultsJson(const std::vector<TFindResult> &results)
{
    // Written as text so the fields keep the order port, baud, firmware, error; a QJsonObject
    // would write its keys sorted.
    std::string out = "{\n    \"ports\": [";
    for (size_t i = 0; i < results.size(); ++i) {
        const TFindResult &r = results[i];
        const bool found = r.State == TFindState::Found;
        out += i == 0 ? "\n" : ",\n";
        out += "        {\n";
        out += "            \"port\": " + JsonString(r.Port) + ",\n";
        // baud is null unless the state is Found; firmware also needs HasFirmware; error appears
        // only for Unusable ports.
        out += "            \"baud\": " + (found ? std::to_string(r.Baud) : std::string("null")) + ",\n";
        out += "            \"firmware\": " + (found && r.HasFirmware ? JsonString(r.Firmware) : std::string("null"));
        if (r.State == TFindState::Unusable)
            out += ",\n            \"error\": " + JsonString(r.Error);
        out += "\n        }";
    }
    // An empty list closes on the same line, giving "ports": [].
    out += results.empty() ? "]\n}\n" : "\n    ]\n}\n";
    return out;
}

} // namespace

std::vector<std::string> FindPortList(const std::vector<std::string> &given)
{
    // givenKeys[i] is the key of given[i]; the second loop relies on that pairing.
    std::vector<std::string> givenKeys;
    for (const std::string &g : given)
        givenKeys.push_back(DeviceKey(g));
    std::vector<std::string> ports;
    std::vector<std::string> keys;
    auto add = [&](const std::string &name, const std::string &key) {
        for (const std::string &k : keys)
            if (k == key)
                return;
        ports.push_back(name);
        keys.push_back(key);
    };
    // A discovered port whose device was also given is skipped here, so that device is added later
    // under the name given on the command line.
    for (const TSerialPortEntry &e : ListSerialPortEntries(false)) {
        const std::string name = e.Name.toStdString();
        const std::string key = DeviceKey(name);
        bool alsoGiven = false;
        for (const std::string &k : givenKeys)
            alsoGiven = alsoGiven || k == key;
        if (!alsoGiven)
            add(name, key);
    }
    // add still drops a given name whose key is already present, so a device named twice on the
    // command line is searched once, under its first name.
    for (size_t i = 0; i < given.size(); ++i)
        add(given[i], givenKeys[i]);
    return ports;
}

int RunFind(const std::vector<std::string> &ports, bool json, uint32_t timeoutMs)
{
    TSignFinder finder;
    finder.SetPorts(ports);
    finder.SetTimeoutMs(timeoutMs);
    TProgressLine progress;
    finder.Start();
    // Progress counts speeds: a port has SearchSpeeds().size() steps, and a finished port counts
    // all of them. Example: 3 speeds and 2 ports, one finished and one with 1 speed tried, give 4
    // of 6 steps, shown as 66%.
    const int perPort = static_cast<int>(TSignFinder::SearchSpeeds().size());
    const int portCount = static_cast<int>(ports.size());
    const int total = perPort * portCount;
    while (finder.Running()) {
        if (progress.On() && !ports.empty()) {
            int done = 0;
            for (const TFindResult &r : finder.Results())
                done += r.Final() ? perPort : r.SpeedsTried;
            progress.Show(FillText(TrCount("LumenoCli", "Searching %n ports for a sign: %1%", nullptr, portCount),
                                   {std::to_string(total > 0 ? done * 100 / total : 100)}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    finder.Wait();
    progress.Clear();

    const std::vector<TFindResult> results = finder.Results();
    bool anyFound = false;
    for (const TFindResult &r : results)
        anyFound = anyFound || r.State == TFindState::Found;
    if (json) {
        std::cout << ResultsJson(results);
    } else {
        for (const TFindResult &r : results)
            std::cout << ResultLine(r) << "\n";
        if (results.empty())
            Err(TrText("LumenoCli", "no serial ports found; name one: lumeno-cli find PORT"));
    }
    std::cout.flush();
    // The exit code depends only on whether some port found a sign; ports that were unusable or
    // had no sign both lead to exSign.
    return anyFound ? exDone : exSign;
}

int CmdPorts(const TArgs &a, const TLinkSettings &)
{
    const QList<TSerialPortEntry> ports = ListSerialPortEntries(false);
    if (a.Flags.count("json")) {
        QJsonArray arr;
        for (const TSerialPortEntry &p : ports) {
            QJsonObject o;
            o["name"] = p.Name;
            o["description"] = p.Description;
            arr.append(o);
        }
        std::cout << QJsonDocument(arr).toJson(QJsonDocument::Indented).toStdString();
        return exDone;
    }
    for (const TSerialPortEntry &p : ports) {
        std::cout << Utf8(p.Name);
        if (!p.Description.isEmpty())
            std::cout << '\t' << Utf8(p.Description);
        std::cout << '\n';
    }
    std::cout.flush();
    return exDone;
}

int CmdFind(const TArgs &a, const TLinkSettings &)
{
    long timeout = 0;
    auto it = a.Values.find("timeout");
    // When --timeout is not given, timeout stays 0, which RunFind passes on as the default of each
    // speed.
    if (it != a.Values.end() && !ParseNumber(it->second, 1, 600000, timeout))
        return Usage(LumenoCli::tr("invalid --timeout \"%1\" (milliseconds, 1 to 600000)").arg(Q(it->second)));
    for (const std::string &p : a.Positional)
        if (p.empty())
            return Usage(LumenoCli::tr("find: empty port name"));
    return RunFind(FindPortList(a.Positional), a.Flags.count("json") > 0, static_cast<uint32_t>(timeout));
}

} // namespace lumeno
