#pragma once
// How lumeno-cli reaches one sign: the port, line speed and time-outs from
// the command line (or the port the desktop tool remembered), and TRunner,
// which runs a command's operations through a TSignSession with the progress
// line and one message on standard error per failure. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliOutput.h"
#include "SignSession.h"

namespace lumeno {

struct TLinkSettings {
    std::string Port;
    TBaudRate Rate = br57600;
    int TimeoutMs = 5000;
    int ConnectTimeoutMs = 3000;
    TTlsFiles Tls;
};

// --port (else the remembered port), --baud, --timeout, --connect-timeout
// and the TLS files (--ca, --cert, --key; only with a tls port) into `l`. -1
// or the usage exit code.
int ResolveLink(const TArgs &a, TLinkSettings &l);

class TRunner {
public:
    explicit TRunner(const TLinkSettings &l);

    // Opens the port; false (message printed) when it cannot be opened.
    bool Open();
    // The whole sign into Model(); false (message printed) when any part failed.
    bool Read();
    // Runs steps through the controller; false (message printed) on any failure.
    bool Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label, const std::string &doing);
    bool Write(const TDVCommandList &list);

    THWDataValidator &Model() { return FSession.Model(); }
    TSignSession &Session() { return FSession; }

    // The message for a failed read: a line that never answered gets advice.
    std::string ReadFailure() const;

private:
    TLinkSettings FLink;
    TSignSession FSession;
    TProgressLine FProgress;
};

// Reads the sign, lets `edit` change a copy, writes what differs and says
// what was written. The exit code.
int ReadEditWrite(const TLinkSettings &l, const std::function<void(THWDataValidator &)> &edit);

} // namespace lumeno
