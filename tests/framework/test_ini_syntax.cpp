// The INI syntax shared by the settings file, the fleet file and the
// service's file: what each line is, and the strict reading's refusals.
#include "IniSyntax.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumeno;

namespace {

// The explicit length keeps embedded NUL bytes that a C string would cut short.
QByteArray Bytes(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

TEST(IniSyntax, EachLineIsClassified)
{
    // Each case is a single line with its expected kind, name, value and text status.
    const struct {
        std::string line;
        TIniLineKind kind;
        const char *name;
        const char *value;
        TIniText text;
    } cases[] = {
        {"[Lobby]", TIniLineKind::Section, "Lobby", "", TIniText::Ok},
        {"  [ Hall 2 ]  ", TIniLineKind::Section, "Hall 2", "", TIniText::Ok},
        {"\xEF\xBB\xBF[A]", TIniLineKind::Section, "A", "", TIniText::Ok}, // the first line's byte order mark
        {"key = value", TIniLineKind::Entry, "key", "value", TIniText::Ok},
        {"k =  \"  spaced  \"  ", TIniLineKind::Entry, "k", "  spaced  ", TIniText::Ok},
        {"k='x'", TIniLineKind::Entry, "k", "x", TIniText::Ok},
        {"k=\"x'", TIniLineKind::Entry, "k", "\"x'", TIniText::Ok}, // quotes that do not match stay
        {"k=\"", TIniLineKind::Entry, "k", "\"", TIniText::Ok},
        {"k=", TIniLineKind::Entry, "k", "", TIniText::Ok},
        {"a=b=c", TIniLineKind::Entry, "a", "b=c", TIniText::Ok},
        {"=v", TIniLineKind::Entry, "", "v", TIniText::Ok},
        {"; note", TIniLineKind::Blank, "", "", TIniText::Ok},
        {"  # note=1", TIniLineKind::Blank, "", "", TIniText::Ok},
        {" \t ", TIniLineKind::Blank, "", "", TIniText::Ok},
        {"[open", TIniLineKind::Malformed, "", "", TIniText::Ok},
        {"[a] trailing", TIniLineKind::Malformed, "", "", TIniText::Ok},
        {"just words", TIniLineKind::Malformed, "", "", TIniText::Ok},
        {"k=caf\xE9", TIniLineKind::Entry, "k", "caf\xEF\xBF\xBD", TIniText::NotUtf8}, // still read, marked
        {std::string("k=a\0b", 5), TIniLineKind::Entry, "k", "", TIniText::NulByte},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A line without any line end still yields exactly one parsed line.
        const std::vector<TIniLine> lines = ParseIniLines(Bytes(c.line));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].Kind, c.kind);
        EXPECT_EQ(lines[0].Text, c.text);
        EXPECT_EQ(lines[0].Name.toStdString(), c.name);
        // For a line with a NUL byte the value is not compared, only the kind, name and status.
        if (c.text != TIniText::NulByte) {
            EXPECT_EQ(lines[0].Value.toStdString(), c.value);
        }
        // Bytes keeps the raw line, byte order mark and bad bytes included, so the file can be
        // written back unchanged.
        EXPECT_EQ(lines[0].Bytes, Bytes(c.line)) << "the bytes stay as they were";
    }
}

TEST(IniSyntax, LinesKeepTheirNumbersAndEndsAndJoinBackByteForByte)
{
    // Five lines: a CRLF line, an LF line, an empty line, a header whose byte order mark is not at
    // the text's start, and a last line with no line end.
    const QByteArray text = "\xEF\xBB\xBF[A]\r\nk=1\n\n[\xEF\xBB\xBF"
                            "B]\r\nlast=2";
    const std::vector<TIniLine> lines = ParseIniLines(text);
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].Number, static_cast<int>(i) + 1);
    EXPECT_EQ(lines[0].Eol, QByteArray("\r\n"));
    EXPECT_EQ(lines[1].Eol, QByteArray("\n"));
    EXPECT_EQ(lines[2].Kind, TIniLineKind::Blank);
    // The last line has an empty Eol, yet its value is still read.
    EXPECT_TRUE(lines[4].Eol.isEmpty());
    EXPECT_EQ(lines[4].Value, QStringLiteral("2"));
    // A byte order mark counts only at the very start.
    EXPECT_EQ(lines[3].Name, QString(QChar(0xFEFF)) + QStringLiteral("B"));
    // Joining the lines gives back the exact input bytes, and an empty input gives no lines at
    // all.
    EXPECT_EQ(JoinIniLines(lines), text);
    EXPECT_TRUE(ParseIniLines(QByteArray()).empty());
}

TEST(IniSyntax, StrictReadingGivesSectionsWithLineNumbers)
{
    // The leading byte order mark and the comment lines are skipped, yet they still count for line
    // numbers.
    const QByteArray text = "\xEF\xBB\xBF; made by hand\r\n"
                            "[One]\r\n"
                            "Key = \"v\"\r\n"
                            "# gap\n"
                            "[two]\n"
                            "x=1";
    std::vector<TIniSection> sections;
    TIniError error;
    // "thing" is the word used for sections in the messages, as the refusal texts below show.
    ASSERT_TRUE(ReadIniSections(text, "thing", sections, error)) << error.Message;
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].Name, QStringLiteral("One"));
    EXPECT_EQ(sections[0].Line, 2);
    ASSERT_EQ(sections[0].Entries.size(), 1u);
    EXPECT_EQ(sections[0].Entries[0].Key, QStringLiteral("key")) << "keys in lower case";
    EXPECT_EQ(sections[0].Entries[0].Value, QStringLiteral("v"));
    EXPECT_EQ(sections[0].Entries[0].Line, 3);
    EXPECT_EQ(sections[1].Line, 5);
    EXPECT_EQ(sections[1].Entries.at(0).Line, 6);
}

TEST(IniSyntax, StrictReadingRefusalsNameTheLine)
{
    const struct {
        const char *what;
        std::string text;
        int line;
        const char *says;
    } cases[] = {
        {"key outside a section", "; top\nK=v\n[a]\n", 2, "key \"k\" comes before the first [thing]"},
        {"not an entry", "[a]\r\nk=v\r\njust words\r\n", 3, "expected [thing] or key=value, found \"just words\""},
        {"unclosed header", "[a]\n[b\n", 2, "a section header must end with ']'"},
        {"not UTF-8", "[a]\nk=caf\xE9\n", 2, "is not UTF-8 text"},
        {"not UTF-8 in a comment", "; \xFF\n[a]\n", 1, "is not UTF-8 text"},
        {"NUL byte", std::string("[a]\nk=a\0b\n", 10), 2, "contains a NUL byte"},
    };
    // Each bad text must fail, name the offending line and leave sections empty; even a comment
    // line is checked for UTF-8.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TIniSection> sections;
        TIniError error;
        EXPECT_FALSE(ReadIniSections(Bytes(c.text), "thing", sections, error));
        EXPECT_EQ(error.Line, c.line);
        EXPECT_NE(error.Message.find(c.says), std::string::npos) << error.Message;
        // IniErrorText puts "line N: " in front of the message.
        EXPECT_EQ(IniErrorText(error), "line " + std::to_string(c.line) + ": " + error.Message);
        EXPECT_TRUE(sections.empty());
    }
    EXPECT_EQ(IniErrorText(TIniError{0, "no sections"}), "no sections");
    // IniQuoted keeps the first 60 of 70 characters, adds "..." and wraps the result in double
    // quotes.
    EXPECT_EQ(IniQuoted(QString(70, u'x')), "\"" + std::string(60, 'x') + "...\"");
}

} // namespace
