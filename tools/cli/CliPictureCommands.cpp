// The picture commands: text drawn into a picture file (render-text), a
// picture or drawn text into a graphic item (set-graphic), and a graphic item
// saved as a picture (get-graphic).

#include <cstring>
#include <iostream>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include "CliCommands.h"
#include "GraphicConvert.h"
#include "SignValues.h"
#include "TextRenderer.h"
#include "Translations.h"

namespace lumeno {

namespace {

// Lets set-graphic refuse text options when the picture comes from a FILE, where they would have
// no effect.
bool HasTextOption(const TArgs &a)
{
    for (const std::string &name : kTextOptions)
        if (a.Has(name))
            return true;
    return false;
}

// A whole number with an optional sign, within [-limit, limit].
bool ParseOffset(const std::string &text, long limit, long &out)
{
    // Example with limit 50: "-12" parses "12" and gives -12, "+5" gives 5, and "60" or "-60" is
    // refused by the range check.
    const bool negative = !text.empty() && text[0] == '-';
    const bool sign = negative || (!text.empty() && text[0] == '+');
    long n = 0;
    // The magnitude is checked against [0, limit], so both signs share the same bound.
    if (!ParseNumber(text.substr(sign ? 1 : 0), 0, limit, n))
        return false;
    out = negative ? -n : n;
    return true;
}

// The renderer's options from the command line. Returns -1 or the exit code
// (2 for a bad value or a font family that is not installed).
int ParseTextOptions(const TArgs &a, TTextRenderOptions &o)
{
    // Options that are not given keep the defaults already in `o`; -1 means every given option was
    // accepted.
    long n = 0;
    auto it = a.Values.find("font");
    if (it != a.Values.end()) {
        // The family is trimmed and must be installed, so a mistyped name fails here as a usage
        // error instead of silently using another font.
        o.Family = QString::fromLocal8Bit(it->second.c_str()).trimmed();
        if (!TTextRenderer::FamilyInstalled(o.Family))
            return Usage(LumenoCli::tr("unknown font family \"%1\" (\"fc-list : family\" lists the installed ones)")
                             .arg(Q(it->second)));
    }
    it = a.Values.find("size");
    if (it != a.Values.end()) {
        if (!ParseNumber(it->second, TextMinPixelSize, TextMaxPixelSize, n))
            return Usage(
                LumenoCli::tr("invalid --size \"%1\" (pixels, %2 to %3)")
                    .arg(Q(it->second), Q(std::to_string(TextMinPixelSize)), Q(std::to_string(TextMaxPixelSize))));
        o.PixelSize = static_cast<int>(n);
    }
    it = a.Values.find("align");
    if (it != a.Values.end()) {
        // Matching is case-insensitive after trimming, and both spellings "center" and "centre"
        // are accepted.
        const QString v = QString::fromStdString(it->second).trimmed().toLower();
        if (v == QLatin1String("left"))
            o.Align = TTextAlign::taLeft;
        else if (v == QLatin1String("center") || v == QLatin1String("centre"))
            o.Align = TTextAlign::taCenter;
        else if (v == QLatin1String("right"))
            o.Align = TTextAlign::taRight;
        else
            return Usage(LumenoCli::tr("invalid --align \"%1\" (left, center or right)").arg(Q(it->second)));
    }
    for (const char *name : {"offset-x", "offset-y"}) {
        it = a.Values.find(name);
        if (it == a.Values.end())
            continue;
        if (!ParseOffset(it->second, TextMaxOffset, n))
            return Usage(
                LumenoCli::tr("invalid --%1 \"%2\" (pixels, %3 to %4)")
                    .arg(Q(name), Q(it->second), Q(std::to_string(-TextMaxOffset)), Q(std::to_string(TextMaxOffset))));
        // Both offsets share one parsing loop; the name picks which field of `o` receives the
        // value.
        int &offset = std::strcmp(name, "offset-x") == 0 ? o.OffsetX : o.OffsetY;
        offset = static_cast<int>(n);
    }
    // A flag, not a value: it is always set, to false when --bold is absent.
    o.Bold = a.Flags.count("bold") > 0;
    return -1;
}

// Draws `text` and tells on standard error what did not fit.
QImage RenderTextPicture(const std::string &text, const TTextRenderOptions &o)
{
    // Text that did not fit is only reported; the clipped picture is still returned, so a cut does
    // not fail the command.
    const TRenderedText r = TTextRenderer::Render(QString::fromLocal8Bit(text.c_str()), o);
    const QString report = TTextRenderer::CutReport(r);
    if (!report.isEmpty())
        Err(Utf8(report));
    return r.Picture;
}

// The picture for set-graphic: the FILE argument, or --text drawn.
int GraphicFromArgs(const TArgs &a, QImage &bitmap)
{
    // Exactly one source is allowed: FILE as the second positional argument, or --text, but not
    // both.
    const auto text = a.Values.find("text");
    if (text == a.Values.end()) {
        if (a.Positional.size() < 2)
            return Usage(LumenoCli::tr("set-graphic: missing argument FILE (or --text TEXT)"));
        if (HasTextOption(a))
            return Usage(LumenoCli::tr("set-graphic: the text options need --text"));
        QString error;
        if (!LoadGraphicPicture(QString::fromLocal8Bit(a.Positional[1].c_str()), bitmap, error)) {
            Err(LumenoCli::tr("cannot use the picture %1: %2").arg(Q(a.Positional[1]), Q(Utf8(error))));
            return exFile;
        }
        return -1;
    }
    if (a.Positional.size() > 1)
        return Usage(LumenoCli::tr("set-graphic: give either FILE or --text, not both"));
    TTextRenderOptions o;
    // -1 means the options parsed; any other value is the exit code to return.
    if (int rc = ParseTextOptions(a, o); rc >= 0)
        return rc;
    bitmap = RenderTextPicture(text->second, o);
    return -1;
}

// Writes `bitmap` as the picture file `name`; the exit code.
int SavePicture(const QImage &bitmap, const std::string &name, const QString &file)
{
    QString error;
    // The picture format follows the file name given.
    if (SaveGraphicPicture(bitmap, file, PictureFormatForFile(file), error))
        return exDone;
    Err(LumenoCli::tr("cannot write %1: %2").arg(Q(name), Q(Utf8(error))));
    return exFile;
}

} // namespace

// Needs no sign: the positional arguments are the text and the output file. The folder is checked
// before drawing so that a missing folder fails early.
int CmdRenderText(const TArgs &a, const TLinkSettings &)
{
    TTextRenderOptions o;
    if (int rc = ParseTextOptions(a, o); rc >= 0)
        return rc;
    QString file;
    if (int rc = CheckTargetFolder(a.Positional[1], file); rc >= 0)
        return rc;
    if (int rc = SavePicture(RenderTextPicture(a.Positional[0], o), a.Positional[1], file); rc != exDone)
        return rc;
    std::cout << LumenoCli::tr("Picture written to %1").arg(Q(a.Positional[1])).toStdString() << std::endl;
    return exDone;
}

int CmdSetGraphic(const TArgs &a, const TLinkSettings &l)
{
    int n = 0;
    TItemOptions o;
    // `n` is the 1-based item number from the command line; the model is indexed from 0, hence n -
    // 1 below.
    if (int rc = ParseItemArgs(a, LED_GRAPH_COUNT, "graphic", n, o); rc >= 0)
        return rc;
    QImage bitmap;
    if (int rc = GraphicFromArgs(a, bitmap); rc >= 0)
        return rc;
    // The edit runs on a copy of the sign read first, and only what differs is written, so the
    // item options apply on top of the new picture.
    return ReadEditWrite(l, [&](THWDataValidator &m) {
        m.SetGraphicPicture(n - 1, bitmap);
        ApplyItemOptions(o, {TItemRef::Graphic, n - 1}, m);
    });
}

int CmdGetGraphic(const TArgs &a, const TLinkSettings &l)
{
    int n = 0;
    if (int rc = ParseItemNumber(a.Positional[0], LED_GRAPH_COUNT, "graphic", n); rc >= 0)
        return rc;
    QString file;
    if (int rc = CheckTargetFolder(a.Positional[1], file); rc >= 0)
        return rc;
    // Only the one graphic is read, not the whole sign; its picture is then taken from the model
    // the read filled in.
    TRunner r(l);
    if (!r.Open())
        return exSign;
    const std::vector<TLEDQueueItem> plan = {MakeReadItem(cmdReadGraph, n - 1)};
    if (!r.Run(StepsOf(plan), TSignOpKind::Other, TrText("LumenoCli", "Reading graphic"),
               FillText(TrText("LumenoCli", "reading graphic %1"), {std::to_string(n)})))
        return exSign;
    if (int rc = SavePicture(r.Model().GraphicPicture(n - 1), a.Positional[1], file); rc != exDone)
        return rc;
    std::cout << LumenoCli::tr("Graphic %1 saved to %2").arg(n).arg(Q(a.Positional[1])).toStdString() << std::endl;
    return exDone;
}

} // namespace lumeno
