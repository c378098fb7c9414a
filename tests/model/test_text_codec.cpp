// Characters the sign cannot show: exactly those the Windows-1252 conversion
// turns into '?', listed once each, and the hint built from them.

#include "TextCodec.h"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

struct UnsupportedCase {
    const char *text; // UTF-8
    std::vector<char32_t> expected;
    const char *list; // UTF-8
};

class Unsupported : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(Unsupported, ListsWhatBecomesAQuestionMark)
{
    const UnsupportedCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(UnsupportedCharacters(text), c.expected);
    EXPECT_EQ(CharacterListText(c.expected), QString::fromUtf8(c.list));

    // The same characters, and only those, become '?' when sent.
    const std::vector<uint8_t> bytes = QStringToCp1252(text);
    size_t questionMarks = 0, literal = 0;
    for (uint8_t b : bytes)
        questionMarks += b == '?';
    for (QChar ch : text)
        literal += ch == QLatin1Char('?');
    EXPECT_EQ(questionMarks > literal, !c.expected.empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, Unsupported,
                         ::testing::Values(UnsupportedCase{"Hello? World! äöü ß € „quotes“ – ™ ÿ", {}, ""},
                                           UnsupportedCase{"", {}, ""}, UnsupportedCase{"Ж", {0x0416}, "Ж"},
                                           UnsupportedCase{"Ж and ж, Ж again", {0x0416, 0x0436}, "Ж, ж"},
                                           UnsupportedCase{"中文 text 中", {0x4E2D, 0x6587}, "中, 文"},
                                           UnsupportedCase{"smile 😀!", {0x1F600}, "😀"},
                                           UnsupportedCase{"a\u200Cb\u2028c", {0x200C, 0x2028}, "U+200C, U+2028"},
                                           UnsupportedCase{"€ Œ œ Ÿ ƒ", {}, ""}));

TEST(UnsupportedHint, TextIsBuiltInOnePlace)
{
    EXPECT_EQ(UnsupportedCharactersHint(QStringLiteral("Plain text")), QString());
    EXPECT_EQ(UnsupportedCharactersHint(QStringLiteral("Привет")),
              QStringLiteral("These characters cannot be shown by the sign and will be sent as ?: П, р, и, в, е, т"));
    // A lone surrogate (broken text) is named by its code, not printed.
    QString broken = QStringLiteral("x");
    broken += QChar(0xD800);
    EXPECT_EQ(UnsupportedCharactersHint(broken),
              QStringLiteral("These characters cannot be shown by the sign and will be sent as ?: U+D800"));
}

} // namespace
