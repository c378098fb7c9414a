// The service's web page in a real browser: Debian's Chromium, headless,
// driven through chromedriver, against the real lumenod in front of virtual
// signs. What the page shows is read from the page; what reached a sign,
// from its state file.
#include "LumenodFixture.h"

#include <QImage>

#include "WebDriver.h"

using namespace lumeno::daemontest;

namespace {

class WebPage : public Lumenod {
protected:
    // Three signs behind tokens, one of them away; the browser at `width`.
    void Serve(int width = 1280, int height = 900, const std::string &language = "en", int moreSigns = 0)
    {
        AddSign("hall");
        AddSign("lobby");
        for (int i = 1; i <= moreSigns; ++i)
            AddSign("shop-" + std::to_string(i));
        WriteText(Dir / "tokens", kToken + "\n" + kReadOnly + " read-only\n");
        ::chmod((Dir / "tokens").c_str(), 0640);
        WriteFiles({{"away", (Dir / "nothing-here").string()}}, "token-file=" + (Dir / "tokens").string() + "\n");
        ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
        ASSERT_TRUE(WaitRead("hall", kToken) && WaitRead("lobby", kToken));
        for (int i = 1; i <= moreSigns; ++i)
            ASSERT_TRUE(WaitRead("shop-" + std::to_string(i), kToken));
        ASSERT_TRUE(Browser.Start(width, height, language)) << Browser.Error();
        ASSERT_TRUE(Browser.Navigate(Url()));
    }
    std::string Url(const std::string &hash = {}) { return "http://127.0.0.1:" + std::to_string(Port) + "/" + hash; }
    void SignIn(const std::string &token)
    {
        const std::string input = Browser.Find("form.signin input[type=password]");
        ASSERT_FALSE(input.empty()) << "no sign-in form";
        Browser.Clear(input);
        Browser.Type(input, token);
        Browser.Click(Browser.Find("form.signin button[type=submit]"));
    }
    std::string Text(const std::string &script) { return Browser.Execute(script).toString().toStdString(); }
    void TearDown() override
    {
        Browser.Stop();
        Lumenod::TearDown();
    }
    TWebDriver Browser;
};

} // namespace

TEST_F(WebPage, SignInCardsAndTheSignPlayingLive)
{
    Serve();
    // A wrong token is refused and the form stays.
    SignIn("wrong-token-0123456789abcdef0123456789");
    EXPECT_TRUE(Browser.WaitUntil(
        "return (document.querySelector('form.signin .error') || {}).textContent === 'The service did not take the token.'"));
    SignIn(kToken);
    ASSERT_TRUE(Browser.WaitUntil("return document.querySelectorAll('.card').length === 3"));
    EXPECT_TRUE(Browser.WaitUntil(
        "return [...document.querySelectorAll('.card')].map(c => c.getAttribute('aria-label') + ':' + c.dataset.state)"
        ".join(' ') === 'away:offline hall:online lobby:online'"))
        << Text("return [...document.querySelectorAll('.card')].map(c => c.getAttribute('aria-label') + ':' + "
                "c.dataset.state).join(' ')");
    EXPECT_EQ(Text("return sessionStorage.getItem('lumeno-token')"), kToken);

    // The canvas plays: two pictures a second apart differ (the sample scrolls).
    ASSERT_TRUE(Browser.WaitUntil("return !!(window.lumenoFrames && window.lumenoFrames.hall)"));
    const std::string first = Text("return document.querySelector('[aria-label=hall] canvas').toDataURL()");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_NE(Text("return document.querySelector('[aria-label=hall] canvas').toDataURL()"), first);

    // The last frame's levels are what lumeno-cli preview draws at its time.
    const QJsonObject frame =
        Browser
            .Execute("const f = window.lumenoLastFrame; return {sign: f.sign, t: f.t, width: f.width, "
                     "height: f.height, levels: Array.from(f.levels)}")
            .toObject();
    const std::string sign = frame.value("sign").toString().toStdString();
    const THttpAnswer backup = HttpGet(Port, "/api/v1/signs/" + sign + "/backup", kToken);
    ASSERT_EQ(backup.Status, 200);
    WriteText(Dir / "frame.xml", backup.Body);
    char at[64];
    std::snprintf(at, sizeof at, "%.17g", frame.value("t").toDouble());
    const TToolResult preview = RunTool(LUMENO_CLI_BIN, {"preview", "--backup", (Dir / "frame.xml").string(), "--at", at,
                                                         (Dir / "frame.png").string()},
                                        Dir);
    ASSERT_EQ(preview.Code, 0) << preview.Err;
    const QImage png((Dir / "frame.png").c_str());
    ASSERT_EQ(png.width(), frame.value("width").toInt());
    ASSERT_EQ(png.height(), frame.value("height").toInt());
    const QJsonArray levels = frame.value("levels").toArray();
    ASSERT_EQ(levels.size(), png.width() * png.height());
    int differ = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            differ += qGray(png.pixel(x, y)) != levels[y * png.width() + x].toInt();
    EXPECT_EQ(differ, 0) << "at t = " << at;

    // Leaving the page and coming back, again and again, still plays: the
    // streams of a page that went end with it (the browser keeps only a few
    // connections to one service).
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Browser.Navigate("about:blank"));
        ASSERT_TRUE(Browser.Navigate(Url()));
        EXPECT_TRUE(Browser.WaitUntil("return !!window.lumenoLastFrame", 5000)) << "visit " << i;
    }

    // Signing out forgets the token.
    Browser.Click(Browser.Find("#signout"));
    EXPECT_FALSE(Browser.Find("form.signin input[type=password]").empty());
    EXPECT_EQ(Browser.Execute("return sessionStorage.getItem('lumeno-token')").toString(), QString());
}

