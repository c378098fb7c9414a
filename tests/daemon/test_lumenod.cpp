// lumenod as an operator runs it: the real program over real HTTP on
// loopback, in front of virtual signs on pseudo-terminals (one of them
// through the real ser2net). What a sign holds is read from its state file;
// what was sent to it, from its frame log.
#include "LumenodFixture.h"

using namespace lumeno::daemontest;

// Starts two signs and checks each reading route of the HTTP interface against them, plus the
// event and frame streams. The PATCH of hall partway through only gives the event stream a change
// to report.
TEST_F(Lumenod, EveryReadingEndpointAnswers)
{
    AddSign("lobby");
    AddSign("hall");
    WriteFiles();
    // The service log goes into the failure message because StartService only reports whether the
    // ready line appeared, not why it did not.
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
    ASSERT_TRUE(WaitRead("lobby"));
    ASSERT_TRUE(WaitRead("hall"));

    // Health is asked without a token. The header checks require answers to carry nosniff and to
    // set neither a cookie nor a cross-origin permission.
    const THttpAnswer health = HttpGet(Port, "/api/v1/health");
    EXPECT_EQ(health.Status, 200);
    EXPECT_TRUE(Json(health.Body).value("version").isString());
    EXPECT_EQ(health.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(health.Header("set-cookie"), "");
    EXPECT_EQ(health.Header("access-control-allow-origin"), "");

    // The list gives each sign's summary but never its configuration. Only the single-sign entry
    // carries "config", as the contains check below requires.
    const QJsonArray signs = Json(HttpGet(Port, "/api/v1/signs").Body).value("signs").toArray();
    ASSERT_EQ(signs.size(), 2);
    for (const auto &v : signs) {
        const QJsonObject s = v.toObject();
        EXPECT_EQ(s.value("state").toString(), "online");
        EXPECT_EQ(s.value("firmware").toString(), "LUMENO-VS 1.0");
        // A trailing Z means last_seen is reported as UTC text.
        EXPECT_TRUE(s.value("last_seen").toString().endsWith("Z"));
        EXPECT_TRUE(s.value("message").isNull());
        EXPECT_FALSE(s.contains("config"));
    }
    const QJsonObject lobby = Entry("lobby");
    // The sample configuration has ten text items, and index 0 of the JSON array is the sign's
    // first text.
    EXPECT_EQ(lobby.value("config").toObject().value("texts").toArray().size(), 10);
    EXPECT_EQ(lobby.value("config").toObject().value("texts").toArray()[0].toObject().value("text").toString(),
              "Welcome to Lumeno");
    EXPECT_TRUE(lobby.value("config").toObject().value("texts").toArray()[0].toObject().value("in_list").isBool());

    // A fresh read sees what was changed behind the service's back.
    const TToolResult cli = RunTool(LUMENO_CLI_BIN, {"--port", Signs[0]->Process.Path(), "set-text", "2", "Behind"}, Dir);
    // The command-line tool wrote text 2 straight to the sign's terminal, so the service's copy is
    // stale. fresh=1 forces a new read, and array index 1 (text 2) must then show "Behind".
    ASSERT_EQ(cli.Code, 0) << cli.Err;
    const QJsonObject fresh = Json(HttpGet(Port, "/api/v1/signs/lobby?fresh=1").Body);
    EXPECT_EQ(fresh.value("config").toObject().value("texts").toArray()[1].toObject().value("text").toString(),
              "Behind");

    // A PNG file starts with one non-ASCII byte followed by the letters PNG. substr(1, 3) checks
    // that signature, not the picture.
    const THttpAnswer png = HttpGet(Port, "/api/v1/signs/lobby/preview.png?at=1.5");
    EXPECT_EQ(png.Status, 200);
    EXPECT_EQ(png.Header("content-type"), "image/png");
    EXPECT_EQ(png.Body.substr(1, 3), "PNG");

    // Only the text of the backup is checked: an XML declaration and a Digest element somewhere in
    // it.
    const THttpAnswer backup = HttpGet(Port, "/api/v1/signs/lobby/backup");
    EXPECT_EQ(backup.Status, 200);
    EXPECT_NE(backup.Body.find("Digest"), std::string::npos);
    EXPECT_NE(backup.Body.find("<?xml"), std::string::npos);

    // Metrics are matched as plain text. The gauge of online signs must read exactly 2, and the
    // read and HTTP 200 counters need only exist.
    const THttpAnswer metrics = HttpGet(Port, "/metrics");
    EXPECT_EQ(metrics.Status, 200);
    EXPECT_NE(metrics.Body.find("lumeno_signs{state=\"online\"} 2"), std::string::npos) << metrics.Body;
    EXPECT_NE(metrics.Body.find("lumeno_operations_total{kind=\"read\",result=\"ok\"}"), std::string::npos);
    EXPECT_NE(metrics.Body.find("lumeno_operation_duration_seconds_bucket"), std::string::npos);
    EXPECT_NE(metrics.Body.find("lumeno_http_requests_total{status=\"200\"}"), std::string::npos);

    // Streams: the entries at once, then every change; frames while read.
    THttpStreamReader events;
    // The event stream first sends the current entries, so hall appears with no change at all. The
    // "event: sign" line is awaited only after the PATCH below.
    ASSERT_TRUE(events.Open(Port, "/api/v1/events"));
    EXPECT_EQ(events.Status(), 200);
    EXPECT_TRUE(events.WaitFor("\"name\":\"hall\"", 5000));
    ASSERT_EQ(HttpSend(Port, "PATCH", "/api/v1/signs/hall", "application/json", R"({"default_speed": 1})").Status, 200);
    EXPECT_TRUE(events.WaitFor("event: sign", 5000));
    THttpStreamReader frames;
    // At fps=20 the stream sends frames while it is read. The find comparison requires the first
    // width field in the body to be 384.
    ASSERT_TRUE(frames.Open(Port, "/api/v1/signs/lobby/frames?fps=20"));
    EXPECT_TRUE(frames.WaitFor("\"levels\":\"", 5000));
    EXPECT_EQ(frames.Body().find("\"width\":384"), frames.Body().find("\"width\""));
    // Readers that go away while frames are drawn for them (a page scrolled,
    // a tab closed) leave the service running.
    for (int i = 0; i < 4; ++i) {
        // Each reader waits for one frame and then closes mid-stream. The 300 ms pause lets the
        // service meet the closed connection before the next one opens; the health check after
        // four rounds shows it kept running.
        THttpStreamReader gone;
        ASSERT_TRUE(gone.Open(Port, "/api/v1/signs/hall/frames?fps=25"));
        EXPECT_TRUE(gone.WaitFor("\"levels\":\"", 5000));
        gone.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(HttpGet(Port, "/api/v1/health").Status, 200);

    // With no token file configured, a request without a token is given the read-write role.
    const THttpAnswer session = HttpGet(Port, "/api/v1/session");
    EXPECT_EQ(Json(session.Body).value("role").toString(), "read-write");
}

TEST_F(Lumenod, APatchWritesOnlyWhatItNamesAndKeepsChangesMadeElsewhere)
{
    TSign *served = ServeOneSign("lobby");
    ASSERT_TRUE(served);
    TSign &s = *served;
    // Records maps names such as "text 3" to that record's content in the sign's state file. This
    // snapshot is the baseline for every comparison below.
    const auto before = Records(s.State);
    // The write count is taken after the service's initial read, so later counts measure only what
    // the PATCHes send.
    const size_t writesBefore = Writes(s.Log).size();

    // Three numberings meet here. JSON index 4 is returned at array position 3 and stored as
    // record "text 3", so the one changed record below is "text 3".
    const THttpAnswer a = HttpSend(Port, "PATCH", "/api/v1/signs/lobby", "application/json",
                                   R"({"texts": [{"index": 4, "text": "Offer of the day", "speed": "fast"}]})");
    ASSERT_EQ(a.Status, 200) << a.Body;
    EXPECT_EQ(Json(a.Body).value("config").toObject().value("texts").toArray()[3].toObject().value("text").toString(),
              "Offer of the day");
    auto after = Records(s.State);
    // Every other record must be unchanged. after[...] inserts an empty string for a record that
    // vanished, so a missing record also fails.
    for (const auto &r : before) {
        if (r.first != "text 3") {
            EXPECT_EQ(after[r.first], r.second) << r.first;
        }
    }
    EXPECT_NE(after["text 3"], before.at("text 3"));
    // Writes counts only write commands with a data flag, so the reads the service makes around
    // the write do not change the count.
    EXPECT_EQ(Writes(s.Log).size(), writesBefore + 1); // one text write, nothing else

    // The same PATCH again writes nothing.
    ASSERT_EQ(HttpSend(Port, "PATCH", "/api/v1/signs/lobby", "application/json",
                       R"({"texts": [{"index": 4, "text": "Offer of the day"}]})")
                  .Status,
              200);
    // The same text again differs from nothing the service holds, so no write is sent and the
    // count stays at one.
    EXPECT_EQ(Writes(s.Log).size(), writesBefore + 1);

    // A change made with the command line is not undone by the next PATCH.
    const TToolResult cli = RunTool(LUMENO_CLI_BIN, {"--port", s.Process.Path(), "set-text", "4", "Changed at the desk"}, Dir);
    // The tool numbers texts from 1 like the API, so item 4 is record "text 3". The PATCH that
    // follows names only the mode, so it must not send back the service's older copy of that text.
    ASSERT_EQ(cli.Code, 0) << cli.Err;
    ASSERT_EQ(HttpSend(Port, "PATCH", "/api/v1/signs/lobby", "application/json", R"({"mode": "Text 2"})").Status, 200);
    after = Records(s.State);
    // The state file holds text encoded, so the check looks for the encoded first word of the
    // tool's text.
    EXPECT_NE(after["text 3"].find("4368616e676564"), std::string::npos); // "Changed" still there
}

TEST_F(Lumenod, AnUrgentMessageComesAndGoesAndTheSignEndsAsBefore)
{
    TSign *served = ServeOneSign("lobby");
    ASSERT_TRUE(served);
    TSign &s = *served;
    const auto before = Records(s.State);

    // The message borrows a text item and switches the display mode for 3 seconds. Both changes
    // are read back from the state file below.
    const THttpAnswer a = HttpSend(Port, "POST", "/api/v1/signs/lobby/message", "application/json",
                                   R"({"text": "Fire drill at 10:00", "seconds": 3})");
    ASSERT_EQ(a.Status, 200) << a.Body;
    EXPECT_EQ(Json(a.Body).value("message").toObject().value("text").toString(), "Fire drill at 10:00");
    auto during = Records(s.State);
    // The message text lands in record "text 9". The two characters at offset 2 of "settings" are
    // the slice this test follows for the display mode.
    EXPECT_NE(during["text 9"], before.at("text 9"));
    EXPECT_EQ(during["settings"].substr(2, 2), "0b"); // showing Text 10
    // A change of the display mode during the message is kept for afterwards.
    ASSERT_EQ(HttpSend(Port, "PATCH", "/api/v1/signs/lobby", "application/json", R"({"mode": "Clock"})").Status, 200);
    // The mode change to Clock is accepted with 200 but not sent while the message is up, so the
    // slice still shows the message's mode.
    EXPECT_EQ(Records(s.State)["settings"].substr(2, 2), "0b");

    // The message lasts 3 seconds. It has ended once the entry's message field is null, and up to
    // 15 s is allowed for that.
    ASSERT_TRUE(Eventually([&] { return Entry("lobby").value("message").isNull(); }, 15000));
    auto expected = before;
    // The expected end state is the sign as before, except that the mode slice holds "01", the
    // value the test expects from the Clock change made during the message.
    expected["settings"] = before.at("settings").substr(0, 2) + "01" + before.at("settings").substr(4);
    EXPECT_EQ(Records(s.State), expected);

    // A picture message, ended early with DELETE.
    ASSERT_EQ(HttpSend(Port, "POST", "/api/v1/signs/lobby/message", "application/json",
                       R"({"picture": {"text": "Über \u4e2d", "align": "center"}, "seconds": 600})")
                  .Status,
              200);
    // A picture message is drawn into record "graph 3" instead of a text item.
    EXPECT_NE(Records(s.State)["graph 3"], expected["graph 3"]);
    // DELETE ends it long before its 600 seconds. Every record must return to the expected state,
    // and the service's own file for the running message must be gone.
    ASSERT_EQ(HttpSend(Port, "DELETE", "/api/v1/signs/lobby/message", "", "").Status, 200);
    EXPECT_EQ(Records(s.State), expected);
    EXPECT_FALSE(fs::exists(Dir / "state" / "lobby.message.json"));
}

TEST_F(Lumenod, AKilledServiceTakesTheMessageDownOnTime)
{
    TSign *served = ServeOneSign("lobby");
    ASSERT_TRUE(served);
    TSign &s = *served;
    const auto before = Records(s.State);
    // The time is taken before the POST, so the lower bound below counts from the earliest moment
    // the message could have started.
    const auto posted = Clock::now();
    ASSERT_EQ(HttpSend(Port, "POST", "/api/v1/signs/lobby/message", "application/json",
                       R"({"text": "Back in five minutes", "seconds": 4})")
                  .Status,
              200);
    // Kill gives the service no chance to take the message down. The state check right after
    // confirms the message is still on the sign.
    Service.Kill();
    EXPECT_NE(Records(s.State), before);
    // A new service process must find the message in its state directory and remove it when its 4
    // seconds have passed.
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(Eventually([&] { return Records(s.State) == before; }, 20000));
    // At least 4 s must have passed since the POST, so the restarted service did not remove the
    // message early.
    EXPECT_GE(Clock::now() - posted, std::chrono::seconds(4)); // not before its time
    EXPECT_TRUE(Eventually([&] { return Entry("lobby").value("message").isNull(); }));
}

TEST_F(Lumenod, ASignBehindSer2netGoesOfflineAndComesBack)
{
    const std::string ser2net = FindSer2net();
    // Without ser2net on this machine, the test is skipped instead of failed.
    if (ser2net.empty())
        GTEST_SKIP() << "ser2net is not installed";
    TSign &s = AddSign("remote");
    ASSERT_TRUE(Ser2net.Start(ser2net, s.Process.Path(), Dir.string()));
    // The ports map replaces the sign's terminal path in the fleet file with a socket URL on
    // ser2net's raw port.
    WriteFiles({{"remote", "socket://127.0.0.1:" + std::to_string(Ser2net.RawPort())}});
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(WaitState("remote", "online"));
    // Killing ser2net cuts the TCP line. A fresh read fails at once with 502, while the state
    // turns offline only when the periodic probe notices.
    Ser2net.Kill();
    // A request finds it gone at once; the probe tells it too.
    EXPECT_EQ(HttpGet(Port, "/api/v1/signs/remote?fresh=1").Status, 502);
    ASSERT_TRUE(WaitState("remote", "offline"));
    ASSERT_TRUE(Ser2net.Restart());
    // The longer wait covers the probe finding ser2net back and the sign being read again.
    EXPECT_TRUE(WaitState("remote", "online", 30000));
}

// The fleet file's ca=, cert= and key= reach the sign's port: a sign behind
// ser2net's TLS accepter with client authentication is online with them, and
// one without a certificate stays offline with the server's reason logged.
TEST_F(Lumenod, ASignBehindSer2netOverTlsUsesTheFleetFilesCertificate)
{
    const std::string ser2net = FindSer2net();
    if (ser2net.empty())
        GTEST_SKIP() << "ser2net is not installed";
    std::string error;
    // MakeTestPki writes the CA, server and client keys and certificates used below into Dir.
    ASSERT_TRUE(MakeTestPki(Dir.string(), error)) << error;
    TSign &s = AddSign("vault");
    TSer2netTls tls;
    tls.Key = (Dir / "server.key").string();
    tls.Cert = (Dir / "server.crt").string();
    tls.Ca = (Dir / "ca.crt").string();
    tls.AuthDir = (Dir / "auth").string();
    // With client authentication on, ser2net refuses a TLS peer that presents no certificate
    // signed by the CA.
    tls.ClientAuth = true;
    Ser2net.SetTls(tls);
    ASSERT_TRUE(Ser2net.Start(ser2net, s.Process.Path(), Dir.string()));
    // Both signs trust the same CA. Only vault is also given cert= and key=, so only its
    // connection can authenticate.
    const std::string files = "ca=" + (Dir / "ca.crt").string() + "\n";
    WriteText(Dir / "signs.ini", "[vault]\nport=" + Ser2net.Url("rfc2217+tls") + "\ntimeout=1000\n" + files +
                                     "cert=" + (Dir / "client.crt").string() + "\nkey=" +
                                     (Dir / "client.key").string() + "\n[bare]\nport=" + Ser2net.Url("tls") +
                                     "\ntimeout=1000\n" + files);
    // lumenod.ini is written by hand because WriteFiles would also rewrite signs.ini from Signs,
    // which holds only vault, and the bare section would be lost.
    WriteText(Dir / "lumenod.ini", "[service]\nfleet=signs.ini\nstate-dir=" + (Dir / "state").string() +
                                       "\nprobe-interval=5\n[http]\nlisten=127.0.0.1:0\n");
    ASSERT_TRUE(StartService());
    EXPECT_TRUE(WaitState("vault", "online")) << ReadText(Dir / "lumenod.log");
    EXPECT_TRUE(WaitRead("vault"));
    EXPECT_TRUE(WaitState("bare", "offline"));
    // substr(6) drops the scheme from the tls URL, leaving the address as the logged reason names
    // it.
    const std::string says = Ser2net.Url("tls").substr(6) + " requires a client certificate";
    EXPECT_TRUE(Eventually([&] { return ReadText(Dir / "lumenod.log").find(says) != std::string::npos; }))
        << ReadText(Dir / "lumenod.log");
}

TEST_F(Lumenod, TokensAndTheFilesThatHoldThem)
{
    AddSign("lobby");
    // The token file has a comment line, a full token, and a second token marked read-only by a
    // trailing word.
    WriteText(Dir / "tokens", "# tokens\n" + kToken + "\n" + kReadOnly + " read-only\n");
    ::chmod((Dir / "tokens").c_str(), 0640);
    WriteFiles({}, "token-file=" + (Dir / "tokens").string() + "\n");
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
    // Health needs no token. The sign list is refused with 401 without a token and with a wrong
    // one.
    EXPECT_EQ(HttpGet(Port, "/api/v1/health").Status, 200);
    EXPECT_EQ(HttpGet(Port, "/api/v1/signs").Status, 401);
    EXPECT_EQ(HttpGet(Port, "/api/v1/signs", "wrong-token-wrong-token-wrong-token-00").Status, 401);
    // A correct token in the query string is still refused. It only counts when passed as
    // HttpGet's token argument.
    EXPECT_EQ(HttpGet(Port, "/api/v1/signs?token=" + kToken).Status, 401);
    EXPECT_EQ(HttpGet(Port, "/api/v1/signs", kReadOnly).Status, 200);
    EXPECT_EQ(Json(HttpGet(Port, "/api/v1/session", kReadOnly).Body).value("role").toString(), "read-only");
    // A read-only token may read, and its session reports read-only, but a PATCH with it is
    // forbidden with 403.
    EXPECT_EQ(HttpSend(Port, "PATCH", "/api/v1/signs/lobby", "application/json", R"({"mode": 1})", kReadOnly).Status,
              403);
    // Waiting for the read now needs a token, since unauthenticated requests are refused.
    ASSERT_TRUE(WaitRead("lobby", kToken));
    EXPECT_EQ(HttpSend(Port, "PATCH", "/api/v1/signs/lobby", "application/json", R"({"mode": 1})", kToken).Status, 200);
    // The full token must never be written to the service's log.
    EXPECT_EQ(ReadText(Dir / "lumenod.log").find(kToken), std::string::npos);
    Service.Stop();

    std::string log;
    ::chmod((Dir / "tokens").c_str(), 0644);
    // At mode 0644 the token file is readable by others, so lumenod refuses to start with exit
    // code 3 and names the reason.
    EXPECT_EQ(RefusedStart(log), 3);
    EXPECT_NE(log.find("other users can read"), std::string::npos) << log;
    ::chmod((Dir / "tokens").c_str(), 0640);
    // The token file is back at 0640, so only the new cause can refuse this start: listening on
    // all addresses with tokens but without tls-cert.
    WriteText(Dir / "lumenod.ini", "[service]\nfleet=signs.ini\n[http]\nlisten=0.0.0.0:0\ntoken-file=" +
                                       (Dir / "tokens").string() + "\n");
    EXPECT_EQ(RefusedStart(log), 3);
    EXPECT_NE(log.find("tls-cert"), std::string::npos) << log;
}

TEST_F(Lumenod, BadRequestsAreAnsweredAndWriteNothing)
{
    TSign *served = ServeOneSign("lobby");
    ASSERT_TRUE(served);
    TSign &s = *served;
    const size_t writes = Writes(s.Log).size();
    const auto before = Records(s.State);
    const std::string sign = "/api/v1/signs/lobby";
    const std::string json = "application/json";
    // Each case gives the request, the status it must get and the error code its body must carry.
    // Every case must also leave the sign untouched, which is checked after the loop.
    struct Case {
        const char *Method;
        std::string Target, Type, Body;
        int Status;
        const char *Code;
    } cases[] = {
        {"PATCH", sign, json, "{\"mode\": ", 400, "bad_json"},
        {"PATCH", sign, json, "[1, 2]", 400, "bad_json"},
        {"PATCH", sign, json, R"({"colour": "red"})", 400, "bad_value"},
        {"PATCH", sign, json, R"({"mode": 16})", 400, "bad_value"},
        {"PATCH", sign, json, R"({"default_brightness": 50})", 400, "bad_value"},
        {"PATCH", sign, json, R"({"texts": [{"index": 2, "in_list": "yes"}]})", 400, "bad_value"},
        {"PATCH", sign, json, R"({"texts": [{"index": 2, "text": "\u4e2d\u6587"}]})", 422, "refused"},
        {"PATCH", sign, "text/plain", R"({"mode": 1})", 415, "unsupported_type"},
        {"PATCH", sign, "", R"({"mode": 1})", 415, "unsupported_type"},
        {"PATCH", "/api/v1/signs/nobody", json, R"({"mode": 1})", 404, "not_found"},
        {"DELETE", sign, "", "", 405, "method_not_allowed"},
        {"GET", "/api/v1/nothing", "", "", 404, "not_found"},
        {"GET", sign + "/preview.png?at=-1", "", "", 400, "bad_value"},
        {"GET", sign + "?fresh=1&fresh=0", "", "", 400, "bad_query"},
        {"PUT", sign + "/graphics/2", "image/png", "not a picture", 422, "refused"},
        {"PUT", sign + "/graphics/2", json, R"({"text": "x", "font": "No Such Font 123"})", 422, "refused"},
        {"PUT", sign + "/backup", "application/xml", "<LED><broken", 422, "file_refused"},
        {"PUT", sign + "/backup", "application/xml", "<?xml version=\"1.0\"?><Other/>", 422, "file_refused"},
        {"POST", sign + "/clock", json, R"({"time": "2024-13-01 00:00:00"})", 400, "bad_value"},
        {"POST", sign + "/message", json, R"({"text": "x", "seconds": 0})", 400, "bad_value"},
        {"POST", sign + "/message", json, R"({"text": "\u4e2d", "seconds": 5})", 422, "refused"},
        {"POST", sign + "/message", json, "{\"text\": \"" + std::string(251, 'x') + "\", \"seconds\": 5}", 422, "refused"},
    };
    // Every error body must have a code, a non-empty message and a steps array, even when no sign
    // operation ran.
    for (const Case &c : cases) {
        const THttpAnswer a = HttpSend(Port, c.Method, c.Target, c.Type, c.Body);
        EXPECT_EQ(a.Status, c.Status) << c.Method << " " << c.Target << " " << c.Body << " -> " << a.Body;
        const QJsonObject e = Json(a.Body).value("error").toObject();
        EXPECT_EQ(e.value("code").toString().toStdString(), c.Code) << c.Body << " -> " << a.Body;
        EXPECT_FALSE(e.value("message").toString().isEmpty());
        EXPECT_TRUE(e.value("steps").isArray());
    }
    // A wrong Host, a huge body, huge headers.
    THttpCall host;
    host.Target = "/api/v1/signs";
    // A Host header naming anything other than the listening address is answered with 421
    // Misdirected Request.
    host.Headers = {{"Host", "evil.example:" + std::to_string(Port)}};
    EXPECT_EQ(HttpCall(Port, host).Status, 421);
    THttpCall big;
    big.Method = "PATCH";
    big.Target = sign;
    // Content-Length is set to about 2 MB and no body is sent. The 413 must therefore come from
    // the header alone.
    big.Headers = {{"Content-Type", json}, {"Content-Length", "2000000"}};
    EXPECT_EQ(HttpCall(Port, big).Status, 413);
    THttpCall headers;
    headers.Target = "/api/v1/signs";
    // A single 9000-byte header is answered with 431 Request Header Fields Too Large.
    headers.Headers = {{"X-Filler", std::string(9000, 'a')}};
    EXPECT_EQ(HttpCall(Port, headers).Status, 431);
    // A picture too large is refused before it is decoded.
    std::string bmp = "BM";
    // 54 bytes are the BMP file header (14) plus the info header (40), and put32 stores
    // little-endian values. The fields give file size 54, pixel offset 54, width 5000, height 16,
    // one plane and 24 bits. No pixel data follows, so the refusal must come from the header, and
    // the message must name the limit 4096.
    bmp.resize(54, '\0');
    auto put32 = [&bmp](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 5000); // width
    put32(22, 16);   // height
    bmp[26] = 1;
    bmp[28] = 24;
    const THttpAnswer wide = HttpSend(Port, "PUT", sign + "/graphics/1", "image/bmp", bmp);
    EXPECT_EQ(wide.Status, 422);
    EXPECT_NE(wide.Body.find("4096"), std::string::npos) << wide.Body;

    // After every rejected request, no write command may have reached the sign and no record may
    // have changed.
    EXPECT_EQ(Writes(s.Log).size(), writes);
    EXPECT_EQ(Records(s.State), before);
}

TEST_F(Lumenod, PicturesBackupsRestoresAndTheClock)
{
    TSign *served = ServeOneSign("lobby");
    ASSERT_TRUE(served);
    TSign &s = *served;
    const std::string sign = "/api/v1/signs/lobby";

    // The backup is taken first. It is restored below to undo both picture writes.
    const THttpAnswer backup = HttpGet(Port, sign + "/backup");
    ASSERT_EQ(backup.Status, 200);
    const auto before = Records(s.State);

    // A text drawn into graphic 2, then a PNG of the sign's own preview into graphic 3.
    THttpAnswer a = HttpSend(Port, "PUT", sign + "/graphics/2", "application/json",
                             R"({"text": "Drawn", "align": "center", "bold": true})");
    // The URL numbers graphics from 1 and records from 0, so graphics/2 changes "graph 1", and
    // graphics/3 below changes "graph 2".
    ASSERT_EQ(a.Status, 200) << a.Body;
    EXPECT_NE(Records(s.State)["graph 1"], before.at("graph 1"));
    const THttpAnswer png = HttpGet(Port, sign + "/preview.png?at=0");
    // The sign's own preview PNG at time 0 is used as the uploaded picture.
    a = HttpSend(Port, "PUT", sign + "/graphics/3", "image/png", png.Body);
    ASSERT_EQ(a.Status, 200) << a.Body;
    EXPECT_NE(Records(s.State)["graph 2"], before.at("graph 2"));

    // The backup taken before brings everything back, verified.
    a = HttpSend(Port, "PUT", sign + "/backup", "application/xml", backup.Body);
    ASSERT_EQ(a.Status, 200) << a.Body;
    // Restoring the earlier backup must leave every record exactly as it was before the pictures.
    EXPECT_EQ(Records(s.State), before);
    // A damaged one is refused and sends nothing.
    std::string damaged = backup.Body;
    const size_t at = damaged.find("name=\"Text 1\"");
    ASSERT_NE(at, std::string::npos);
    // The first '>' after the "<data" that follows Text 1's name ends that tag, so +1 is the first
    // character of its data. Swapping 0 and 1 there gives a one-character change the service must
    // detect.
    char &digit = damaged[damaged.find('>', damaged.find("<data", at)) + 1];
    digit = digit == '0' ? '1' : '0';
    const size_t writes = Writes(s.Log).size();
    a = HttpSend(Port, "PUT", sign + "/backup", "application/xml", damaged);
    EXPECT_EQ(a.Status, 422) << a.Body;
    // The refused restore must send no write command at all.
    EXPECT_EQ(Writes(s.Log).size(), writes);

    a = HttpSend(Port, "POST", sign + "/clock", "application/json", R"({"time": "2030-01-02 03:04:05"})");
    ASSERT_EQ(a.Status, 200) << a.Body;
    const QJsonObject clock = Json(HttpGet(Port, sign + "?fresh=1").Body).value("config").toObject().value("clock").toObject();
    // The sign keeps a two-digit year, so 2030 reads back as 30.
    EXPECT_EQ(clock.value("year").toInt(), 30);
    EXPECT_EQ(clock.value("month").toInt(), 1);
    // A clock POST with no body and no content type is also accepted.
    EXPECT_EQ(HttpSend(Port, "POST", sign + "/clock", "", "").Status, 200);
}

TEST_F(Lumenod, AFullQueueIsAnswered503AndABusyPortIsNotOffline)
{
    // The virtual sign delays each exchange by 150 ms, so 24 PATCHes at once outrun the service's
    // queue.
    TSign *served = ServeOneSign("slow", {"--delay-ms", "150"});
    ASSERT_TRUE(served);
    TSign &s = *served;
    std::vector<std::thread> clients;
    std::vector<THttpAnswer> answers(24);
    // Each thread sends default_speed i % 5, giving values 0 to 4.
    for (size_t i = 0; i < answers.size(); ++i)
        clients.emplace_back([this, &answers, i] {
            answers[i] = HttpSend(Port, "PATCH", "/api/v1/signs/slow", "application/json",
                                  "{\"default_speed\": " + std::to_string(i % 5) + "}");
        });
    for (auto &c : clients)
        c.join();
    // Every answer must be either 200 or 503. Each 503 carries Retry-After 5, at least one request
    // is turned away, and at least 16 are served.
    int ok = 0, full = 0;
    for (const THttpAnswer &a : answers) {
        ok += a.Status == 200;
        if (a.Status == 503) {
            ++full;
            EXPECT_EQ(a.Header("retry-after"), "5");
        }
    }
    EXPECT_EQ(ok + full, static_cast<int>(answers.size()));
    EXPECT_GE(full, 1);
    EXPECT_GE(ok, 16);

    // Another program holds the port: busy, not offline; free again: online.
    const int fd = ::open(s.Process.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // The lock succeeds only once the service has closed the terminal, so the loop waits for that.
    // From then on the test holds the port.
    ASSERT_TRUE(Eventually([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; })); // once the service let go
    // The fresh read cannot open the port, so it fails as line_lost. The sign is reported busy,
    // not offline.
    const THttpAnswer held = HttpGet(Port, "/api/v1/signs/slow?fresh=1");
    EXPECT_EQ(held.Status, 502);
    EXPECT_EQ(Json(held.Body).value("error").toObject().value("code").toString(), "line_lost");
    EXPECT_EQ(Entry("slow").value("state").toString(), "busy");
    ::close(fd);
    // With the test's descriptor closed, the next fresh read opens the port again and the sign is
    // online.
    EXPECT_EQ(HttpGet(Port, "/api/v1/signs/slow?fresh=1").Status, 200);
    EXPECT_EQ(Entry("slow").value("state").toString(), "online");
}

TEST_F(Lumenod, ReloadTakesNewSignsAndTermStopsCleanly)
{
    AddSign("lobby");
    WriteFiles();
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(WaitRead("lobby"));
    // Hall is added to the fleet file, and SIGHUP makes the running service reread it and read the
    // new sign.
    AddSign("hall");
    WriteFiles();
    ::kill(Service.Pid(), SIGHUP);
    ASSERT_TRUE(WaitRead("hall"));
    // A refused fleet file keeps the signs.
    WriteText(Dir / "signs.ini", "[broken\n");
    ::kill(Service.Pid(), SIGHUP);
    // A fleet file that cannot be parsed is logged as refused on reload, and both signs stay
    // served.
    EXPECT_TRUE(Eventually([&] { return ReadText(Dir / "lumenod.log").find("refused") != std::string::npos; }));
    EXPECT_EQ(Json(HttpGet(Port, "/api/v1/signs").Body).value("signs").toArray().size(), 2);
    // SIGTERM with up to 25 s to exit must give exit status 0 and the "stopped" log line.
    EXPECT_EQ(Service.Stop(25000, SIGTERM), 0);
    EXPECT_NE(ReadText(Dir / "lumenod.log").find("lumenod: stopped"), std::string::npos);
}

TEST_F(Lumenod, ServesTlsWithItsCertificate)
{
    AddSign("lobby");
    const std::string cert = (Dir / "cert.pem").string(), key = (Dir / "key.pem").string();
    const TToolResult made = RunTool("/usr/bin/openssl",
                                     {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                      "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext",
                                      "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert},
                                     Dir);
    ASSERT_EQ(made.Code, 0) << made.Err;
    ::chmod(key.c_str(), 0640);
    // The key is at 0640 before the start, since a key others can read is refused, as shown at the
    // end of this test.
    WriteFiles({}, "tls-cert=" + cert + "\ntls-key=" + key + "\n");
    ASSERT_TRUE(StartService("https")) << ReadText(Dir / "lumenod.log");
    const std::string url = "https://127.0.0.1:" + std::to_string(Port) + "/api/v1/health";
    // curl trusts the certificate only through --cacert, and must then reach health with exit code
    // 0.
    TToolResult r = RunTool("/usr/bin/curl", {"-s", "--cacert", cert, url}, Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("version"), std::string::npos);
    r = RunTool("/usr/bin/curl", {"-s", url}, Dir); // not trusted without the certificate
    EXPECT_NE(r.Code, 0);
    // Status 0 means the plain HTTP client got no HTTP answer from the TLS port.
    EXPECT_EQ(HttpGet(Port, "/api/v1/health").Status, 0); // plain HTTP gets no answer
    Service.Stop();
    // A key others can read is refused at start.
    ::chmod(key.c_str(), 0644);
    std::string log;
    // With the key at 0644, lumenod refuses to start with exit 3 and names the TLS key in its log.
    EXPECT_EQ(RefusedStart(log), 3);
    EXPECT_NE(log.find("TLS key"), std::string::npos) << log;
}

TEST_F(Lumenod, AFleetWithNoSignsYetIsServedAndSignsComeWithAReload)
{
    // The fleet file as the package installs it: comments, no sign.
    WriteFiles();
    // WriteFiles writes lumenod.ini, then signs.ini is replaced with commented-out lines only, a
    // file that names no sign.
    WriteText(Dir / "signs.ini", "; [lobby]\n; port=ttyUSB0\n");
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
    // An empty fleet is logged but served: health answers, and the sign list is empty.
    EXPECT_NE(ReadText(Dir / "lumenod.log").find("has no signs yet"), std::string::npos)
        << ReadText(Dir / "lumenod.log");
    EXPECT_EQ(HttpGet(Port, "/api/v1/health").Status, 200);
    const THttpAnswer none = HttpGet(Port, "/api/v1/signs");
    EXPECT_EQ(none.Status, 200);
    EXPECT_TRUE(Json(none.Body).value("signs").toArray().isEmpty()) << none.Body;
    // lumeno-cli stays strict about the same file.
    EXPECT_EQ(RunTool(LUMENO_CLI_BIN, {"fleet", (Dir / "signs.ini").string(), "read"}, Dir).Code, 3);

    // A sign added to the fleet file is served after SIGHUP.
    TSign &s = AddSign("lobby");
    // The new fleet file names the sign's terminal directly, and SIGHUP makes the service read it.
    WriteText(Dir / "signs.ini", "[lobby]\nport=" + s.Process.Path() + "\ntimeout=1000\n");
    ASSERT_EQ(::kill(Service.Pid(), SIGHUP), 0);
    ASSERT_TRUE(WaitRead("lobby"));
    // A broken fleet file on reload keeps the signs as they were.
    WriteText(Dir / "signs.ini", "[lobby]\nport=" + s.Process.Path() + "\ncolour=red\n");
    ASSERT_EQ(::kill(Service.Pid(), SIGHUP), 0);
    // An unknown key makes the reload fail, and the one sign already served stays.
    ASSERT_TRUE(Eventually(
        [&] { return ReadText(Dir / "lumenod.log").find("fleet file was refused") != std::string::npos; }));
    EXPECT_EQ(Json(HttpGet(Port, "/api/v1/signs").Body).value("signs").toArray().size(), 1);
    // SIGTERM stops it cleanly.
    EXPECT_EQ(Service.Stop(25000), 0) << ReadText(Dir / "lumenod.log");

    // At start, only a file that names no sign is taken as empty: a missing
    // or broken fleet file is still refused.
    struct Case {
        // Each case is a fleet file, or none, that must still stop lumenod at start, and a piece
        // of text its log must contain.
        const char *What;
        const char *Fleet; // nullptr: no file
        const char *Says;
    } cases[] = {
        {"missing", nullptr, "signs.ini"},
        {"sign without a port", "[lobby]\n", "no port= line"},
        {"unknown key", "[lobby]\nport=ttyS0\ncolour=red\n", "line 3"},
    };
    // The service was stopped above, so each RefusedStart runs a new lumenod with the same
    // lumenod.ini.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // The old file is removed first, so the missing case really has no file and the others
        // start from their own text.
        fs::remove(Dir / "signs.ini");
        if (c.Fleet)
            WriteText(Dir / "signs.ini", c.Fleet);
        std::string log;
        EXPECT_EQ(RefusedStart(log), 3);
        EXPECT_NE(log.find(c.Says), std::string::npos) << log;
    }
}

TEST_F(Lumenod, AMessageThatEndsWhileTheSignIsOfflineComesDownWhenItAnswersAgain)
{
    // The sign is reached through a link of its own, so that a sign started
    // again on a new terminal is the same port to the service.
    const std::string link = (Dir / "lobby-port").string();
    // With --link, the virtual sign exposes its terminal at this path. The fleet is pointed at the
    // link, and the entry must report it as the port before the message is posted.
    TSign *served = ServeOneSign("lobby", {"--link", link});
    ASSERT_TRUE(served);
    TSign &s = *served;
    WriteFiles({{"lobby", link}});
    ::kill(Service.Pid(), SIGHUP);
    ASSERT_TRUE(Eventually([&] { return Entry("lobby").value("port").toString().toStdString() == link; }));
    const auto before = Records(s.State);

    ASSERT_EQ(HttpSend(Port, "POST", "/api/v1/signs/lobby/message", "application/json",
                       R"({"text": "Closed for lunch", "seconds": 2})")
                  .Status,
              200);
    // The sign process stops with the 2-second message still on it.
    s.Process.Stop(); // the sign goes away with the message up
    ASSERT_TRUE(WaitState("lobby", "offline"));
    // After 3 seconds the message has run out, but the service cannot reach the sign to take it
    // down.
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the message ends meanwhile
    EXPECT_FALSE(Entry("lobby").value("message").isNull()) << "nothing could take it down yet";

    // The restarted sign reuses the same state file, frame log and link, without --sample, so the
    // service reaches the new terminal through the same port.
    const std::vector<std::string> args = {"--state", s.State.string(), "--frame-log", s.Log.string(), "--link", link};
    ASSERT_TRUE(s.Process.Start(LUMENO_SIGN_BIN, args, (Dir / "run").string(), (Dir / "lobby.err").string()));
    // Up to 90 s is allowed for the service to see the sign again and remove the overdue message.
    ASSERT_TRUE(Eventually([&] { return Entry("lobby").value("message").isNull(); }, 90000));
    EXPECT_EQ(Records(s.State), before);
    EXPECT_EQ(Entry("lobby").value("state").toString(), "online");
}

TEST_F(Lumenod, ASignThatRefusesWritesIsAnswered502NamingTheStep)
{
    // With an error rate of 1 the virtual sign refuses every write, while reads still work, so the
    // initial read passes.
    TSign *served = ServeOneSign("stubborn", {"--error-rate", "1"});
    ASSERT_TRUE(served);
    const auto before = Records(served->State);
    const THttpAnswer a = HttpSend(Port, "PATCH", "/api/v1/signs/stubborn", "application/json",
                                   R"({"texts": [{"index": 2, "text": "Never written"}]})");
    // The write fails with 502, and the first step named in the error must be the write of text 2.
    EXPECT_EQ(a.Status, 502);
    const QJsonObject e = Json(a.Body).value("error").toObject();
    EXPECT_EQ(e.value("code").toString(), "refused") << a.Body;
    ASSERT_FALSE(e.value("steps").toArray().isEmpty());
    EXPECT_TRUE(e.value("steps").toArray()[0].toString().contains("write text 2")) << a.Body;
    // Nothing was written, so every record is unchanged. The sign still answered, so it is
    // reported online.
    EXPECT_EQ(Records(served->State), before);
    // The sign answered: it is online, not offline.
    EXPECT_EQ(Entry("stubborn").value("state").toString(), "online");
}
