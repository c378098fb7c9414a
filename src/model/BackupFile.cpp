// Backup files: reading (size bound, document type refusal, malformed XML),
// writing through a temporary file, and the dated file name.
#include "DataValidator.h"
#include "Translations.h"

#include <algorithm>
#include <cstring>

#include "Common_Globals.h"
#include "DocumentHelpers.h"
#include "XML_IO.h"

#include <sstream>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

namespace lumeno {

using namespace docdetail;

// ---------------------------------------------------------------------------
// Backup files

bool HasDoctype(const char *data, size_t size)
{
    // Reports whether a document type declaration comes before the first element, skipping byte
    // order marks, whitespace, processing instructions and comments; anything else ends the scan
    // with false and leaves the text to the parser.
    if (!data)
        return false;
    // The prolog is scanned with NUL bytes left out, so that UTF-16 and UTF-32
    // texts (whose markup characters carry zero bytes) are scanned as well.
    std::string s;
    s.reserve(std::min<size_t>(size, 4096));
    // Every byte is copied, not only the 4096 reserved. Example: UTF-16LE "<!DOCTYPE" is
    // '<',0,'!',0,... and collapses to "<!DOCTYPE".
    for (size_t i = 0; i < size; ++i)
        if (data[i] != '\0')
            s.push_back(data[i]);
    size_t p = 0;
    // Skips any run of the byte order mark bytes of UTF-8 (EF BB BF) and UTF-16/32 (FE FF, in
    // either order) at the start.
    auto skipBom = [&] {
        while (p < s.size() && (static_cast<unsigned char>(s[p]) == 0xEF || static_cast<unsigned char>(s[p]) == 0xBB ||
                                static_cast<unsigned char>(s[p]) == 0xBF || static_cast<unsigned char>(s[p]) == 0xFE ||
                                static_cast<unsigned char>(s[p]) == 0xFF))
            ++p;
    };
    skipBom();
    auto startsWith = [&](const char *t, bool icase) {
        const size_t n = std::strlen(t);
        // p never passes s.size(), so the subtraction cannot wrap; a shorter tail simply does not
        // match.
        if (s.size() - p < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            char a = s[p + i], b = t[i];
            if (icase) {
                a = static_cast<char>(std::toupper(static_cast<unsigned char>(a)));
                b = static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
            }
            if (a != b)
                return false;
        }
        return true;
    };
    while (p < s.size()) {
        const char c = s[p];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++p;
            continue;
        }
        // Case-insensitive, so "<!doctype" is refused too; the other markers compare exactly.
        if (startsWith("<!DOCTYPE", true))
            return true;
        if (startsWith("<?", false)) {
            const size_t e = s.find("?>", p + 2);
            // An unterminated instruction or comment ends the scan without a match; the parser
            // then judges the text.
            if (e == std::string::npos)
                return false;
            p = e + 2;
            continue;
        }
        if (startsWith("<!--", false)) {
            const size_t e = s.find("-->", p + 4);
            if (e == std::string::npos)
                return false;
            p = e + 3;
            continue;
        }
        return false; // the first element (or text the parser will refuse)
    }
    return false;
}

namespace {
// Records the refusal as an altCancel issue, copies its title and explanation into error, then
// calls DoAlerts; always false so callers can return it directly.
bool FailLoad(TDataValidator &model, const std::string &name, const std::string &descr, std::string *error)
{
    AddAlert(model.Alerts(), altCancel, name, descr);
    if (error)
        *error = name + " " + descr;
    model.DoAlerts();
    return false;
}

// Backups are a few tens of kilobytes; anything far larger is not one.
constexpr qint64 kMaxBackupFileSize = 16 * 1024 * 1024;
} // namespace

