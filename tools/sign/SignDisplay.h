#pragma once
// What the virtual sign shows: its state played by the preview engine, in
// the Sign Preview window (--display) or as one frame in a PNG file
// (--snapshot). The pty loop itself never needs Qt; these parts make the Qt
// application only when they are asked for.
//
// Thread-safety: TSignDisplay is made and run on the main thread; Show and
// Quit may be called from any thread (they post to the main thread).
// WriteSignSnapshot runs on the main thread.

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "SignState.h"

namespace lumeno {

struct TPreviewConfig;

// The preview's configuration of a sign state, its clock taken at `now`.
TPreviewConfig SignPreviewConfig(const TSignState &state, std::time_t now);

// Writes the frame at `t` seconds of `state` as a 384 x 16 grey PNG (LED
// levels as grey values). Makes a QGuiApplication on Qt's offscreen platform
// unless QT_QPA_PLATFORM is set. False with a reason.
bool WriteSignSnapshot(int &argc, char **argv, const TSignState &state, double t, const std::string &file,
                       std::string &error);

// Whether a window can be shown: QT_QPA_PLATFORM chooses a platform, or a
// Wayland or X11 display answers on its socket. False with a reason.
bool DisplayAvailable(std::string &why);

class TSignDisplay {
public:
    // Makes the application and the window (not shown yet). Only after
    // DisplayAvailable said yes.
    TSignDisplay(int &argc, char **argv);
    ~TSignDisplay();
    TSignDisplay(const TSignDisplay &) = delete;
    TSignDisplay &operator=(const TSignDisplay &) = delete;

    // Plays `state` from its start (any thread). `log` (may be empty) gets a
    // line naming what the sign now plays.
    void Show(const TSignState &state, std::function<void(const std::string &)> log = {});
    // Ends Exec (any thread).
    void Quit();
    // Shows the window and runs the application until Quit or until the
    // window is closed; then calls `closed` (when the window was closed).
    int Exec(const std::function<void()> &closed);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace lumeno