TEST_F(WebPage, EverySignOnTheScreenPlaysBeyondTheBrowsersConnectionsPerServer)
{
    // Nine signs that answer on the screen at once: more than the six
    // connections a browser keeps open to one server.
    Serve(1280, 3000, "en", 7);
    SignIn(kToken);
    ASSERT_TRUE(Browser.WaitUntil("return document.querySelectorAll('.card').length === 10"));
    EXPECT_TRUE(Browser.WaitUntil("return Object.keys(window.lumenoFrames || {}).length === 9", 20000))
        << Text("return Object.keys(window.lumenoFrames || {}).sort().join(', ')");
    // Still playing: every one of them drew a frame again just now.
    EXPECT_TRUE(Browser.WaitUntil(
        "const now = Date.now(); return Object.values(window.lumenoFrames).filter(f => now - f.time < 1000).length === 9"));
}

TEST_F(WebPage, EditSaveMessageAndARefusedBackup)
{
    Serve();
    SignIn(kToken);
    ASSERT_TRUE(Browser.WaitUntil("return document.querySelectorAll('.card').length === 3"));
    Browser.Navigate(Url("#sign/hall"));
    TSign &hall = *Signs[0];
    const std::string text2 = Browser.Find("[aria-label='Text 2'] input[type=text]");
    ASSERT_FALSE(text2.empty());
    // Every control has a name a screen reader reads.
    EXPECT_EQ(Text("return [...document.querySelectorAll('input, select, button')].filter(c => "
                   "!(c.labels && c.labels.length) && !c.getAttribute('aria-label') && !c.textContent.trim())"
                   ".map(c => c.outerHTML).join(' ')"),
              "");
    // A character the sign cannot show is marked as typed.
    Browser.Type(text2, "\xe2\x98\x83");
    EXPECT_TRUE(Browser.WaitUntil("return document.querySelector(\"[aria-label='Text 2'] .unshowable\").textContent"
                                  ".includes('\xe2\x98\x83')"));
    Quiet(hall);
    const auto before = Records(hall.State);
    Browser.Clear(text2);
    Browser.Type(text2, "Fresh text");
    Browser.Click(Browser.Find(".actions button.primary"));
    EXPECT_TRUE(Browser.WaitUntil("return document.getElementById('status').textContent.startsWith('Saved')"))
        << Text("return document.getElementById('status').textContent + ' ' + "
                "document.querySelector('.actions span').textContent");
    Quiet(hall);
    auto after = Records(hall.State);
    EXPECT_NE(after["text 1"], before.at("text 1"));
    EXPECT_NE(after["text 1"].find(QByteArray("Fresh text").toHex().toStdString()), std::string::npos);
    after["text 1"] = before.at("text 1");
    EXPECT_EQ(after, before) << "nothing but text 2 was written";

    // A five-second message comes and goes.
    Browser.Type(Browser.Find("#" + Text("return [...document.querySelectorAll('label')].find(l => l.textContent === "
                                         "'Message text').htmlFor")),
                 "Fire drill");
    const std::string seconds = Browser.Find(
        "#" + Text("return [...document.querySelectorAll('label')].find(l => l.textContent === 'Seconds').htmlFor"));
    Browser.Clear(seconds);
    Browser.Type(seconds, "5");
    Browser.Click(Browser.Find("#" + Text("return (() => { const b = [...document.querySelectorAll('button')].find(b => "
                                          "b.textContent === 'Show message'); b.id = 'show'; return b.id; })()")));
    EXPECT_TRUE(Browser.WaitUntil("return (document.querySelector('.card .message') || {}).textContent"
                                  "?.includes('Fire drill') || false"))
        << Text("return document.getElementById('status').textContent") << "\n"
        << Browser.Error();
    EXPECT_TRUE(Browser.WaitUntil("return !document.querySelector('.card .message')", 25000));

    // A damaged backup is refused with the loader's reason.
    WriteText(Dir / "damaged.xml", "<?xml version=\"1.0\"?><LED><Texts><Text No=\"1\">half");
    const std::string restoreFile = Browser.Find("input[type=file][accept^='.xml']");
    ASSERT_FALSE(restoreFile.empty());
    Browser.Type(restoreFile, (Dir / "damaged.xml").string());
    Browser.Click(Browser.Find("#" + Text("return (() => { const b = [...document.querySelectorAll('button')].find(b => "
                                          "b.textContent === 'Restore'); b.id = 'restore'; return b.id; })()")));
    EXPECT_TRUE(Browser.WaitUntil("return [...document.querySelectorAll('[role=alert]')].some(a => "
                                  "a.textContent.startsWith('Refused:'))"));
}

