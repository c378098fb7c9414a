// preview: what the sign shows at a moment, or the frames of a span of time,
// as grey PNG files from the preview engine; the configuration is a backup
// file or the sign, read first.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include <QDir>
#include <QImage>

#include "CliBackup.h"
#include "CliCommands.h"
#include "PreviewEngine.h"
#include "SignValues.h"

namespace lumeno {

namespace {

// Strict parsing: the whole text must be a finite number within [min, max]. "1.5" is accepted, but
// "1.5s", "inf", or a value that overflows (seen through errno) is refused.
bool ParseSeconds(const std::string &text, double min, double max, double &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Always written as PNG, whatever the extension of `path`.
bool WriteFrame(const QImage &frame, const QString &path)
{
    if (frame.save(path, "PNG"))
        return true;
    Err(LumenoCli::tr("cannot write %1").arg(Q(Utf8(path))));
    return false;
}

// The configuration to play: the --backup file, or the sign read first.
int PreviewConfig(const TArgs &a, TPreviewConfig &config)
{
    // With --backup the sign is never contacted; the file alone is the configuration.
    const auto backup = a.Values.find("backup");
    if (backup != a.Values.end()) {
        THWDataValidator fileModel;
        std::string refusal;
        if (!LoadBackupForUse(backup->second, a.Flags.count("yes") > 0, fileModel, std::string(), refusal)) {
            Err(refusal);
            return exFile;
        }
        config = TPreviewConfig::FromModel(fileModel);
        return -1;
    }
    // The link is resolved here from the arguments, because CmdPreview ignores the settings passed
    // to it.
    TLinkSettings l;
    if (int rc = ResolveLink(a, l); rc >= 0)
        return rc;
    TRunner r(l);
    // A full read is needed, since the preview plays the whole configuration.
    if (!r.Open() || !r.Read())
        return exSign;
    config = TPreviewConfig::FromModel(r.Model());
    return -1;
}

} // namespace

int CmdPreview(const TArgs &a, const TLinkSettings &)
{
    constexpr double kMaxSeconds = 1.0e7;
    constexpr long kMaxFrames = 100000;
    const bool at = a.Values.count("at") > 0;
    const bool frames = a.Values.count("frames") > 0;
    // Exactly one mode: both or neither of --at and --frames is a usage error.
    if (at == frames)
        return Usage(LumenoCli::tr("preview: give either --at T OUT.png or --frames DIR --fps N --seconds S"));
    double t = 0, seconds = 0;
    long fps = 0, count = 0;
    QString out;
    if (at) {
        if (a.Positional.size() != 1)
            return Usage(LumenoCli::tr("preview --at: give the picture file to write (OUT.png)"));
        if (a.Values.count("fps") || a.Values.count("seconds"))
            return Usage(LumenoCli::tr("preview --at takes no --fps or --seconds"));
        if (!ParseSeconds(a.Values.at("at"), 0, kMaxSeconds, t))
            return Usage(LumenoCli::tr("invalid --at \"%1\" (seconds, 0 or more)").arg(Q(a.Values.at("at"))));
        if (int rc = CheckTargetFolder(a.Positional[0], out); rc >= 0)
            return rc;
    } else {
        if (!a.Positional.empty())
            return Usage(LumenoCli::tr("preview --frames: unexpected argument \"%1\"").arg(Q(a.Positional[0])));
        if (!a.Values.count("fps") || !a.Values.count("seconds"))
            return Usage(LumenoCli::tr("preview --frames needs --fps N and --seconds S"));
        if (!ParseNumber(a.Values.at("fps"), 1, 1000, fps))
            return Usage(
                LumenoCli::tr("invalid --fps \"%1\" (frames per second, 1 to 1000)").arg(Q(a.Values.at("fps"))));
        // ParseSeconds accepts 0, so the extra test keeps the span strictly positive.
        if (!ParseSeconds(a.Values.at("seconds"), 0, kMaxSeconds, seconds) || seconds <= 0)
            return Usage(LumenoCli::tr("invalid --seconds \"%1\" (more than 0)").arg(Q(a.Values.at("seconds"))));
        // Example: 2.5 s at 25 fps is 62.5, rounded to 63 frames. A span too short to round to one
        // frame still gives one.
        count = std::max(1L, static_cast<long>(std::llround(seconds * static_cast<double>(fps))));
        // The count is clamped to INT_MAX only for the plural form of the message.
        if (count > kMaxFrames)
            return Usage(LumenoCli::tr("preview: %n frames asked for, at most %1", nullptr,
                                       static_cast<int>(std::min<long>(count, INT_MAX)))
                             .arg(kMaxFrames));
        out = QString::fromLocal8Bit(a.Values.at("frames").c_str());
        // mkpath makes any missing parent folders and succeeds when the folder already exists.
        if (out.isEmpty() || !QDir().mkpath(out)) {
            Err(LumenoCli::tr("cannot make the folder %1").arg(Q(a.Values.at("frames"))));
            return exFile;
        }
    }

    TPreviewConfig config;
    if (int rc = PreviewConfig(a, config); rc >= 0)
        return rc;
    TPreviewEngine engine;
    engine.SetConfig(config);
    QImage frame;
    if (at) {
        TPreviewPosition where;
        // `where` receives the name of what is shown at time t, for the message below.
        engine.Render(t, frame, &where);
        if (!WriteFrame(frame, out))
            return exFile;
        std::cout << LumenoCli::tr("Frame at %1 s (%2) written to %3")
                         .arg(t)
                         .arg(where.Name, Q(a.Positional[0]))
                         .toStdString()
                  << std::endl;
        return exDone;
    }
    const QDir dir(out);
    for (long i = 0; i < count; ++i) {
        // Frame i is the moment i/fps, starting at 0, so the last frame is at (count - 1)/fps.
        // With 63 frames at 25 fps, that is 2.48 s.
        engine.Render(static_cast<double>(i) / static_cast<double>(fps), frame);
        // At most 100000 frames means indexes up to 99999, so the five-digit names always sort in
        // time order.
        if (!WriteFrame(frame, dir.filePath(QString::asprintf("frame-%05ld.png", i))))
            return exFile;
    }
    std::cout << LumenoCli::tr("%n frames written to %1 (frame-00000.png to %2)", nullptr, static_cast<int>(count))
                     .arg(Q(a.Values.at("frames")), QString::asprintf("frame-%05ld.png", count - 1))
                     .toStdString()
              << std::endl;
    return exDone;
}

} // namespace lumeno
