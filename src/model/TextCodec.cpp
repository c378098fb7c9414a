/*
 * Converts between Windows-1252 bytes and Qt text through one 32-entry table for 0x80..0x9F. Every
 * other byte maps to the code point of the same value. Decoding is one lookup per byte. Encoding
 * and the unsupported-character check search the table in reverse, and both treat a surrogate pair
 * as one character without a byte. As a result, the hint lists exactly the characters that
 * QStringToCp1252 replaces with '?'.
 */
#include "TextCodec.h"

#include <QStringList>

#include <algorithm>

namespace lumeno {

namespace {
// 0x80..0x9F; unassigned positions keep their own code.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};
} // namespace

char16_t Cp1252ToUnicode(uint8_t byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHigh[byte - 0x80];
    return byte;
}

int UnicodeToCp1252(char32_t code)
{
    // Codes below 0x80 and codes 0xA0..0xFF encode as themselves. Any other code, including one in
    // 0x80..0x9F, only encodes if the table holds it, found by a linear search.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<int>(code);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == code)
            return 0x80 + i;
    return -1;
}

QString Cp1252ToQString(const uint8_t *data, size_t size)
{
    QString out;
    if (!data || size == 0)
        return out;
    out.reserve(static_cast<qsizetype>(size));
    for (size_t i = 0; i < size; ++i)
        out.append(QChar(Cp1252ToUnicode(data[i])));
    return out;
}

std::vector<char32_t> UnsupportedCharacters(const QString &text)
{
    std::vector<char32_t> out;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        // A pair is combined into one code point and always listed, since nothing above 0xFFFF has
        // a byte. A lone surrogate falls to the lookup, fails it and is listed as its own value.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        } else if (UnicodeToCp1252(code) >= 0) {
            continue;
        }
        // The linear search keeps the order of first appearance and lists each character once.
        if (std::find(out.begin(), out.end(), code) == out.end())
            out.push_back(code);
    }
    return out;
}

QString CharacterListText(const std::vector<char32_t> &characters)
{
    QStringList parts;
    for (const char32_t code : characters) {
        const bool surrogate = code >= 0xD800 && code < 0xE000;
        const QChar::Category cat = QChar::category(code);
        const bool invisible =
            surrogate || cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Other_NotAssigned ||
            cat == QChar::Other_PrivateUse || cat == QChar::Separator_Space || cat == QChar::Separator_Line ||
            cat == QChar::Separator_Paragraph || cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing;
        // The code is padded to at least four hex digits and upper-cased, so a line separator,
        // 0x2028, is listed as "U+2028".
        if (invisible)
            parts << QStringLiteral("U+%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0')).toUpper();
        else
            parts << QString::fromUcs4(&code, 1);
    }
    return parts.join(QStringLiteral(", "));
}

QString UnsupportedCharactersHint(const QString &text)
{
    const std::vector<char32_t> chars = UnsupportedCharacters(text);
    if (chars.empty())
        return QString();
    return QStringLiteral("These characters cannot be shown by the sign and will be sent as ?: ") +
           CharacterListText(chars);
}

std::vector<uint8_t> QStringToCp1252(const QString &text)
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i; // one character outside the code page: one '?'
            out.push_back('?');
            continue;
        }
        // A lone surrogate also gets -1 here, so it becomes a single '?'.
        const int b = UnicodeToCp1252(c.unicode());
        out.push_back(b < 0 ? uint8_t('?') : static_cast<uint8_t>(b));
    }
    return out;
}

} // namespace lumeno
