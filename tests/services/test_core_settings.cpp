// The settings record and the settings module: defaults on first run, values
// read back as written, broken values and records of the wrong size falling
// back to their defaults, and where the file lives.

#include "DBModuleINI.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace lumeno;

namespace {

bool SameRecord(const TConfigData &a, const TConfigData &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString conf() const { return dir.filePath("prog/conf"); }
    QString file() const { return conf() + "/led.ini"; }

    void put(const QByteArray &content)
    {
        ASSERT_TRUE(QDir().mkpath(conf()));
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray get() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    TConfigData read()
    {
        TDBMINI m(file());
        TDBConfig c(0);
        c.FBlob = "stale";
        m.ReadConfig(&c);
        EXPECT_EQ(c.FBlob.size(), 283);
        return ConfigFromBlob(c.FBlob);
    }
};

TEST(ConfigRecord, LayoutAndDefaults)
{
    const TConfigData d = DefaultConfigData();
    const QByteArray b = ConfigToBlob(d);
    ASSERT_EQ(b.size(), 283);
    EXPECT_EQ(b.left(3), QByteArray("\x02"
                                    "en",
                                    3));
    // Placement -1 x 4 and not maximised at offset 6.
    EXPECT_EQ(b.mid(6, 17), QByteArray(16, '\xFF') + QByteArray(1, '\0'));
    EXPECT_EQ(b.at(23), '\0');                                   // empty port
    EXPECT_EQ(b.mid(279, 4), QByteArray("\x00\xE1\x00\x00", 4)); // 57600 little-endian
    EXPECT_EQ(d.Lang(), "en");
    EXPECT_EQ(d.ComPort(), "");
}

TEST(ConfigRecord, OnlyAnImageOfExactly283BytesIsTaken)
{
    TConfigData c = DefaultConfigData();
    c.SetComPort("ttyUSB3");
    c.CONN_COM_SPEED = 9600;
    const QByteArray good = ConfigToBlob(c);
    EXPECT_TRUE(SameRecord(ConfigFromBlob(good), c));
    for (const QByteArray &bad : {good.left(282), good + '\0', QByteArray()})
        EXPECT_TRUE(SameRecord(ConfigFromBlob(bad), DefaultConfigData())) << bad.size() << " bytes";
}

TEST(ConfigRecord, ShortStringsAreCutAndNeverReadPastTheirCapacity)
{
    TConfigData c = DefaultConfigData();
    c.SetLang("english");
    EXPECT_EQ(c.Lang(), "engli");
    c.SetLang(QString::fromUtf8("ab\xC3\xA9\xC3\xA9")); // 2 + 2 x 2 bytes: the last one does not fit
    EXPECT_EQ(c.Lang(), QString::fromUtf8("ab\xC3\xA9"));
    c.SetComPort(QString(300, 'p'));
    EXPECT_EQ(c.ComPort(), QString(255, 'p'));
    // A length byte above the capacity (a foreign image) is bounded.
    c.SetLang("xyzuv");
    c.APP_Lang[0] = 200;
    EXPECT_EQ(c.Lang(), "xyzuv");
}

TEST_F(SettingsTest, FirstRunGivesDefaultsAndCreatesTheFolder)
{
    ASSERT_FALSE(QDir(conf()).exists());
    EXPECT_TRUE(SameRecord(read(), DefaultConfigData()));
    EXPECT_TRUE(QDir(conf()).exists());
}

TEST_F(SettingsTest, WrittenValuesAreReadBackWithKeysInOrder)
{
    TConfigData c = DefaultConfigData();
    c.SetLang("de");
    c.FRM_MAIN.X = 10;
    c.FRM_MAIN.Y = 20;
    c.FRM_MAIN.Width = 830;
    c.FRM_MAIN.Height = 540;
    c.SetComPort("/tmp/lumeno-0/sign");
    c.CONN_COM_SPEED = 115200;
    TDBMINI m(file());
    TDBConfig dbc(0);
    dbc.FBlob = ConfigToBlob(c);
    ASSERT_TRUE(m.WriteConfig(&dbc));
    EXPECT_EQ(get(), QByteArray("[Application]\nLang=de\nX=10\nY=20\nW=830\nH=540\nM=0\n"
                                "ComPort=/tmp/lumeno-0/sign\nComSpeed=115200\n"));
    EXPECT_TRUE(SameRecord(read(), c));
}

TEST_F(SettingsTest, MaximisedRunStoresUnsetPlacement)
{
    TConfigData c = DefaultConfigData();
    c.FRM_MAIN.Maximized = 1;
    TDBMINI(file()).WriteSettings(c);
    EXPECT_EQ(get(), QByteArray("[Application]\nLang=en\nX=-1\nY=-1\nW=-1\nH=-1\nM=1\n"
                                "ComPort=\nComSpeed=57600\n"));
    const TConfigData r = read();
    EXPECT_EQ(int(r.FRM_MAIN.X), -1);
    EXPECT_EQ(int(r.FRM_MAIN.Maximized), 1);
}

TEST_F(SettingsTest, BrokenValuesFallBackOneByOne)
{
    put("[Application]\nLang=english\nX=foo\nY=7\nW=\nH=99999999999\nM=yes\n"
        "ComPort=" +
        QByteArray(300, 'c') + "\nComSpeed=abc\n");
    const TConfigData r = read();
    EXPECT_EQ(r.Lang(), "engli");
    EXPECT_EQ(int(r.FRM_MAIN.X), -1);
    EXPECT_EQ(int(r.FRM_MAIN.Y), 7);
    EXPECT_EQ(int(r.FRM_MAIN.Width), -1);
    EXPECT_EQ(int(r.FRM_MAIN.Height), -1);
    EXPECT_EQ(int(r.FRM_MAIN.Maximized), 0);
    EXPECT_EQ(r.ComPort(), QString(255, 'c'));
    EXPECT_EQ(int(r.CONN_COM_SPEED), 57600);

    // Written back as read: the language stays cut.
    TDBMINI(file()).WriteSettings(r);
    EXPECT_EQ(TIniFile(file()).ReadString("Application", "Lang", ""), "engli");
}

TEST_F(SettingsTest, WriteKeepsForeignLinesAndSkipsShortRecords)
{
    put("; mine\n[Application]\nLang=fr\nExtra=1\n[Tool]\nZ=2\n");
    TDBMINI m(file());
    TDBConfig shortOne(0);
    shortOne.FBlob = ConfigToBlob(DefaultConfigData()).left(282);
    EXPECT_FALSE(m.WriteConfig(&shortOne));
    EXPECT_FALSE(m.WriteConfig(nullptr));
    m.ReadConfig(nullptr);
    EXPECT_EQ(get(), QByteArray("; mine\n[Application]\nLang=fr\nExtra=1\n[Tool]\nZ=2\n"));

    TDBConfig longOne(0);
    longOne.FBlob = ConfigToBlob(DefaultConfigData()) + "x"; // the first 283 bytes count
    EXPECT_TRUE(m.WriteConfig(&longOne));
    EXPECT_EQ(get(), QByteArray("; mine\n[Application]\nLang=en\nExtra=1\nX=-1\nY=-1\nW=-1\nH=-1\n"
                                "M=0\nComPort=\nComSpeed=57600\n[Tool]\nZ=2\n"));
}

TEST_F(SettingsTest, UnwritableLocationReadsDefaultsAndWriteRaises)
{
    put("");
    const QString blocked = file() + "/conf/led.ini"; // below a regular file
    TDBMINI m(blocked);
    TDBConfig c(0);
    m.ReadConfig(&c);
    EXPECT_TRUE(SameRecord(ConfigFromBlob(c.FBlob), DefaultConfigData()));
    EXPECT_THROW(m.WriteSettings(DefaultConfigData()), EIniFileException);
}

class EnvGuard {
public:
    explicit EnvGuard(const char *name) : FName(name), FHad(qEnvironmentVariableIsSet(name)), FValue(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (FHad)
            qputenv(FName, FValue);
        else
            qunsetenv(FName);
    }

private:
    const char *FName;
    bool FHad;
    QByteArray FValue;
};

// Where each kind of program folder keeps its settings, on real folders: only
// a portable folder that already holds conf/ and the build tree keep them
// beside the program; an installed program (any other folder) uses the user's
// config folder and leaves its own folder untouched, also when it could write
// there (as root does).
TEST_F(SettingsTest, DefaultLocationByKindOfProgramFolder)
{
    EnvGuard xdg("XDG_CONFIG_HOME");
    const QString cfg = dir.filePath("cfg");
    qputenv("XDG_CONFIG_HOME", cfg.toUtf8());
    const QString userFile = cfg + "/lumeno/led.ini";

    struct Case {
        const char *What;
        const char *ProgramDir; // below the temporary folder
        const char *Prepare;    // a folder to make first, or nullptr
        const char *BuildCache; // a CMakeCache.txt to make first, or nullptr
        bool Beside;            // conf/led.ini beside the program expected
    };
    const Case cases[] = {
        {"installed prefix", "usr/bin", nullptr, nullptr, false},
        {"installed prefix with a build cache elsewhere", "opt/lumeno/bin", nullptr, "opt/CMakeCache.txt", false},
        {"portable folder holding conf/", "portable", "portable/conf", nullptr, true},
        {"build tree bin/", "build/bin", nullptr, "build/CMakeCache.txt", true},
        {"build tree top", "build2", nullptr, "build2/CMakeCache.txt", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString prog = dir.filePath(c.ProgramDir);
        ASSERT_TRUE(QDir().mkpath(prog));
        if (c.Prepare) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath(c.Prepare)));
        }
        if (c.BuildCache) {
            QFile cache(dir.filePath(c.BuildCache));
            ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
        }
        const QString expected = c.Beside ? prog + "/conf/led.ini" : userFile;
        EXPECT_EQ(DefaultSettingsFile(prog), expected);
        EXPECT_EQ(QDir(prog + "/conf").exists(), c.Beside);
        // Writing through the module puts the file exactly there.
        TDBMINI module(DefaultSettingsFile(prog));
        module.WriteSettings(DefaultConfigData());
        EXPECT_TRUE(QFile::exists(expected));
        EXPECT_EQ(QDir(prog).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(), !c.Beside);
        QFile::remove(userFile);
    }
}

TEST_F(SettingsTest, DefaultLocationFallsBackToTheUserConfigFolder)
{
    EnvGuard xdg("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    put("");
    const QString blockedProg = file(); // a regular file: conf/ cannot be made below it
    qputenv("XDG_CONFIG_HOME", dir.filePath("cfg").toUtf8());
    EXPECT_EQ(DefaultSettingsFile(blockedProg), dir.filePath("cfg") + "/lumeno/led.ini");
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", dir.filePath("home").toUtf8());
    EXPECT_EQ(DefaultSettingsFile(blockedProg), dir.filePath("home") + "/.config/lumeno/led.ini");
    // A relative XDG_CONFIG_HOME is ignored.
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(DefaultSettingsFile(blockedProg), dir.filePath("home") + "/.config/lumeno/led.ini");
}

} // namespace