bool LoadBackupText(const std::string &text, TDataValidator &model, const std::string &Root, std::string *error)
{
    // Cleared first so issues of an earlier load never reach error or the front() lookup below.
    model.Alerts().clear();
    if (error)
        error->clear();
    const auto refuseDoctype = [&] {
        return FailLoad(model, TrText("Backup", "Document Type Declaration!"),
                        TrText("Backup", "The document carries a document type declaration (DOCTYPE) and is refused."),
                        error);
    };
    // The prolog scan runs before parsing, so a declaration there is refused before pugixml reads
    // the text.
    if (HasDoctype(text.data(), text.size()))
        return refuseDoctype();
    pugi::xml_document doc;
    // Only the predefined entities and character references are expanded.
    // Document type nodes are kept so that a declaration the prolog scan did
    // not see (one after stray text, or after the top element) is refused too.
    const pugi::xml_parse_result r =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!r)
        return FailLoad(model, TrText("Backup", "Malformed XML!"),
                        FillText(TrText("Backup", "%1 at offset %2"), {r.description(), std::to_string(r.offset)}),
                        error);
    for (const pugi::xml_node n : doc.children())
        if (n.type() == pugi::node_doctype)
            return refuseDoctype();
    const bool ok = model.LoadFromXML(doc, Root);
    // A failed model load reuses its first issue as the error text, or a generic one when it
    // raised none.
    if (!ok && error)
        *error = model.Alerts().empty() ? TrText("Backup", "Backup refused")
                                        : model.Alerts().front().Name + " " + model.Alerts().front().Description;
    return ok;
}

bool LoadBackupFile(const QString &path, TDataValidator &model, const std::string &Root, std::string *error)
{
    // error is not cleared here: every early return writes it through FailLoad, and LoadBackupText
    // clears it first.
    model.Alerts().clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return FailLoad(model, TrText("Backup", "Unable to read Backup!"),
                        path.toStdString() + ": " + f.errorString().toStdString(), error);
    // The limit is 16 MiB, 16777216 bytes; this check refuses before anything is read.
    if (f.size() > kMaxBackupFileSize)
        return FailLoad(model, TrText("Backup", "Unable to read Backup!"),
                        FillText(TrText("Backup", "%1: the file is too large for a backup"), {path.toStdString()}),
                        error);
    // Reading one byte over the limit catches a file that grew after the size check: 16777217
    // bytes read means refusal at the second size test.
    const QByteArray bytes = f.read(kMaxBackupFileSize + 1);
    if (f.error() != QFileDevice::NoError)
        return FailLoad(model, TrText("Backup", "Unable to read Backup!"),
                        path.toStdString() + ": " + f.errorString().toStdString(), error);
    if (bytes.size() > kMaxBackupFileSize)
        return FailLoad(model, TrText("Backup", "Unable to read Backup!"),
                        FillText(TrText("Backup", "%1: the file is too large for a backup"), {path.toStdString()}),
                        error);
    return LoadBackupText(std::string(bytes.constData(), static_cast<size_t>(bytes.size())), model, Root, error);
}

QString BackupFileName(const QDateTime &when, const QLocale &locale)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // Example: day 5, hour 9, minute 7 give "05_" and "_09_07" around the locale's short month
    // name and four-digit year; the whole name then passes through StripControlChars and
    // RemoveInvalidFileNameChars as UTF-16.
    const QString stamp = QString::asprintf("%02d_", d.day()) +
                          QString::fromStdString(LocaleShortMonthName(d.month(), locale)) +
                          QString::asprintf("_%04d_%02d_%02d", d.year(), t.hour(), t.minute());
    const QString name = QStringLiteral("Backup_LED_") + stamp + QStringLiteral(".xml");
    return QString::fromStdU16String(RemoveInvalidFileNameChars(StripControlChars(name.toStdU16String())));
}

std::string BackupDocumentText(TDataValidator &model, const std::string &Root)
{
    pugi::xml_document doc;
    // The declaration is appended before SaveToXML so it stays the document's first node.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    model.SaveToXML(doc, Root);
    std::ostringstream os;
    // Written with two-space indentation in UTF-8, matching the declared encoding.
    doc.save(os, "  ", pugi::format_indent, pugi::encoding_utf8);
    return os.str();
}

bool SaveBackupFile(const QString &path, TDataValidator &model, const std::string &Root, std::string *error)
{
    if (error)
        error->clear();
    const std::string text = BackupDocumentText(model, Root);
    // QSaveFile writes beside the target and renames only after a complete
    // write, so a failure never leaves a partial backup behind.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = path.toStdString() + ": " + f.errorString().toStdString();
        return false;
    }
    // A short write calls cancelWriting so the later commit cannot happen; the error text is taken
    // before cancelling.
    const qint64 n = f.write(text.data(), static_cast<qint64>(text.size()));
    if (n != static_cast<qint64>(text.size())) {
        if (error)
            *error = path.toStdString() + ": " + f.errorString().toStdString();
        f.cancelWriting();
        return false;
    }
    // Only commit replaces the target; its failure reports the file's error text.
    if (!f.commit()) {
        if (error)
            *error = path.toStdString() + ": " + f.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace lumeno
