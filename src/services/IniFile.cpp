/*
 * Reads and writes settings in the INI syntax of IniSyntax.h. Each call reads the whole file
 * again: Lookup serves every read by scanning the parsed lines for the first section and key of
 * those names. WriteString parses all lines, edits or inserts one, joins them back unchanged
 * elsewhere and replaces the file through QSaveFile, throwing EIniFileException when that fails.
 * The integer and boolean reads and writes are thin wrappers over these two paths, with
 * ParseInteger deciding what counts as a number.
 */
#include "IniFile.h"
#include "IniSyntax.h"
#include "Translations.h"

#include <QFile>
#include <QSaveFile>

#include <vector>

namespace lumeno {

namespace {

// Case-insensitive comparison, used for both section and key names.
bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Line breaks inside a name or value would split the line; they become blanks.
QByteArray OneLine(const QString &text)
{
    QString s = text;
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s.toUtf8();
}

// A line the writer adds.
TIniLine Written(const QByteArray &bytes, const QByteArray &eol)
{
    TIniLine l;
    l.Bytes = bytes;
    l.Eol = eol;
    return l;
}

} // namespace

TIniFile::TIniFile(const QString &FileName) : FFileName(FileName) {}

// Returns false when the file cannot be opened; the callers treat that as a missing file.
bool TIniFile::Load(QByteArray &Content) const
{
    QFile f(FFileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Content = f.readAll();
    return true;
}

bool TIniFile::Lookup(const QString &Section, const QString &Key, QString &Value)
{
    QByteArray content;
    if (!Load(content))
        return false;
    bool inSection = false;
    bool seenSection = false;
    for (const TIniLine &l : ParseIniLines(content)) {
        if (l.Kind == TIniLineKind::Section) {
            // The first section of that name is the one that counts.
            if (inSection)
                return false;
            inSection = !seenSection && SameName(l.Name, Section);
            seenSection = seenSection || inSection;
        } else if (inSection && l.Kind == TIniLineKind::Entry && SameName(l.Name, Key)) {
            Value = l.Value;
            return true;
        }
    }
    return false;
}

bool TIniFile::ValueExists(const std::string &Section, const std::string &Key)
{
    QString v;
    return Lookup(QString::fromStdString(Section), QString::fromStdString(Key), v);
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Key, const std::string &Default)
{
    QString v;
    if (!Lookup(QString::fromStdString(Section), QString::fromStdString(Key), v))
        return Default;
    return v.toStdString();
}

bool TIniFile::ParseInteger(const QString &Text, int &Value)
{
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return false;
    // Only a sign and decimal digits; toInt alone would also take other forms.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // A sign is allowed only in the first place and only with digits after it, so "+" alone,
        // "1e3" and "0x10" are all refused.
        const bool sign = i == 0 && (c == u'-' || c == u'+') && t.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return false;
    }
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    // toInt fails on overflow, e.g. "3000000000", so out-of-range values also read as not a
    // number.
    if (!ok)
        return false;
    Value = v;
    return true;
}

int32_t TIniFile::ReadInteger(const std::string &Section, const std::string &Key, int32_t Default)
{
    QString text;
    if (!Lookup(QString::fromStdString(Section), QString::fromStdString(Key), text))
        return Default;
    int v = 0;
    // A present but non-numeric value gives the default, the same as a missing key.
    return ParseInteger(text, v) ? v : Default;
}

bool TIniFile::ReadBool(const std::string &Section, const std::string &Key, bool Default)
{
    // The default goes through as 1 or 0; any non-zero number, e.g. "2", reads as true.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string &SectionName, const std::string &KeyName, const std::string &ValueText)
{
    const QString Section = QString::fromStdString(SectionName);
    const QString Key = QString::fromStdString(KeyName);
    const QString Value = QString::fromStdString(ValueText);
    QByteArray content;
    Load(content); // a missing file starts empty
    std::vector<TIniLine> lines = ParseIniLines(content);

    // New lines use CRLF when any existing line ends with it, otherwise LF.
    QByteArray eol("\n");
    for (const TIniLine &l : lines)
        if (l.Eol == "\r\n") {
            eol = l.Eol;
            break;
        }
    const QByteArray entry = OneLine(Key) + '=' + OneLine(Value);

    // Find the first section of that name, the key inside it, and the place
    // after its last entry.
    long sectionLine = -1, keyLine = -1, lastEntry = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TIniLine &l = lines[i];
        if (l.Kind == TIniLineKind::Section) {
            // The scan stops at the header after the matched section, so lastEntry stays inside
            // it.
            if (sectionLine >= 0)
                break;
            if (SameName(l.Name, Section)) {
                sectionLine = static_cast<long>(i);
                // Starting lastEntry at the header puts a new key directly under the header of a
                // section that has no entries yet.
                lastEntry = sectionLine;
            }
        } else if (sectionLine >= 0 && l.Kind == TIniLineKind::Entry) {
            lastEntry = static_cast<long>(i);
            if (SameName(l.Name, Key)) {
                keyLine = static_cast<long>(i);
                break;
            }
        }
    }

    if (keyLine >= 0) {
        QByteArray &text = lines[static_cast<size_t>(keyLine)].Bytes;
        // Only the text is replaced; the line keeps its own ending, and a byte order mark on the
        // first line is kept.
        text = (keyLine == 0 && text.startsWith(kUtf8Bom) ? kUtf8Bom : QByteArray()) + entry;
    } else {
        // A final line without an ending gets one, so the appended line does not join it.
        if (!lines.empty() && lines.back().Eol.isEmpty())
            lines.back().Eol = eol;
        if (sectionLine >= 0) {
            lines.insert(lines.begin() + lastEntry + 1, Written(entry, eol));
        } else {
            // A blank separator line is added only when the file is not empty and its last line is
            // not already blank.
            if (!lines.empty() && !lines.back().Bytes.trimmed().isEmpty())
                lines.push_back(Written(QByteArray(), eol));
            lines.push_back(Written('[' + OneLine(Section) + ']', eol));
            lines.push_back(Written(entry, eol));
        }
    }

    const QByteArray out = JoinIniLines(lines);

    QSaveFile f(FFileName);
    // QSaveFile writes a temporary file and renames it on commit; the fallback lets it write in
    // place when no temporary file can be made there.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        throw EIniFileException(FillText(TrText("IniFile", "Unable to write the settings file \"%1\": %2"),
                                         {FFileName.toStdString(), f.errorString().toStdString()}));
    }
}

void TIniFile::WriteInteger(const std::string &Section, const std::string &Key, int32_t Value)
{
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string &Section, const std::string &Key, bool Value)
{
    WriteString(Section, Key, Value ? "1" : "0");
}

} // namespace lumeno
