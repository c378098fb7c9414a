// The INI layer: profile-style reads with defaults, writes in place that keep
// the rest of the file, new keys appended in the order written.

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace lumeno;

namespace {

// Each test gets a fresh temporary folder, so test.ini never carries over between tests.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("test.ini"); }

    // put overwrites the file with raw bytes; an ASSERT failure here only returns from put, not
    // from the calling test.
    void put(const QByteArray &content)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray get() const
    {
        QFile f(path());
        // "<missing>" lets a byte comparison fail visibly instead of matching an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(IniFileTest, MissingFileGivesDefaultsAndIsNotCreatedByReads)
{
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("Application", "Lang", "en"), "en");
    EXPECT_EQ(ini.ReadInteger("Application", "X", -1), -1);
    EXPECT_TRUE(ini.ReadBool("Application", "M", true));
    EXPECT_FALSE(ini.ValueExists("Application", "Lang"));
    // Reads alone must never create the file.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(IniFileTest, WritesKeepOtherLinesReplaceInPlaceAndAppendInWriteOrder)
{
    put("; settings\n"
        "[Other]\n"
        "Lang=fr\n"
        "\n"
        "[Application]\n"
        "Unknown = kept as is\n"
        "ComPort=ttyS0\n"
        "\n"
        "; trailing comment\n"
        "[Last]\n"
        "A=1\n");
    TIniFile ini(path());
    ini.WriteString("Application", "Lang", "de");
    ini.WriteInteger("Application", "X", 12);
    ini.WriteString("Application", "ComPort", "ttyUSB0");
    ini.WriteBool("Application", "M", true);
    ini.WriteInteger("New", "K", -5);
    // ComPort is replaced on its own line; Lang, X and M are new to [Application] (the Lang in
    // [Other] does not count) and go after its last key, before the blank line; the unknown
    // section [New] goes at the end behind a blank line.
    EXPECT_EQ(get(), QByteArray("; settings\n"
                                "[Other]\n"
                                "Lang=fr\n"
                                "\n"
                                "[Application]\n"
                                "Unknown = kept as is\n"
                                "ComPort=ttyUSB0\n"
                                "Lang=de\n"
                                "X=12\n"
                                "M=1\n"
                                "\n"
                                "; trailing comment\n"
                                "[Last]\n"
                                "A=1\n"
                                "\n"
                                "[New]\n"
                                "K=-5\n"));
    EXPECT_EQ(ini.ReadString("Other", "Lang", ""), "fr");
    EXPECT_EQ(ini.ReadString("Application", "Lang", ""), "de");
}

TEST_F(IniFileTest, NewFileGetsSectionAndKeysInWriteOrder)
{
    TIniFile ini(path());
    ini.WriteString("Application", "Lang", "en");
    ini.WriteInteger("Application", "X", -1);
    ini.WriteString("Application", "Lang", "nl");
    // Writing Lang a second time replaces it where it first went instead of moving it after X.
    EXPECT_EQ(get(), QByteArray("[Application]\nLang=nl\nX=-1\n"));
}

TEST_F(IniFileTest, SectionAndKeyNamesIgnoreCase)
{
    put("[APPLICATION]\nlang=pt\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("Application", "LANG", ""), "pt");
    ini.WriteString("application", "Lang", "es");
    // The header keeps its upper case while the key line is rewritten with the key name as given
    // to WriteString.
    EXPECT_EQ(get(), QByteArray("[APPLICATION]\nLang=es\n"));
}

TEST_F(IniFileTest, FirstOfDuplicateSectionsAndKeysCounts)
{
    put("[A]\nK=1\nK=2\n[A]\nK=3\nL=4\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadInteger("A", "K", 0), 1);
    EXPECT_EQ(ini.ReadInteger("A", "L", 0), 0); // only in the second [A]
    ini.WriteInteger("A", "K", 9);
    // Only the first K of the first [A] is replaced; the second K and the second section stay as
    // they are.
    EXPECT_EQ(get(), QByteArray("[A]\nK=9\nK=2\n[A]\nK=3\nL=4\n"));
}

TEST_F(IniFileTest, KeepsWindowsLineEndsAndAMissingLastLineEnd)
{
    put("[A]\r\nK=1\r\n[B]\r\nZ=0");
    TIniFile ini(path());
    ini.WriteInteger("A", "L", 2);
    ini.WriteInteger("B", "Y", 3);
    // New lines take the file's CRLF ending, and the unended last line "Z=0" gets one before Y is
    // appended.
    EXPECT_EQ(get(), QByteArray("[A]\r\nK=1\r\nL=2\r\n[B]\r\nZ=0\r\nY=3\r\n"));
}

TEST_F(IniFileTest, ValuesAreTrimmedAndUnquotedAndLineBreaksCannotSplitALine)
{
    // Spaces around key and value are trimmed, but quotes keep the spaces inside them.
    put("\xEF\xBB\xBF[A]\n  K  =  \"  spaced  \"  \nE=\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("A", "K", "d"), "  spaced  ");
    EXPECT_EQ(ini.ReadString("A", "E", "d"), ""); // present but empty is not missing
    ini.WriteString("A", "V", "two\nlines\r\n[B]");
    // Each CR and LF becomes a space, "\r\n" giving two, so "[B]" stays inside the value and no
    // section B comes into being.
    EXPECT_EQ(ini.ReadString("A", "V", ""), "two lines  [B]");
    EXPECT_EQ(ini.ReadString("B", "V", "none"), "none");
    // Rewriting the file keeps its byte order mark.
    EXPECT_TRUE(get().startsWith("\xEF\xBB\xBF[A]\n"));
}

TEST_F(IniFileTest, NumbersThatCannotBeReadGiveTheDefault)
{
    struct Case {
        const char *text;
        int expected;
    };
    // Only whole decimal numbers with an optional sign and surrounding spaces that fit in 32 bits
    // are read; hex, fractions, trailing letters and 2147483648 give the default 42.
    const Case cases[] = {{"12", 12},         {" -3 ", -3},
                          {"+7", 7},          {"abc", 42},
                          {"12abc", 42},      {"", 42},
                          {"0x10", 42},       {"1.5", 42},
                          {"-", 42},          {"2147483647", 2147483647},
                          {"2147483648", 42}, {"-2147483648", INT32_MIN}};
    for (const Case &c : cases) {
        put(QByteArray("[A]\nK=") + c.text + "\n");
        TIniFile ini(path());
        EXPECT_EQ(ini.ReadInteger("A", "K", 42), c.expected) << "value '" << c.text << "'";
    }
    // Here only "0" reads as false; "2", "-1" and "yes" read as true, and so does an empty value,
    // which matches the default.
    const std::pair<const char *, bool> bools[] = {{"1", true},  {"0", false},  {"2", true},
                                                   {"-1", true}, {"yes", true}, {"", true}};
    for (const auto &b : bools) {
        put(QByteArray("[A]\nM=") + b.first + "\n");
        TIniFile ini(path());
        EXPECT_EQ(ini.ReadBool("A", "M", true), b.second) << "value '" << b.first << "'";
    }
}

TEST_F(IniFileTest, UnwritableFileRaisesAClearError)
{
    // A path below a regular file can never be created, whoever runs the test.
    put("[A]\n");
    // The path runs through the regular file test.ini, so its folder cannot be made.
    TIniFile ini(dir.filePath("test.ini/sub/led.ini"));
    try {
        ini.WriteString("A", "K", "v");
        FAIL() << "no error raised";
    } catch (const EIniFileException &e) {
        EXPECT_NE(std::string(e.what()).find("test.ini/sub/led.ini"), std::string::npos) << e.what();
    }
    // The failed write leaves the existing test.ini as it was.
    EXPECT_EQ(get(), QByteArray("[A]\n"));
}

} // namespace
