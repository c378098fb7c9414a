/*
 * Splits INI bytes into classified lines that keep their exact bytes and line ends, so
 * JoinIniLines can write a file back unchanged. The strict section reading is built on top of that
 * split and rejects the file at its first bad line.
 */
#include "IniSyntax.h"
#include "Translations.h"

namespace lumeno {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

namespace {

QString Unquote(const QString &value)
{
    // Strips one pair of matching quotes: "a b" gives a b, while 'x" and a lone quote stay as they
    // are.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

void Classify(TIniLine &line)
{
    QByteArray raw = line.Bytes;
    // The mark is removed only from the copy being decoded; Bytes keep it, so joining the lines
    // reproduces it.
    if (line.Number == 1 && raw.startsWith(kUtf8Bom))
        raw.remove(0, kUtf8Bom.size());
    const QString decoded = QString::fromUtf8(raw);
    // A NUL byte wins over bad UTF-8. Decoding turns bad sequences into U+FFFD, so re-encoding
    // then differs from the raw bytes, and that difference is how invalid UTF-8 is spotted.
    if (raw.contains('\0'))
        line.Text = TIniText::NulByte;
    else if (decoded.toUtf8() != raw)
        line.Text = TIniText::NotUtf8;
    line.Trimmed = decoded.trimmed();
    const QString &t = line.Trimmed;
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#')) {
        line.Kind = TIniLineKind::Blank;
    } else if (t.startsWith(u'[')) {
        // "[]" counts as a section with an empty name; "[ a ]" gives a.
        if (t.size() >= 2 && t.endsWith(u']')) {
            line.Kind = TIniLineKind::Section;
            line.Name = t.mid(1, t.size() - 2).trimmed();
        } else {
            line.Kind = TIniLineKind::Malformed;
        }
    } else if (const qsizetype eq = t.indexOf(u'='); eq >= 0) {
        line.Kind = TIniLineKind::Entry;
        line.Name = t.left(eq).trimmed();
        line.Value = Unquote(t.mid(eq + 1).trimmed());
    } else {
        line.Kind = TIniLineKind::Malformed;
    }
}

} // namespace

std::vector<TIniLine> ParseIniLines(const QByteArray &content)
{
    std::vector<TIniLine> lines;
    qsizetype start = 0;
    const qsizetype n = content.size();
    // Ends when the input is used up: empty content gives no lines, and a final line end does not
    // add an empty last line.
    while (start < n) {
        TIniLine line;
        line.Number = static_cast<int>(lines.size()) + 1;
        const qsizetype nl = content.indexOf('\n', start);
        if (nl < 0) {
            line.Bytes = content.mid(start);
            start = n;
        } else {
            qsizetype end = nl;
            line.Eol = "\n";
            // Only a '\r' right before '\n' belongs to the line end; a lone '\r' elsewhere stays
            // in Bytes.
            if (end > start && content.at(end - 1) == '\r') {
                --end;
                line.Eol = "\r\n";
            }
            line.Bytes = content.mid(start, end - start);
            start = nl + 1;
        }
        Classify(line);
        lines.push_back(std::move(line));
    }
    return lines;
}

QByteArray JoinIniLines(const std::vector<TIniLine> &lines)
{
    QByteArray out;
    for (const TIniLine &l : lines)
        out += l.Bytes + l.Eol;
    return out;
}

bool ReadIniSections(const QByteArray &content, const std::string &sectionWord, std::vector<TIniSection> &sections,
                     TIniError &error)
{
    sections.clear();
    error = TIniError();
    const auto fail = [&](int line, const std::string &message) {
        error.Line = line;
        error.Message = message;
        // Clearing here means a caller never sees sections from before the bad line.
        sections.clear();
        return false;
    };
    for (const TIniLine &l : ParseIniLines(content)) {
        if (l.Text == TIniText::NulByte)
            return fail(l.Number, TrText("IniSyntax", "contains a NUL byte (not a text file?)"));
        if (l.Text == TIniText::NotUtf8)
            return fail(l.Number, TrText("IniSyntax", "is not UTF-8 text"));
        switch (l.Kind) {
        case TIniLineKind::Blank: break;
        case TIniLineKind::Section: sections.push_back(TIniSection{l.Name, l.Number, {}}); break;
        case TIniLineKind::Entry:
            if (sections.empty())
                return fail(l.Number, FillText(TrText("IniSyntax", "key %1 comes before the first [%2]"),
                                               {IniQuoted(l.Name.toLower()), sectionWord}));
            // Repeated keys and sections are all kept, in file order.
            sections.back().Entries.push_back(TIniEntry{l.Name.toLower(), l.Value, l.Number});
            break;
        case TIniLineKind::Malformed:
            if (l.Trimmed.startsWith(u'['))
                return fail(l.Number, TrText("IniSyntax", "a section header must end with ']'"));
            return fail(l.Number, FillText(TrText("IniSyntax", "expected [%1] or key=value, found %2"),
                                           {sectionWord, IniQuoted(l.Trimmed)}));
        }
    }
    return true;
}

std::string IniErrorText(const TIniError &error)
{
    return error.Line > 0 ? FillText(TrText("IniSyntax", "line %1: %2"), {std::to_string(error.Line), error.Message})
                          : error.Message;
}

std::string IniQuoted(const QString &text)
{
    // QString::left counts UTF-16 units: a 70-character text gives its first 60 followed by an
    // ellipsis inside the quotes.
    return "\"" + text.left(60).toStdString() + (text.size() > 60 ? "...\"" : "\"");
}

} // namespace lumeno