TEST_F(WebPage, AReadOnlyTokenCannotSaveAndAWrongOneSignsInAgain)
{
    Serve(360, 740, "de");
    SignIn(kReadOnly);
    ASSERT_TRUE(Browser.WaitUntil("return document.querySelectorAll('.card').length === 3"));
    EXPECT_EQ(Text("return document.documentElement.lang"), "de");
    EXPECT_EQ(Text("return document.getElementById('who').textContent"), "Angemeldet: nur lesen");
    Browser.Navigate(Url("#sign/lobby"));
    ASSERT_FALSE(Browser.Find(".actions button.primary").empty());
    EXPECT_TRUE(Browser.Execute("return document.querySelector('.actions button.primary').disabled").toBool());
    // Reading stays: the backup download is the one control left.
    EXPECT_EQ(Text("return [...document.querySelectorAll('main input, main select, main button')]"
                   ".filter(c => !c.disabled).map(c => c.textContent).join('|')"),
              "Sicherung herunterladen");
    EXPECT_FALSE(Text("return document.querySelector('[role=note]').textContent").empty());

    // The token stops being taken (here: replaced in the page's session).
    Browser.Execute("sessionStorage.setItem('lumeno-token', 'no-longer-valid-0123456789abcdef01234'); location.reload()");
    EXPECT_TRUE(Browser.WaitUntil(
        "return (document.querySelector('form.signin .error') || {}).textContent === "
        "'Der Dienst hat das Token nicht angenommen.'"));
}

TEST_F(WebPage, Screenshots)
{
    const char *dir = std::getenv("LUMENO_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "LUMENO_SCREENSHOT_DIR not set";
    Serve(1280, 860);
    SignIn(kToken);
    ASSERT_TRUE(Browser.WaitUntil("return document.querySelectorAll('.card').length === 3"));
    ASSERT_TRUE(Browser.WaitUntil("return !!window.lumenoLastFrame"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    WriteText(fs::path(dir) / "web-desktop.png", Browser.Screenshot().toStdString());
    Browser.Navigate(Url("#sign/hall"));
    ASSERT_FALSE(Browser.Find("[aria-label='Text 2'] input[type=text]").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    WriteText(fs::path(dir) / "web-sign-desktop.png", Browser.Screenshot().toStdString());
    Browser.SetWindowSize(360, 740);
    Browser.Navigate(Url());
    ASSERT_TRUE(Browser.WaitUntil("return document.querySelectorAll('.card').length === 3"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    WriteText(fs::path(dir) / "web-phone.png", Browser.Screenshot().toStdString());
    Browser.Navigate(Url("#sign/hall"));
    ASSERT_FALSE(Browser.Find("[aria-label='Text 2'] input[type=text]").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    WriteText(fs::path(dir) / "web-sign-phone.png", Browser.Screenshot().toStdString());
}
