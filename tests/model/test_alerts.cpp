/*
 * Tests the alert list, its presenters and the Windows-1252 text codec. AddAlert skips altNone and
 * stores a copy of each other alert. PresentAlerts with no presenter goes on only when the list
 * needs no decision. TTextAlertPresenter refuses any list holding a cancel and asks for a yes for
 * each confirmation. The codec maps all 256 bytes to characters and back, and writes '?' for each
 * character outside the code page.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Alerts.h"
#include "TextCodec.h"

using namespace lumeno;

TEST(AddAlert, StoresUnconfirmedIssuesAndSkipsNone)
{
    TAlertArray list;
    AddAlert(list, altNone, "n", "d");
    AddAlert(list, altInfo, "i", "info text");
    TAlert src;
    src.AlertType = altConfirm;
    src.Name = "c";
    src.Description = "confirm text";
    src.Confirmed = true;
    // The TAlert overload copies type, name and description from src, but not its Confirmed flag.
    AddAlert(list, src);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].AlertType, altInfo);
    EXPECT_EQ(list[0].Description, "info text");
    EXPECT_EQ(list[1].AlertType, altConfirm);
    EXPECT_EQ(list[1].Name, "c");
    EXPECT_FALSE(list[1].Confirmed); // the copy starts unconfirmed
}

TEST(PresentAlerts, WithoutPresenterOnlyListsNeedingNoDecisionGoOn)
{
    // Each row gives the alert types added and what PresentAlerts(list, nullptr) must return:
    // empty and info-only lists go on, and any cancel or confirm stops.
    struct Row {
        std::vector<TAlertType> types;
        bool expected;
    } rows[] = {
        {{}, true},
        {{altInfo}, true},
        {{altInfo, altInfo}, true},
        {{altInfo, altCancel}, false},
        {{altConfirm}, false},
        {{altInfo, altConfirm}, false},
    };
    for (const Row &r : rows) {
        TAlertArray list;
        for (TAlertType t : r.types)
            AddAlert(list, t, "n", "d");
        EXPECT_EQ(PresentAlerts(list, nullptr), r.expected) << r.types.size();
    }
}

TEST(TextAlertPresenter, CancelRefusesConfirmNeedsYes)
{
    TAlertArray cancel;
    AddAlert(cancel, altInfo, "Heads up", "just so you know");
    AddAlert(cancel, altCancel, "Broken", "cannot go on");
    {
        std::ostringstream out;
        TTextAlertPresenter p(out, true);
        EXPECT_FALSE(p.Present(cancel)); // even assumeYes cannot pass a cancel
        // The output tags each alert with its type in brackets before the name, and also prints
        // the descriptions, here the info alert's.
        EXPECT_NE(out.str().find("[cancel] Broken"), std::string::npos);
        EXPECT_NE(out.str().find("just so you know"), std::string::npos);
    }
    TAlertArray confirm;
    AddAlert(confirm, altConfirm, "First", "first question");
    AddAlert(confirm, altConfirm, "Second", "second question");
    struct Row {
        const char *input;
        bool expected;
    } rows[] = {{"y\nyes\n", true}, {"Y\n no \n", false}, {"yes\n", false}, {"", false}};
    for (const Row &r : rows) {
        std::ostringstream out;
        std::istringstream in(r.input);
        TTextAlertPresenter p(out, in);
        EXPECT_EQ(p.Present(confirm), r.expected) << r.input;
    }
    std::ostringstream out;
    EXPECT_TRUE(TTextAlertPresenter(out, true).Present(confirm));
    EXPECT_FALSE(TTextAlertPresenter(out, false).Present(confirm));
}

TEST(TextCodec, Windows1252BothWays)
{
    // Every byte survives a round trip.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[size_t(i)] = uint8_t(i);
    // One QChar per byte: 0x80 and 0x9F map beyond Latin-1, while 0xE9 keeps its own code.
    const QString text = Cp1252ToQString(all.data(), all.size());
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
    EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
    EXPECT_EQ(QStringToCp1252(text), all);

    // Characters outside the code page become '?', one per character.
    const QString foreign = QString::fromUtf8("a\xE2\x82\xAC\xD0\x96\xF0\x9F\x98\x80z"); // a € Ж 😀 z
    // The emoji takes two UTF-16 units but still becomes a single '?', like Ж, while the euro sign
    // maps back to 0x80.
    EXPECT_EQ(QStringToCp1252(foreign), (std::vector<uint8_t>{'a', 0x80, '?', '?', 'z'}));
    EXPECT_TRUE(Cp1252ToQString(nullptr, 5).isEmpty());
}
