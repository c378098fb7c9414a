/*
 * Reads a fleet file strictly. Load checks that the file opens and is at most 4 MB, then hands its
 * bytes to Parse. Parse gets the sections from ReadIniSections and turns each one into a
 * TFleetSign, passing every key line through ParseEntry. Every refusal goes through Fail, which
 * records the line and message and empties the sign list, so Signs() is empty after any false
 * return. TSeen carries the keys one section has had, so that rules spanning several keys are
 * checked after the section's last entry.
 */
#include "FleetFile.h"
#include "Translations.h"

#include <QFile>

#include "IniFile.h"
#include "IniSyntax.h"

namespace lumeno {

namespace {

// Builds the list of accepted speeds for the baud= error message. It walks every enum value from
// br110 to br256000 as consecutive integers and joins their bit rates with ", ".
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
    // Stores the reason only when the caller asked for one, and always yields false, so each check
    // can return it directly.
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
    // Byte checks come before decoding, so '/' and the C0 controls are reported as such rather
    // than as bad UTF-8.
    for (char c : Name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/')
            return no(TrText("FleetFile", "contains '/'"));
        if (u < 0x20 || u == 0x7F)
            return no(TrText("FleetFile", "contains a control character"));
    }
    const QByteArray bytes(Name.data(), static_cast<qsizetype>(Name.size()));
    const QString text = QString::fromUtf8(bytes);
    // Invalid bytes such as a lone 0xC3 decode to U+FFFD, which re-encodes differently, so a round
    // trip that does not give back the same bytes means the name is not clean UTF-8.
    if (text.toUtf8() != bytes) // also a leading byte order mark, which the conversion drops
        return no(TrText("FleetFile", "is not plain UTF-8 text"));
    // After decoding, this catches controls that the byte check cannot see, such as U+0085, and a
    // byte order mark anywhere in the name.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.unicode() == 0xFEFF)
            return no(TrText("FleetFile", "contains a control character"));
    return true;
}

bool TFleetFile::Fail(int Line, const std::string &Message)
{
    // Returns false so that callers can write return Fail(...); clearing FSigns means a refused
    // file never leaves part of a list behind.
    FErrorLine = Line;
    FError = IniErrorText(TIniError{Line, Message});
    FSigns.clear();
    return false;
}

bool TFleetFile::Parse(const QByteArray &Content)
{
    // Resets every result first, because one object may parse several files in turn.
    FSigns.clear();
    FError.clear();
    FErrorLine = 0;
    FNoSigns = false;
    std::vector<TIniSection> sections;
    TIniError syntax;
    if (!ReadIniSections(Content, TrText("FleetFile", "sign name"), sections, syntax))
        return Fail(syntax.Line, syntax.Message);
    for (const TIniSection &section : sections) {
        const std::string name = section.Name.toStdString();
        std::string why;
        if (!UsableAsFileName(name, &why))
            return Fail(section.Line, FillText(TrText("FleetFile", "sign name %1 %2 (it names the sign's backup file)"),
                                               {IniQuoted(section.Name), why}));
        for (const TFleetSign &s : FSigns)
            if (QString::fromStdString(s.Name).compare(section.Name, Qt::CaseInsensitive) == 0)
                return Fail(section.Line,
                            FillText(TrText("FleetFile", "sign \"%1\" is listed twice (first at line %2)"),
                                     {name, std::to_string(s.Line)}));
        TFleetSign sign;
        sign.Name = name;
        sign.Line = section.Line;
        TSeen seen;
        for (const TIniEntry &e : section.Entries)
            if (!ParseEntry(e, sign, seen))
                return false;
        // The TLS check must wait until the whole section is read, because port= may come after
        // ca=, cert= or key=.
        if (!seen.Port)
            return Fail(section.Line, FillText(TrText("FleetFile", "sign \"%1\" has no port= line"), {name}));
        if (seen.TlsLine != 0 && !IsTlsPort(sign.Port))
            return Fail(seen.TlsLine,
                        FillText(TrText("FleetFile", "ca=, cert= and key= are for a TLS port (tls:// or "
                                                     "rfc2217+tls://), and sign \"%1\" has none"),
                                 {name}));
        // True only when exactly one of cert= and key= was given; the error points at the first
        // TLS key line.
        if (seen.Cert != seen.Key)
            return Fail(seen.TlsLine,
                        FillText(TrText("FleetFile", "sign \"%1\" has a client certificate without its key, or a "
                                                     "key without its certificate (cert= and key= go together)"),
                                 {name}));
        FSigns.push_back(sign);
    }
    if (FSigns.empty()) {
        // FNoSigns is set after Fail, and Fail leaves that flag alone, so HasNoSigns() tells this
        // refusal apart from the others.
        Fail(0, TrText("FleetFile", "no signs: the file has no [sign name] section"));
        FNoSigns = true;
        return false;
    }
    return true;
}

bool TFleetFile::ParseEntry(const TIniEntry &e, TFleetSign &sign, TSeen &seen)
{
    const QString &value = e.Value;
    // Marks a key as seen for this section, or refuses it when it was seen before; returns Fail's
    // false or true.
    auto twice = [&](bool &had) {
        if (had)
            return Fail(e.Line, FillText(TrText("FleetFile", "%1= given twice for sign \"%2\""),
                                         {e.Key.toStdString(), sign.Name}));
        had = true;
        return true;
    };
    if (e.Key == QLatin1String("port")) {
        if (!twice(seen.Port))
            return false;
        const std::string port = value.toStdString();
        if (port.empty())
            return Fail(e.Line, TrText("FleetFile", "port= is empty"));
        // Only network port forms are checked here; device names are taken as written.
        if (IsNetworkPort(port)) {
            TPortAddress a;
            if (!ParseNetworkPort(port, a))
                return Fail(e.Line, FillText(TrText("FleetFile", "port %1 is not a valid network port (%2)"),
                                             {IniQuoted(value), NetworkPortForms()}));
        }
        sign.Port = port;
        return true;
    }
    if (e.Key == QLatin1String("baud")) {
        if (!twice(seen.Baud))
            return false;
        int n = 0;
        // A value that is not a number falls through to the same failure as a number that is no
        // sign speed. For example, baud=9600 is accepted only if one of the enum rates maps to
        // 9600.
        if (TIniFile::ParseInteger(value, n))
            for (int r = br110; r <= br256000; ++r)
                if (static_cast<int64_t>(BaudRateToValue(static_cast<TBaudRate>(r))) == n) {
                    sign.Rate = static_cast<TBaudRate>(r);
                    return true;
                }
        return Fail(e.Line, FillText(TrText("FleetFile", "baud %1 is not a line speed of the sign (%2)"),
                                     {IniQuoted(value), RateList()}));
    }
    if (e.Key == QLatin1String("timeout")) {
        if (!twice(seen.Timeout))
            return false;
        int n = 0;
        // The range is 1 to kMaxTimeoutMs (600000); 0 stays reserved for "not given".
        if (!TIniFile::ParseInteger(value, n) || n < 1 || n > kMaxTimeoutMs)
            return Fail(e.Line, FillText(TrText("FleetFile", "timeout %1 is not a number of milliseconds (1 to %2)"),
                                         {IniQuoted(value), std::to_string(kMaxTimeoutMs)}));
        sign.TimeoutMs = n;
        return true;
    }
    // A table of member pointers lets one loop handle ca=, cert= and key=: each row names the key,
    // its TSeen flag and its TTlsFiles field.
    const struct {
        const char *Key;
        bool TSeen::*Seen;
        std::string TTlsFiles::*Field;
    } tlsKeys[] = {{"ca", &TSeen::Ca, &TTlsFiles::Ca},
                   {"cert", &TSeen::Cert, &TTlsFiles::Cert},
                   {"key", &TSeen::Key, &TTlsFiles::Key}};
    for (const auto &k : tlsKeys) {
        if (e.Key != QLatin1String(k.Key))
            continue;
        if (!twice(seen.*k.Seen))
            return false;
        if (value.isEmpty())
            return Fail(e.Line, FillText(TrText("FleetFile", "%1= is empty"), {k.Key}));
        // Only the first TLS key's line is kept, so Parse's TLS errors point at it.
        if (seen.TlsLine == 0)
            seen.TlsLine = e.Line;
        sign.Tls.*k.Field = value.toStdString();
        return true;
    }
    return Fail(e.Line, FillText(TrText("FleetFile", "unknown key %1 (port, baud, timeout, ca, cert, key)"),
                                 {IniQuoted(e.Key)}));
}

bool TFleetFile::Load(const QString &FileName)
{
    // Cleared here because the open and size failures below do not go through Parse.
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
    // Checked before reading, so an oversized file is never loaded into memory.
    if (f.size() > kMaxSize) {
        FSigns.clear();
        FErrorLine = 0;
        FError = FillText(TrText("FleetFile", "%1: larger than 4 MB, not a fleet file"), {FileName.toStdString()});
        return false;
    }
    if (Parse(f.readAll()))
        return true;
    // Prefixes the file name onto Parse's message; FErrorLine keeps the line that Parse set.
    FError = FileName.toStdString() + ": " + FError;
    return false;
}

} // namespace lumeno
