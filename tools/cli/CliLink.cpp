/*
 * Turns the command-line options into the link settings and wraps one sign session for the
 * single-sign commands. ResolveLink fills a TLinkSettings from --port (or the desktop tool's
 * remembered port), --baud, the timeouts and the TLS files. TRunner takes those settings and
 * drives its session through Open, then Read, Run or Write; on failure each call clears the
 * progress line before reporting with Err. ReadEditWrite chains these steps into a
 * read-modify-write that sends only the values an edit changed.
 */
#include "CliLink.h"

#include <iostream>

#include "DBModuleINI.h"
#include "SignValues.h"

namespace lumeno {

// Returns -1 when every option is valid; otherwise it returns Usage's code and `l` may be only
// partly filled. Options that are absent leave the fields of `l` unchanged, so the caller's
// defaults remain in place.
int ResolveLink(const TArgs &a, TLinkSettings &l)
{
    auto it = a.Values.find("port");
    if (it != a.Values.end()) {
        l.Port = it->second;
        if (l.Port.empty())
            return Usage(LumenoCli::tr("--port needs a port name"));
    } else {
        // Without --port, the port stored in the desktop tool's settings is used. Both an empty
        // value and "N/A" count as no port being remembered.
        TDBMINI settings;
        const QString stored = settings.ReadSettings().ComPort().trimmed();
        if (stored.isEmpty() || stored == QLatin1String("N/A"))
            return Usage(
                LumenoCli::tr("no port given and none remembered in %1: use --port NAME (see \"lumeno-cli ports\")")
                    .arg(Q(Utf8(settings.FileName()))));
        l.Port = Utf8(stored);
    }
    it = a.Values.find("baud");
    if (it != a.Values.end()) {
        long n = 0;
        // The number must first lie within 1..4000000, and then BaudRateFromValue must map it to a
        // supported rate. For example, 57600 is accepted, while 50000 passes the range check but
        // is rejected as an unsupported speed.
        const bool found =
            ParseNumber(it->second, 1, 4000000, n) && BaudRateFromValue(static_cast<uint32_t>(n), l.Rate);
        if (!found)
            return Usage(LumenoCli::tr("unsupported line speed \"%1\" (110, 300, 600, 1200, 2400, 4800, 9600, 14400, "
                                       "19200, 38400, 56000, 57600, 115200, 128000 or 256000)")
                             .arg(Q(it->second)));
    }
    it = a.Values.find("timeout");
    if (it != a.Values.end()) {
        long n = 0;
        if (!ParseNumber(it->second, 1, 600000, n))
            return Usage(LumenoCli::tr("invalid --timeout \"%1\" (milliseconds, 1 to 600000)").arg(Q(it->second)));
        l.TimeoutMs = static_cast<int>(n);
    }
    it = a.Values.find("connect-timeout");
    if (it != a.Values.end()) {
        long n = 0;
        if (!ParseNumber(it->second, 1, 600000, n))
            return Usage(
                LumenoCli::tr("invalid --connect-timeout \"%1\" (milliseconds, 1 to 600000)").arg(Q(it->second)));
        l.ConnectTimeoutMs = static_cast<int>(n);
    }
    // Pairs each option name with a member pointer into TTlsFiles, so that one loop checks and
    // stores --ca, --cert and --key the same way. The TLS-port check uses l.Port, which is why the
    // port is resolved first.
    const std::pair<const char *, std::string TTlsFiles::*> tlsOptions[] = {
        {"ca", &TTlsFiles::Ca}, {"cert", &TTlsFiles::Cert}, {"key", &TTlsFiles::Key}};
    for (const auto &[name, field] : tlsOptions) {
        it = a.Values.find(name);
        if (it == a.Values.end())
            continue;
        if (it->second.empty())
            return Usage(LumenoCli::tr("--%1 needs a file name").arg(QLatin1String(name)));
        if (!IsTlsPort(l.Port))
            return Usage(LumenoCli::tr("--%1 is for a TLS port (tls://HOST:PORT or rfc2217+tls://HOST:PORT)")
                             .arg(QLatin1String(name)));
        l.Tls.*field = it->second;
    }
    // This check runs after the loop, so it applies whether --cert or --key came alone. When
    // neither is given, both fields stay empty and the check passes.
    if (l.Tls.Cert.empty() != l.Tls.Key.empty())
        return Usage(LumenoCli::tr("--cert and --key go together"));
    return -1;
}

TRunner::TRunner(const TLinkSettings &l) : FLink(l)
{
    // Progress is shown only when total is positive, as the label, a bar, and a "done/total"
    // count, for example "… 3/14".
    FSession.SetProgress([this](int done, int total, const std::string &label) {
        if (total > 0)
            FProgress.Show(label + " " + TProgressLine::Bar(done, total) + " " + std::to_string(done) + "/" +
                           std::to_string(total));
    });
}

bool TRunner::Open()
{
    // The connect timeout and the TLS files are handed to the session before Connect, so that the
    // connection attempt can use them.
    FSession.SetConnectTimeout(FLink.ConnectTimeoutMs);
    FSession.SetTlsFiles(FLink.Tls);
    if (FSession.Connect(FLink.Port, FLink.Rate, FLink.TimeoutMs))
        return true;
    // The progress line is cleared before the error is printed, so the message does not land on
    // the same terminal line as the progress bar. Read, Run and Write follow the same order.
    FProgress.Clear();
    Err(FSession.Error());
    return false;
}

bool TRunner::Read()
{
    const bool ok = FSession.FullRead();
    FProgress.Clear();
    if (!ok)
        Err(ReadFailure());
    return ok;
}

bool TRunner::Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label,
                  const std::string &doing)
{
    const bool ok = FSession.Run(steps, kind, label);
    FProgress.Clear();
    if (!ok)
        Err(LumenoCli::tr("%1 failed: %2").arg(Q(doing), Q(FSession.FailureText())));
    return ok;
}

