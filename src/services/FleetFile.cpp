#include "FleetFile.h"
#include "Translations.h"

#include <QFile>

#include "IniFile.h"

namespace lumeno {

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

QString Unquote(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

std::string Quoted(const QString &text)
{
    return "\"" + text.left(60).toStdString() + (text.size() > 60 ? "...\"" : "\"");
}

std::string RateList()
{
    std::string s;
    for (int r = br110; r <= br256000; ++r)
        s += (s.empty() ? "" : ", ") + std::to_string(BaudRateToValue(static_cast<TBaudRate>(r)));
    return s;
}

} // namespace

bool TFleetFile::UsableAsFileName(const std::string &Name, std::string *Why)
{
    auto no = [Why](const std::string &reason) {
        if (Why)
            *Why = reason;
        return false;
    };
    if (Name.empty())
        return no(TrText("FleetFile", "is empty"));
    if (Name == "." || Name == "..")
        return no(TrText("FleetFile", "is not a file name"));
    if (Name.size() > 200)
        return no(TrText("FleetFile", "is longer than 200 bytes"));
    if (Name[0] == '-')
        return no(TrText("FleetFile", "starts with '-'"));
    for (char c : Name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/')
            return no(TrText("FleetFile", "contains '/'"));
        if (u < 0x20 || u == 0x7F)
            return no(TrText("FleetFile", "contains a control character"));
    }
    const QByteArray bytes(Name.data(), static_cast<qsizetype>(Name.size()));
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) // also a leading byte order mark, which the conversion drops
        return no(TrText("FleetFile", "is not plain UTF-8 text"));
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.unicode() == 0xFEFF)
            return no(TrText("FleetFile", "contains a control character"));
    return true;
}

bool TFleetFile::Fail(int Line, const std::string &Message)
{
    FErrorLine = Line;
    FError = Line > 0 ? FillText(TrText("FleetFile", "line %1: %2"), {std::to_string(Line), Message}) : Message;
    FSigns.clear();
    return false;
}

