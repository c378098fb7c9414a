#pragma once
// The fixture of the tests that run lumenod as an operator runs it: the real
// program over real HTTP on loopback, in front of virtual signs on
// pseudo-terminals. What a sign holds is read from its state file; what was
// sent to it, from its frame log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "HttpClient.h"
#include "Ser2netProcess.h"
#include "SignProcess.h"
#include "SignStateRecords.h"
#include "ToolRun.h"

namespace lumeno::daemontest {

using namespace lumeno::testsupport;
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

const std::string kToken = "service-test-token-0123456789abcdef";
const std::string kReadOnly = "service-test-read-only-0123456789abcdef";

inline QJsonObject Json(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

template <typename F> inline bool Eventually(F f, int timeoutMs = 20000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return f();
}


// Write commands in a frame log ("1B 01 20 CC ..." with a data flag), by code.
inline std::vector<int> Writes(const fs::path &log)
{
    std::vector<int> out;
    std::istringstream in(ReadText(log));
    std::string line;
    while (std::getline(in, line)) {
        unsigned b[7] = {};
        if (std::sscanf(line.c_str(), "%x %x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6]) != 7)
            continue;
        const bool write = b[3] == 1 || b[3] == 3 || b[3] == 7 || b[3] == 9;
        if (write && (b[6] == 0 || b[6] == 2))
            out.push_back(static_cast<int>(b[3]));
    }
    return out;
}

struct TSign {
    std::string Name;
    TSignProcess Process;
    fs::path State, Log;
};

class Lumenod : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = fs::temp_directory_path() / ("lumenod-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir / "run");
    }
    void TearDown() override
    {
        Service.Kill();
        for (auto &s : Signs)
            s->Process.Stop();
        Ser2net.Kill();
        if (!HasFailure())
            fs::remove_all(Dir);
    }

    TSign &AddSign(const std::string &name, const std::vector<std::string> &extra = {})
    {
        auto s = std::make_unique<TSign>();
        s->Name = name;
        s->State = Dir / (name + ".state");
        s->Log = Dir / (name + ".frames");
        std::vector<std::string> args = {"--sample", "--state", s->State.string(), "--frame-log", s->Log.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_TRUE(s->Process.Start(LUMENO_SIGN_BIN, args, (Dir / "run").string(), (Dir / (name + ".err")).string()));
        Signs.push_back(std::move(s));
        return *Signs.back();
    }

    // Writes the fleet and the service's file; `ports` overrides a sign's port.
    void WriteFiles(const std::map<std::string, std::string> &ports = {}, const std::string &http = {})
    {
        std::string fleet;
        for (auto &s : Signs) {
            const auto p = ports.find(s->Name);
            fleet += "[" + s->Name + "]\nport=" + (p != ports.end() ? p->second : s->Process.Path()) +
                     "\ntimeout=1000\n";
        }
        for (const auto &p : ports)
            if (std::none_of(Signs.begin(), Signs.end(), [&](const auto &s) { return s->Name == p.first; }))
                fleet += "[" + p.first + "]\nport=" + p.second + "\ntimeout=1000\n";
        WriteText(Dir / "signs.ini", fleet);
        WriteText(Dir / "lumenod.ini", "[service]\nfleet=signs.ini\nstate-dir=" + (Dir / "state").string() +
                                           "\nprobe-interval=5\n" + ServiceKeys + "[http]\nlisten=127.0.0.1:0\n" + http + Sections);
    }

    bool StartService(const std::string &scheme = "http")
    {
        TSignOptions o;
        o.Binary = LUMENOD_BIN;
        o.Args = {"--config", (Dir / "lumenod.ini").string()};
        o.Env = Env;
        o.StderrPath = (Dir / "lumenod.log").string();
        o.AppendStderr = true;
        o.ReadyLogPrefix = "lumenod: listening on " + scheme + "://127.0.0.1:";
        o.ReadyTimeoutMs = 15000;
        if (!Service.Start(o))
            return false;
        Port = static_cast<uint16_t>(std::atoi(Service.Path().c_str()));
        return Port != 0;
    }

    // One sign, the service in front of it, the sign read and the service
    // idle again; null (the test has failed) when any of it did not happen.
    TSign *ServeOneSign(const std::string &name, const std::vector<std::string> &extra = {})
    {
        TSign &s = AddSign(name, extra);
        WriteFiles();
        if (!StartService() || !WaitRead(name)) {
            ADD_FAILURE() << "the service did not read " << name << ":\n" << ReadText(Dir / "lumenod.log");
            return nullptr;
        }
        Quiet(s);
        return &s;
    }

    // Runs lumenod expecting it to refuse its files; its exit code and log.
    int RefusedStart(std::string &log)
    {
        const TToolResult r = RunTool(LUMENOD_BIN, {"--config", (Dir / "lumenod.ini").string()}, Dir, 15000);
        log = r.Err;
        return r.Code;
    }

    QJsonObject Entry(const std::string &name, const std::string &token = {})
    {
        return Json(HttpGet(Port, "/api/v1/signs/" + name, token).Body);
    }
    bool WaitState(const std::string &name, const std::string &state, int timeoutMs = 20000,
                   const std::string &token = {})
    {
        return Eventually([&] { return Entry(name, token).value("state").toString().toStdString() == state; },
                          timeoutMs);
    }
    bool WaitRead(const std::string &name, const std::string &token = {})
    {
        return Eventually([&] { return Entry(name, token).value("config").isObject(); });
    }
    // Waits until the worker is idle: an unchanged frame log for a while.
    void Quiet(const TSign &s, int ms = 600)
    {
        std::string last = ReadText(s.Log);
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const std::string now = ReadText(s.Log);
            if (now == last)
                return;
            last = now;
        }
    }

    fs::path Dir;
    // Further keys of [service] ("clock-sync=daily 03:00\n"), and further
    // sections of the service's file ([schedule ...], [live ...]).
    std::string ServiceKeys;
    std::string Sections;
    // Further variables of lumenod's environment.
    std::vector<std::pair<std::string, std::string>> Env;
    std::vector<std::unique_ptr<TSign>> Signs;
    TSignProcess Service;
    TSer2netProcess Ser2net;
    uint16_t Port = 0;
};


} // namespace lumeno::daemontest