bool TRunner::Write(const TDVCommandList &list)
{
    const bool ok = FSession.Write(list);
    FProgress.Clear();
    if (!ok)
        Err(LumenoCli::tr("writing the sign failed: %1").arg(Q(FSession.FailureText())));
    return ok;
}

std::string TRunner::ReadFailure() const
{
    const TSignResult &r = FSession.Result();
    // A silent sign gets a hint naming the port and the line speed and suggesting find. Other
    // failures report the session's failure text.
    if (r.Silent)
        return LumenoCli::tr("no answer from the sign on %1 at %2 bit/s: check the port, the line speed and the "
                             "cable (lumeno-cli find searches for the sign)")
            .arg(Q(FLink.Port))
            .arg(BaudRateToValue(FLink.Rate))
            .toStdString();
    return LumenoCli::tr("reading the sign failed: %1").arg(Q(r.FailureText())).toStdString();
}

int ReadEditWrite(const TLinkSettings &l, const std::function<void(THWDataValidator &)> &edit)
{
    TRunner r(l);
    if (!r.Open() || !r.Read())
        return exSign;
    const THWDataValidator &sign = r.Model();
    // The edit works on a copy of the values read from the sign. isDifferent then compares the
    // copy with the read values and lists the commands for only the changed values; when nothing
    // changed, nothing is sent.
    THWDataValidator edited;
    edited.AssignValues(sign);
    edit(edited);
    TDVCommandList list;
    if (!sign.isDifferent(&edited, &list)) {
        std::cout << LumenoCli::tr("Nothing to write: the sign already holds these values").toStdString() << std::endl;
        return exDone;
    }
    if (!r.Write(list))
        return exSign;
    std::string what;
    // Builds the "Written:" summary from the steps of the change list. Marker steps are skipped,
    // and a step whose What text already appears in the summary is not added again, so several
    // commands for the same item are named once.
    for (const TSignStep &s : StepsOfChangeList(list)) {
        if (s.Item.IsMarker || (!what.empty() && what.find(s.What) != std::string::npos))
            continue;
        what += (what.empty() ? "" : ", ") + s.What;
    }
    std::cout << LumenoCli::tr("Written: %1").arg(Q(what)).toStdString() << std::endl;
    return exDone;
}

} // namespace lumeno