bool TFleetFile::Parse(const QByteArray &Content)
{
    FSigns.clear();
    FError.clear();
    FErrorLine = 0;
    FNoSigns = false;
    bool havePort = false, haveBaud = false, haveTimeout = false;
    auto closeSection = [&]() {
        if (!FSigns.empty() && !havePort)
            return Fail(FSigns.back().Line,
                        FillText(TrText("FleetFile", "sign \"%1\" has no port= line"), {FSigns.back().Name}));
        return true;
    };
    int lineNo = 0;
    qsizetype start = 0;
    while (start < Content.size()) {
        qsizetype nl = Content.indexOf('\n', start);
        if (nl < 0)
            nl = Content.size();
        QByteArray raw = Content.mid(start, nl - start);
        start = nl + 1;
        ++lineNo;
        if (lineNo == 1 && raw.startsWith(Utf8Bom))
            raw.remove(0, Utf8Bom.size());
        if (raw.contains('\0'))
            return Fail(lineNo, TrText("FleetFile", "contains a NUL byte (not a text file?)"));
        const QString line = QString::fromUtf8(raw);
        if (line.toUtf8() != raw)
            return Fail(lineNo, TrText("FleetFile", "is not UTF-8 text"));
        const QString text = line.trimmed();
        if (text.isEmpty() || text.startsWith(u';') || text.startsWith(u'#'))
            continue;
        if (text.startsWith(u'[')) {
            if (!closeSection())
                return false;
            if (!text.endsWith(u']'))
                return Fail(lineNo, TrText("FleetFile", "a section header must end with ']'"));
            const QString name = text.mid(1, text.size() - 2).trimmed();
            const std::string utf8 = name.toStdString();
            std::string why;
            if (!UsableAsFileName(utf8, &why))
                return Fail(lineNo, FillText(TrText("FleetFile", "sign name %1 %2 (it names the sign's backup file)"),
                                             {Quoted(name), why}));
            for (const TFleetSign &s : FSigns)
                if (QString::fromStdString(s.Name).compare(name, Qt::CaseInsensitive) == 0)
                    return Fail(lineNo, FillText(TrText("FleetFile", "sign \"%1\" is listed twice (first at line %2)"),
                                                 {utf8, std::to_string(s.Line)}));
            TFleetSign sign;
            sign.Name = utf8;
            sign.Line = lineNo;
            FSigns.push_back(sign);
            havePort = haveBaud = haveTimeout = false;
            continue;
        }
        const qsizetype eq = text.indexOf(u'=');
        if (eq < 0)
            return Fail(lineNo,
                        FillText(TrText("FleetFile", "expected [sign name] or key=value, found %1"), {Quoted(text)}));
        const QString key = text.left(eq).trimmed().toLower();
        const QString value = Unquote(text.mid(eq + 1).trimmed());
        if (FSigns.empty())
            return Fail(lineNo,
                        FillText(TrText("FleetFile", "key %1 comes before the first [sign name]"), {Quoted(key)}));
        TFleetSign &sign = FSigns.back();
        auto twice = [&](bool &seen) {
            if (seen)
                return Fail(lineNo, FillText(TrText("FleetFile", "%1= given twice for sign \"%2\""),
                                             {key.toStdString(), sign.Name}));
            seen = true;
            return true;
        };
        if (key == QLatin1String("port")) {
            if (!twice(havePort))
                return false;
            const std::string port = value.toStdString();
            if (port.empty())
                return Fail(lineNo, TrText("FleetFile", "port= is empty"));
            if (TCommPortDriver::IsNetworkPort(port)) {
                TNetPortAddress a;
                if (!TCommPortDriver::ParseNetworkPort(port, a))
                    return Fail(lineNo,
                                FillText(TrText("FleetFile", "port %1 is not a valid network port (socket://HOST:PORT, "
                                                             "tcp://HOST:PORT or rfc2217://HOST:PORT)"),
                                         {Quoted(value)}));
            }
            sign.Port = port;
        } else if (key == QLatin1String("baud")) {
            if (!twice(haveBaud))
                return false;
            int n = 0;
            bool found = false;
            if (TIniFile::ParseInteger(value, n)) {
                for (int r = br110; r <= br256000 && !found; ++r) {
                    if (static_cast<int64_t>(BaudRateToValue(static_cast<TBaudRate>(r))) == n) {
                        sign.Rate = static_cast<TBaudRate>(r);
                        found = true;
                    }
                }
            }
            if (!found)
                return Fail(lineNo, FillText(TrText("FleetFile", "baud %1 is not a line speed of the sign (%2)"),
                                             {Quoted(value), RateList()}));
        } else if (key == QLatin1String("timeout")) {
            if (!twice(haveTimeout))
                return false;
            int n = 0;
            if (!TIniFile::ParseInteger(value, n) || n < 1 || n > kMaxTimeoutMs)
                return Fail(lineNo,
                            FillText(TrText("FleetFile", "timeout %1 is not a number of milliseconds (1 to %2)"),
                                     {Quoted(value), std::to_string(kMaxTimeoutMs)}));
            sign.TimeoutMs = n;
        } else {
            return Fail(lineNo, FillText(TrText("FleetFile", "unknown key %1 (port, baud, timeout)"), {Quoted(key)}));
        }
    }
    if (!closeSection())
        return false;
    if (FSigns.empty()) {
        Fail(0, TrText("FleetFile", "no signs: the file has no [sign name] section"));
        FNoSigns = true;
        return false;
    }
    return true;
}

bool TFleetFile::Load(const QString &FileName)
{
    FNoSigns = false;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        FSigns.clear();
        FErrorLine = 0;
        FError = FileName.toStdString() + ": " + f.errorString().toStdString();
        return false;
    }
    // A fleet file is a few lines per sign; anything far larger is not one.
    constexpr qint64 kMaxSize = 4 * 1024 * 1024;
    if (f.size() > kMaxSize) {
        FSigns.clear();
        FErrorLine = 0;
        FError = FillText(TrText("FleetFile", "%1: larger than 4 MB, not a fleet file"), {FileName.toStdString()});
        return false;
    }
    if (Parse(f.readAll()))
        return true;
    FError = FileName.toStdString() + ": " + FError;
    return false;
}

} // namespace lumeno
