// A WebDriver client for the web page's tests: starts the real chromedriver
// on a free loopback port and drives Debian's Chromium, headless, through
// the W3C WebDriver protocol over the tests' own HTTP client. Every wait is
// bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace lumeno::testsupport {

class TWebDriver {
public:
    TWebDriver() = default;
    TWebDriver(const TWebDriver &) = delete;
    TWebDriver &operator=(const TWebDriver &) = delete;
    ~TWebDriver();

    // Starts chromedriver and a browser session of `width` x `height` that
    // prefers `language` ("en", "de"). False with Error() set.
    bool Start(int width, int height, const std::string &language = "en");
    void Stop();
    const std::string &Error() const { return FError; }

    bool Navigate(const std::string &url);
    // Runs `script` (a function body; `arguments` holds `args`) and gives its return value.
    QJsonValue Execute(const std::string &script, const QJsonArray &args = {});
    // Waits until `script` returns true (at most `timeoutMs`).
    bool WaitUntil(const std::string &script, int timeoutMs = 15000);
    // The first element matching the CSS selector, or "" (waits up to `timeoutMs`).
    std::string Find(const std::string &css, int timeoutMs = 15000);
    bool Click(const std::string &element);
    bool Clear(const std::string &element);
    bool Type(const std::string &element, const std::string &text);
    // The page as a PNG.
    QByteArray Screenshot();
    bool SetWindowSize(int width, int height);
    // What the page wrote to the browser's console since the last call (failed requests too).
    std::string Console();

private:
    QJsonValue Command(const std::string &method, const std::string &path, const QJsonObject &body = {});

    pid_t FPid = -1;
    uint16_t FPort = 0;
    std::string FSession;
    std::string FError;
};

} // namespace lumeno::testsupport
