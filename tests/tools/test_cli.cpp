// lumeno-cli end to end: the real program against the real virtual sign
// (lumeno-sign) on a pseudo-terminal. The sign's state file and frame log
// show what the tool really read and wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "DataValidator.h"
#include "GraphicConvert.h"
#include "LED_Commands.h"
#include "SignProcess.h"
#include "ToolRun.h"
#include "SignState.h"

using namespace lumeno;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A run of the tool that takes longer than this is a hang.
constexpr int kToolBoundMs = 90000;
// Short per-command time-out for runs that are meant to fail.
const char *const kShortTimeout = "300";

using testsupport::ReadText;
using testsupport::WriteText;
using TResult = testsupport::TToolResult;

// Every run of a program in these tests goes through the same bound, so a hanging tool fails its
// test instead of stalling the whole suite.
TResult RunProgram(const char *program, const std::vector<std::string> &args, const fs::path &dir)
{
    return testsupport::RunTool(program, args, dir, kToolBoundMs);
}

// Each test gets its own temporary folder holding the sign's state file, its frame log, its
// standard error and every file the test writes. TearDown stops the sign before removing the
// folder, because the sign's files and its runtime folder both live there.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/lumeno-cli-test-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        State = Dir / "state.txt";
        Frames = Dir / "frames.log";
    }
    void TearDown() override
    {
        Sign.Stop();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(Dir, ec);
    }

    // Starts a sample sign with a state file and a frame log, plus `extra`.
    void StartSign(std::vector<std::string> extra = {})
    {
        // The fixed options come first and extra ones, such as fault settings, are appended after
        // them, so every test's sign keeps the same state file and frame log.
        std::vector<std::string> args = {"--sample", "--state", State.string(), "--frame-log", Frames.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        testsupport::TSignOptions o;
        o.Binary = LUMENO_SIGN_BIN;
        o.Args = args;
        o.RuntimeDir = Dir.string();
        o.StderrPath = (Dir / "sign-stderr").string();
        o.AppendStderr = true;
        // When the start fails, the assertion message shows whatever the sign wrote to its
        // standard error file.
        ASSERT_TRUE(Sign.Start(o)) << ReadText(Dir / "sign-stderr");
    }

    // Appends --port with the running sign's path unless withPort is false, which is what commands
    // needing no sign (render-text, ports) use. A Code of -1 means the run hit kToolBoundMs.
    TResult Cli(std::vector<std::string> args, bool withPort = true)
    {
        if (withPort) {
            args.push_back("--port");
            args.push_back(Sign.Path());
        }
        TResult r = RunProgram(LUMENO_CLI_BIN, args, Dir);
        EXPECT_NE(r.Code, -1) << "lumeno-cli did not end within the bound: " << r.Err;
        return r;
    }

    // When the state file does not parse, a failure is recorded but a default-constructed state is
    // still returned, so the caller's comparisons go on running.
    TSignState SignState() const
    {
        TSignState s;
        std::string error;
        EXPECT_TRUE(TSignState::Parse(ReadText(State), s, error)) << error;
        return s;
    }

    // Frames the tool sent since the log was last cleared, as hex lines.
    std::vector<std::string> FrameLines() const
    {
        // Blank lines are skipped, so an emptied log gives an empty list.
        std::vector<std::string> out;
        std::istringstream in(ReadText(Frames));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                out.push_back(line);
        return out;
    }
    // The write frames among them (codes 1, 3, 7, 9).
    std::vector<std::string> WriteFrames() const
    {
        // Frame lines are hex bytes separated by single spaces, so byte n starts at character 3n
        // and characters 9 and 10 hold byte 3, the command code; in "1B 01 20 07 ..." that is
        // "07".
        std::vector<std::string> out;
        for (const std::string &l : FrameLines()) {
            const std::string code = l.substr(9, 2);
            if (code == "01" || code == "03" || code == "07" || code == "09")
                out.push_back(l);
        }
        return out;
    }
    void ClearFrameLog() const { WriteText(Frames, ""); }

    fs::path Dir, State, Frames;
    testsupport::TSignProcess Sign;
};

// Two upper-case hex digits per byte with no separators, for example {0x0A, 0xFF} gives "0AFF";
// this matches the form of the "data" strings in read --json.
std::string Hex(const uint8_t *d, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[d[i] >> 4]);
        s.push_back(digits[d[i] & 15]);
    }
    return s;
}

// --- reading ---------------------------------------------------------------

TEST_F(CliTest, ReadJsonShowsTheSignsState)
{
    // The firmware string is given explicitly so that the JSON output can be checked against a
    // known value.
    StartSign({"--firmware", "VS-CLI 7"});
    const TResult r = Cli({"read", "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &pe);
    ASSERT_TRUE(doc.isObject()) << pe.errorString().toStdString() << "\n" << r.Out;
    const QJsonObject o = doc.object();
    const TSignState s = SignState();

    EXPECT_EQ(o["firmware"].toString().toStdString(), "VS-CLI 7");
    EXPECT_EQ(o["default_speed"].toInt(), s.Settings[0]);
    EXPECT_EQ(o["mode"].toInt(), s.Settings[1]);
    EXPECT_EQ(o["default_brightness"].toInt(), s.Settings[2]);
    // The list mask is Settings[3] as the low byte and Settings[4] as the high byte: 0x08 and 0x01
    // give 0x0108, which is 264.
    EXPECT_EQ(o["list_mask"].toInt(), s.Settings[3] | (s.Settings[4] << 8));
    for (const char *k : {"sec", "min", "hour", "day", "month", "year"})
        EXPECT_TRUE(o["clock"].toObject().contains(k)) << k;
    EXPECT_GE(o["clock"].toObject()["month"].toInt(), 1);

    const QJsonArray texts = o["texts"].toArray();
    ASSERT_EQ(texts.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QJsonObject t = texts[i].toObject();
        const auto &rec = s.Texts[static_cast<size_t>(i)];
        EXPECT_EQ(t["index"].toInt(), i + 1);
        EXPECT_EQ(t["speed"].toInt(), rec[1]);
        EXPECT_EQ(t["brightness"].toInt(), rec[2]);
        EXPECT_EQ(t["effect"].toInt(), rec[3]);
        EXPECT_EQ(t["show_time"].toInt(), rec[4]);
        // A text record holds its length in byte 5 and its characters from byte 6 on.
        EXPECT_EQ(t["text"].toString().toStdString(), std::string(rec.begin() + 6, rec.begin() + 6 + rec[5]));
    }
    const QJsonArray graphs = o["graphics"].toArray();
    ASSERT_EQ(graphs.size(), 4);
    bool anyPicture = false;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject g = graphs[i].toObject();
        const auto &rec = s.Graphs[static_cast<size_t>(i)];
        // A graphic record holds a little-endian length in bytes 5 and 6 and its data from byte 7
        // on: rec[5] = 0xC0 and rec[6] = 0 give 192.
        const int len = rec[5] | (rec[6] << 8);
        anyPicture = anyPicture || len > 0;
        EXPECT_EQ(g["index"].toInt(), i + 1);
        EXPECT_EQ(g["speed"].toInt(), rec[1]);
        EXPECT_EQ(g["show_time"].toInt(), rec[4]);
        EXPECT_EQ(g["length"].toInt(), len);
        EXPECT_EQ(g["data"].toString().toStdString(), Hex(rec.data() + 7, static_cast<size_t>(len)));
    }
    // If every length were zero, the data checks above would pass on empty strings, so at least
    // one picture is required.
    EXPECT_TRUE(anyPicture) << "the sample sign should hold pictures";

    // The exact read sequence went out: firmware, clock, settings, ten texts,
    // four graphics, each data answer acknowledged; nothing written.
    std::vector<std::string> reads;
    // Frames whose byte 6 is 02 are collected. Each is keyed by its code (byte 3), and frames
    // longer than 24 characters, that is with nine bytes or more, also add byte 7. The keys 0200
    // to 0209 and 0400 to 0403 thus name ten text items and four graphic items.
    for (const std::string &l : FrameLines())
        if (l.substr(18, 2) == "02")
            reads.push_back(l.substr(9, 2) + (l.size() > 24 ? l.substr(21, 2) : ""));
    const std::vector<std::string> expected = {"0C",   "08",   "0A",   "0200", "0201", "0202", "0203", "0204", "0205",
                                               "0206", "0207", "0208", "0209", "0400", "0401", "0402", "0403"};
    EXPECT_EQ(reads, expected);
    // Not one frame with a write code may appear after a read.
    EXPECT_TRUE(WriteFrames().empty());
}

TEST_F(CliTest, ReadAsTextAndClockRead)
{
    StartSign();
    TResult r = Cli({"read"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("Firmware: LUMENO-VS"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Text 10:"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Graphic 4:"), std::string::npos) << r.Out;

    // Setting the clock first gives read-clock known values to report.
    r = Cli({"set-clock", "--time", "2031-02-03 04:05:06"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    r = Cli({"read-clock", "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const QJsonObject c = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object();
    // The four-digit year reads back as its last two digits.
    EXPECT_EQ(c["year"].toInt(), 31);
    EXPECT_EQ(c["month"].toInt(), 2);
    EXPECT_EQ(c["day"].toInt(), 3);
    EXPECT_EQ(c["hour"].toInt(), 4);
    EXPECT_EQ(c["min"].toInt(), 5);
}

// --- writing ---------------------------------------------------------------

TEST_F(CliTest, SetClockSendsTheBcdPayload)
{
    StartSign();
    // Every field should reach the sign in BCD: the seconds value 3 becomes byte 03 and the month
    // 11 becomes byte 11, not 0B.
    const TResult r = Cli({"set-clock", "--time", "2018-11-07 09:05:03"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::vector<std::string> w = WriteFrames();
    ASSERT_EQ(w.size(), 1u);
    // The first 38 characters cover 13 bytes (13 × 3 − 1), from the escape byte through the year.
    EXPECT_EQ(w[0].substr(0, 38), "1B 01 20 07 06 00 02 03 05 09 07 11 18");
}

TEST_F(CliTest, SetTextWritesOnlyThatItemAndTheListWhenAsked)
{
    StartSign();
    // A snapshot is taken before the write so that every other item can be compared afterwards.
    const TSignState before = SignState();
    ClearFrameLog();
    TResult r = Cli({"set-text", "4", "Caf\xC3\xA9 open", "--speed", "FAST", "--brightness", "60%", "--effect",
                     "static", "--show-time", "9"});
    // The 65 characters compared cover 22 bytes (22 × 3 − 1), from the start of the frame through
    // the final "n".
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::vector<std::string> w = WriteFrames();
    ASSERT_EQ(w.size(), 1u) << r.Out;
    // write text, index 3, speed 3, brightness 60, effect 0, 9 s, 9 characters, é as E9
    EXPECT_EQ(w[0].substr(0, 65), "1B 01 20 01 0F 00 02 03 03 3C 00 09 09 43 61 66 E9 20 6F 70 65 6E");
    const TSignState after = SignState();
    // Only index 3, which is text 4, may change; every other record, the graphics and the settings
    // must stay byte for byte as they were.
    for (size_t i = 0; i < 10; ++i) {
        if (i != 3) {
            EXPECT_EQ(after.Texts[i], before.Texts[i]) << i;
        }
    }
    EXPECT_EQ(after.Graphs, before.Graphs);
    EXPECT_EQ(after.Settings, before.Settings);

    // Putting it in the list adds the settings block; the same again writes nothing.
    ClearFrameLog();
    // The text is the same as before, so the only write is the settings block (code 09). The bit
    // checked, 0x08 = 1 << 3, matches index 3.
    r = Cli({"set-text", "4", "Caf\xC3\xA9 open", "--in-list", "yes"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    w = WriteFrames();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].substr(9, 2), "09");
    EXPECT_TRUE(SignState().Settings[3] & 0x08);

    ClearFrameLog();
    // Repeating the same request sends no write frame and reports "Nothing to write".
    r = Cli({"set-text", "4", "Caf\xC3\xA9 open", "--in-list", "yes"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_TRUE(WriteFrames().empty());
    EXPECT_NE(r.Out.find("Nothing to write"), std::string::npos);
}

TEST_F(CliTest, SetModeAndDefaultsAcceptTextsAndNumbers)
{
    StartSign();
    // "Text 3" is accepted as a name and stored as mode 4.
    TResult r = Cli({"set-mode", "Text 3"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(SignState().Settings[1], 4);
    r = Cli({"set-defaults", "--speed", "very slow", "--brightness", "40%"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(SignState().Settings[0], 0);
    EXPECT_EQ(SignState().Settings[2], 40);
    // set-defaults leaves the display mode it was not given untouched.
    EXPECT_EQ(SignState().Settings[1], 4);
}

TEST_F(CliTest, GraphicRoundTripWritesOnlyThatItem)
{
    StartSign();
    // A picture with a diagonal and a block in tile 5; 32 x 6 = 192 bytes long.
    QImage pic(200, 16, QImage::Format_RGB32);
    pic.fill(Qt::black);
    for (int i = 0; i < 16; ++i)
        pic.setPixel(i * 2, i, qRgb(255, 255, 255));
    for (int x = 80; x < 90; ++x)
        pic.setPixel(x, 3, qRgb(255, 255, 255));
    const fs::path in = Dir / "in.png";
    ASSERT_TRUE(pic.save(QString::fromStdString(in.string())));

    const TSignState before = SignState();
    ClearFrameLog();
    TResult r = Cli({"set-graphic", "3", in.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Every write must carry the graphic code 03, and there must be at least one.
    for (const std::string &l : WriteFrames())
        EXPECT_EQ(l.substr(9, 2), "03") << l;
    ASSERT_FALSE(WriteFrames().empty());
    const TSignState after = SignState();
    EXPECT_EQ(after.Texts, before.Texts);
    EXPECT_EQ(after.Graphs[0], before.Graphs[0]);
    EXPECT_EQ(after.Graphs[1], before.Graphs[1]);
    EXPECT_EQ(after.Graphs[3], before.Graphs[3]);
    // The expected bytes come from the library's own encoder applied to the same picture.
    uint8_t expected[GraphicDataSize] = {};
    const int len = EncodeGraphic(ToGraphicBitmap(pic), expected);
    EXPECT_EQ(len, 192);
    EXPECT_EQ(after.Graphs[2][5] | (after.Graphs[2][6] << 8), len);
    EXPECT_TRUE(std::equal(expected, expected + len, after.Graphs[2].begin() + 7));

    // Both output formats are loaded back and re-encoded. The whole GraphicDataSize buffer is
    // compared, so bytes beyond len must come out zero as well.
    for (const char *name : {"out.png", "out.bmp"}) {
        r = Cli({"get-graphic", "3", (Dir / name).string()});
        ASSERT_EQ(r.Code, 0) << r.Err;
        QImage back;
        QString err;
        ASSERT_TRUE(LoadGraphicPicture(QString::fromStdString((Dir / name).string()), back, err)) << name;
        uint8_t got[GraphicDataSize] = {};
        EXPECT_EQ(EncodeGraphic(back, got), len) << name;
        EXPECT_TRUE(std::equal(expected, expected + GraphicDataSize, got)) << name;
    }
    // A PNG file starts with 0x89 followed by "PNG", so characters 1 to 3 are checked; a BMP file
    // starts with "BM".
    EXPECT_EQ(std::string(ReadText(Dir / "out.png"), 1, 3), "PNG");
    EXPECT_EQ(ReadText(Dir / "out.bmp").substr(0, 2), "BM");

    // A file that is no picture is refused before anything is sent.
    WriteText(Dir / "junk.png", "not a picture");
    ClearFrameLog();
    r = Cli({"set-graphic", "1", (Dir / "junk.png").string()});
    EXPECT_EQ(r.Code, 3) << r.Err;
    // An empty frame log means not even a read went out before the refusal.
    EXPECT_TRUE(FrameLines().empty());
}

// --- backup, restore, diff ------------------------------------------------

TEST_F(CliTest, BackupThenRestoreLeavesTheSignAsItWas)
{
    StartSign();
    const fs::path backup = Dir / "b.xml";
    TResult r = Cli({"backup", backup.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string doc = ReadText(backup);
    EXPECT_NE(doc.find("<ORLIX_LUMENO_Backup>"), std::string::npos);
    // The XML declaration has to be the very first thing in the file.
    EXPECT_EQ(doc.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0u);
    const TSignState original = SignState();

    r = Cli({"diff", backup.string()});
    // diff exits 0 when the sign matches the backup.
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;

    // Change the sign in three places, then compare and restore.
    ASSERT_EQ(Cli({"set-text", "1", "changed"}).Code, 0);
    ASSERT_EQ(Cli({"set-mode", "clock"}).Code, 0);
    const fs::path pic = Dir / "p.bmp";
    // An all-white 384 × 16 picture is sure to differ from what graphic 2 held.
    QImage white(384, 16, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(QString::fromStdString(pic.string())));
    ASSERT_EQ(Cli({"set-graphic", "2", pic.string()}).Code, 0);

    r = Cli({"diff", backup.string()});
    // Exit code 4 means differences were found; only the three changed items may be listed, so
    // "text 2" must be absent.
    EXPECT_EQ(r.Code, 4) << r.Err;
    EXPECT_NE(r.Out.find("text 1"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("display mode"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("graphic 2"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("text 2"), std::string::npos) << r.Out;

    ClearFrameLog();
    r = Cli({"restore", backup.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // Every value was written: settings, ten texts, four graphics (in pieces).
    int settings = 0, texts = 0, graphs = 0;
    // Counting only graphic frames whose byte 6 is 02 gives one per graphic however many pieces it
    // is sent in, so four are expected.
    for (const std::string &l : WriteFrames()) {
        const std::string c = l.substr(9, 2);
        settings += c == "09";
        texts += c == "01";
        graphs += c == "03" && l.substr(18, 2) == "02";
    }
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(texts, 10);
    EXPECT_EQ(graphs, 4);
    const TSignState restored = SignState();
    EXPECT_EQ(restored.Settings, original.Settings);
    EXPECT_EQ(restored.Texts, original.Texts);
    EXPECT_EQ(restored.Graphs, original.Graphs);
    // After the restore, diff finds nothing left to report.
    EXPECT_EQ(Cli({"diff", backup.string()}).Code, 0);
}

TEST_F(CliTest, BackupWithoutNameUsesTheDatedName)
{
    StartSign();
    fs::create_directory(Dir / "into");
    // Given a folder, backup picks its own file name inside it.
    const TResult r = Cli({"backup", (Dir / "into").string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(Dir / "into"))
        names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // Backup_LED_dd_mmm_yyyy_hh_nn.xml
    EXPECT_EQ(names[0].rfind("Backup_LED_", 0), 0u) << names[0];
    // Day, month abbreviation, year, hour and minute have fixed widths, so the length is compared
    // with a sample name of the same pattern.
    EXPECT_EQ(names[0].size(), std::string("Backup_LED_08_Dec_2026_13_45.xml").size()) << names[0];
}

TEST_F(CliTest, RefusedBackupFileExits3AndSendsNothing)
{
    StartSign();
    const fs::path good = Dir / "good.xml";
    ASSERT_EQ(Cli({"backup", good.string()}).Code, 0);
    std::string doc = ReadText(good);

    // One digit of the fingerprint hash changed.
    std::string tampered = doc;
    // Skips the six characters of hash=" and swaps the first digit between A and B, so it always
    // changes.
    const size_t h = tampered.find("hash=\"") + 6;
    tampered[h] = tampered[h] == 'A' ? 'B' : 'A';
    WriteText(Dir / "tampered.xml", tampered);
    // A document type declaration.
    std::string doctype = doc;
    // The declaration, with an entity, is inserted just before the root element.
    doctype.insert(doc.find("<ORLIX"), "<!DOCTYPE x [ <!ENTITY e \"boom\"> ]>\n");
    WriteText(Dir / "doctype.xml", doctype);
    // Cutting the document in half leaves XML that cannot be parsed.
    WriteText(Dir / "broken.xml", doc.substr(0, doc.size() / 2));
    // Well-formed XML with a different root element.
    WriteText(Dir / "old.xml", "<?xml version=\"1.0\"?><Config/>");
    // One data digit changed in place (a flipped bit on a disk): the
    // fingerprint still matches, the content digest does not.
    std::string damaged = doc;
    // The tag <data ds="256"> is 15 characters long, so +20 lands on the sixth character of its
    // content, which is swapped between 0 and 1.
    const size_t d = damaged.find("<data ds=\"256\">") + 20;
    damaged[d] = damaged[d] == '0' ? '1' : '0';
    WriteText(Dir / "damaged.xml", damaged);

    struct TCase {
        const char *File;
        const char *Says;
    };
    const TCase cases[] = {{"tampered.xml", "Invalid Backup Identification!"},
                           {"doctype.xml", "refused"},
                           {"broken.xml", "refused"},
                           {"old.xml", "Param not loaded"},
                           {"damaged.xml", "Backup content damaged!"},
                           {"missing.xml", "refused"}};
    // Each file is tried with both restore and diff. --yes is passed so that any refusal comes
    // from the file itself; each run must exit 3, name the reason and send no frame at all.
    // missing.xml is never created.
    for (const TCase &c : cases) {
        for (const char *cmd : {"restore", "diff"}) {
            ClearFrameLog();
            const TResult r = Cli({cmd, (Dir / c.File).string(), "--yes"});
            EXPECT_EQ(r.Code, 3) << cmd << " " << c.File << ": " << r.Err;
            EXPECT_NE(r.Err.find(c.Says), std::string::npos) << cmd << " " << c.File << ": " << r.Err;
            EXPECT_TRUE(FrameLines().empty()) << cmd << " " << c.File;
        }
    }
}

TEST_F(CliTest, BackupWithoutDigestRestoresWithANote)
{
    StartSign();
    const fs::path backup = Dir / "b.xml";
    ASSERT_EQ(Cli({"backup", backup.string()}).Code, 0);
    std::string doc = ReadText(backup);
    const size_t from = doc.find("<Digest ");
    ASSERT_NE(from, std::string::npos);
    // Erases from "<Digest " through the following "/>", with the +2 taking in those two
    // characters.
    doc.erase(from, doc.find("/>", from) + 2 - from);
    WriteText(backup, doc);
    const TResult r = Cli({"restore", backup.string()});
    EXPECT_EQ(r.Code, 0) << r.Err;
    // Without a digest the restore still succeeds, but a note says so on standard error.
    EXPECT_NE(r.Err.find("No content check"), std::string::npos) << r.Err;
}

TEST_F(CliTest, ReadWithAValueMissingIsIncomplete)
{
    // Every command is answered, but graphic 4's answer cannot be joined: the
    // read is incomplete and no backup comes from it.
    StartSign({"--short-graphic", "4"});
    TResult r = Cli({"read", "--json"});
    EXPECT_EQ(r.Code, 1) << r.Out;
    EXPECT_NE(r.Err.find("no valid answer for graphic 4 (1 command failed)"), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Out.empty()) << r.Out;
    const fs::path backup = Dir / "b.xml";
    r = Cli({"backup", backup.string()});
    EXPECT_EQ(r.Code, 1);
    // The backup likewise fails, and no file is created.
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(CliTest, OddPictureLengthIsKeptWhenOtherItemsChange)
{
    // Graphic 4 holds 257 bytes (not whole tiles) and bytes beyond them:
    // changing a text writes only that text, and the picture's bytes stay.
    StartSign();
    // The sign is stopped so that the edited state file is what the next start reads.
    Sign.Stop();
    TSignState s = SignState();
    TSignGraphRecord &g = s.Graphs[3];
    // Fills every byte from the bitmap on with (i × 37 + 11) cut to 8 bits, for example i = 10
    // gives 381, stored as 125; the bytes beyond the length thus differ from zero and from one
    // another.
    for (size_t i = LED_REC_BITMAP; i < g.size(); ++i)
        g[i] = static_cast<uint8_t>(i * 37 + 11);
    // 257 is 0x0101, so the low byte and the high byte are both 1.
    g[LED_REC_GRAPHLEN] = 257 & 0xFF;
    g[LED_REC_GRAPHLEN + 1] = 257 >> 8;
    WriteText(State, s.Serialize());
    StartSign();
    ClearFrameLog();
    TResult r = Cli({"set-text", "2", "only this"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::vector<std::string> writes = WriteFrames();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].substr(9, 2), "01");
    // The whole record, including the bytes beyond the length, must survive byte for byte.
    EXPECT_TRUE(SignState().Graphs[3] == g);

    // Loading the very picture the item shows changes nothing: the picture
    // is not re-encoded with a rounded length.
    const fs::path pic = Dir / "g4.png";
    ASSERT_EQ(Cli({"get-graphic", "4", pic.string()}).Code, 0);
    ClearFrameLog();
    r = Cli({"set-graphic", "4", pic.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("Nothing to write"), std::string::npos) << r.Out;
    EXPECT_TRUE(WriteFrames().empty());
    EXPECT_TRUE(SignState().Graphs[3] == g);
}

// --- faults ----------------------------------------------------------------

struct TFaultCase {
    const char *Name;
    std::vector<std::string> SignArgs;
    const char *Says;
};

// Names the case in test listings (instead of a byte dump of the struct).
void PrintTo(const TFaultCase &c, std::ostream *os)
{
    *os << c.Name;
}

// Parameterised over TFaultCase; it reuses CliTest's folder, sign and helpers.
class CliFaults : public CliTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(CliFaults, FailedReadWritesNoBackupAndNamesTheCommand)
{
    const TFaultCase &c = GetParam();
    StartSign(c.SignArgs);
    const fs::path backup = Dir / "b.xml";
    // An existing file lets the test prove that a failed backup leaves it untouched.
    WriteText(backup, "earlier backup");
    const auto t0 = Clock::now();
    const TResult r = Cli({"backup", backup.string(), "--timeout", kShortTimeout});
    // Whole seconds, truncated.
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count();
    EXPECT_EQ(r.Code, 1) << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("no backup written"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadText(backup), "earlier backup");
    // No file whose name starts with "b.xml." may be left in the folder.
    for (const auto &e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().filename().string().find("b.xml."), std::string::npos) << e.path();
    // With 300 ms per command, the run has to end well inside 60 s, below the 90 s bound.
    EXPECT_LT(took, 60);
}

// Each case gives sign options and the text that standard error must contain; the fixed seeds make
// the random drops and corruption repeat from run to run. The lambda turns Name into the test's
// name suffix.
INSTANTIATE_TEST_SUITE_P(
    EveryFault, CliFaults,
    ::testing::Values(TFaultCase{"drop", {"--drop-rate", "0.3", "--seed", "3"}, "no answer to read"},
                      TFaultCase{"corrupt", {"--corrupt-rate", "0.3", "--seed", "3"}, "no answer to read"},
                      TFaultCase{"delay", {"--delay-ms", "600"}, "no answer from the sign on "},
                      TFaultCase{"silent", {"--silent-after", "5"}, "no answer to read text 1"},
                      TFaultCase{"hangup", {"--hangup-after", "4"}, "was lost"}),
    [](const ::testing::TestParamInfo<TFaultCase> &i) { return std::string(i.param.Name); });

TEST_F(CliTest, NoiseIsSurvivedAndTheBackupIsRight)
{
    // Noise on every frame, with a fixed seed; the backup must still match the sign's state.
    StartSign({"--noise-rate", "1", "--seed", "7"});
    const fs::path backup = Dir / "b.xml";
    TResult r = Cli({"backup", backup.string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    THWDataValidator m;
    ASSERT_TRUE(LoadBackupFile(QString::fromStdString(backup.string()), m));
    const TSignState s = SignState();
    EXPECT_EQ(m.DisplayMode, s.Settings[1]);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(std::equal(m.Texts[i].begin() + 1, m.Texts[i].begin() + 6 + m.Texts[i][5], s.Texts[i].begin() + 1))
            << i;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(m.Graphs[i], s.Graphs[i]) << i;
}

TEST_F(CliTest, RefusedWriteIsReportedWithItsStatus)
{
    // The sign refuses every write, and the error names the item and the status byte.
    StartSign({"--error-rate", "1"});
    const TResult r = Cli({"set-text", "3", "refused", "--timeout", kShortTimeout});
    EXPECT_EQ(r.Code, 1) << r.Err;
    EXPECT_NE(r.Err.find("the sign refused write text 3 (status 6)"), std::string::npos) << r.Err;
}

TEST_F(CliTest, LostPortDuringAWriteEndsAtOnce)
{
    // A restore writes before it reads: the sign hangs up after the first
    // three writes.
    StartSign();
    const fs::path backup = Dir / "b.xml";
    ASSERT_EQ(Cli({"backup", backup.string()}).Code, 0);
    // The restarted sign keeps the same state file; it hangs up after three writes, in the middle
    // of the restore.
    Sign.Stop();
    StartSign({"--hangup-after", "3"});
    const TResult r = Cli({"restore", backup.string(), "--timeout", kShortTimeout});
    EXPECT_EQ(r.Code, 1) << r.Err;
    EXPECT_NE(r.Err.find("was lost"), std::string::npos) << r.Err;
}

TEST_F(CliTest, PortThatCannotBeOpened)
{
    // No sign is started; the port path names nothing in the folder.
    const TResult r = RunProgram(LUMENO_CLI_BIN, {"read", "--port", (Dir / "no-such-port").string()}, Dir);
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("does not exist"), std::string::npos) << r.Err;
}

// --- command line -----------------------------------------------------------

TEST(CliUsage, BadCommandLinesExit2)
{
    // No sign runs here. Every case, the empty command line included, must exit 2 with a message
    // on standard error.
    const fs::path dir = fs::temp_directory_path();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"read", "--bogus"},
        {"read", "extra"},
        {"read", "--time", "2020-01-01 00:00:00", "--port", "x"},
        {"set-text", "11", "x", "--port", "x"},
        {"set-text", "0", "x", "--port", "x"},
        {"set-text", "1", "--port", "x"},
        {"set-text", "1", "x", "--speed", "warp", "--port", "x"},
        {"set-text", "1", "x", "--brightness", "101", "--port", "x"},
        {"set-text", "1", std::string(251, 'a'), "--port", "x"},
        {"set-graphic", "5", "x.png", "--port", "x"},
        {"set-mode", "text 11", "--port", "x"},
        {"set-defaults", "--port", "x"},
        {"set-defaults", "--speed", "default", "--port", "x"},
        {"set-clock", "--time", "2018-13-01 00:00:00", "--port", "x"},
        {"read", "--baud", "12345", "--port", "x"},
        {"read", "--timeout", "0", "--port", "x"},
        {"read", "--port"},
        {"ports", "--port", "x"},
        {"restore"},
    };
    for (const auto &args : cases) {
        const TResult r = RunProgram(LUMENO_CLI_BIN, args, dir);
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        EXPECT_EQ(r.Code, 2) << joined << ": " << r.Err;
        EXPECT_FALSE(r.Err.empty()) << joined;
    }
}

TEST(CliUsage, HelpCoversEveryCommand)
{
    const fs::path dir = fs::temp_directory_path();
    const TResult all = RunProgram(LUMENO_CLI_BIN, {"--help"}, dir);
    ASSERT_EQ(all.Code, 0);
    const char *commands[] = {"ports",      "read",         "backup",      "restore",     "diff",
                              "read-clock", "set-clock",    "set-text",    "set-graphic", "get-graphic",
                              "set-mode",   "set-defaults", "render-text", "fleet"};
    for (const char *c : commands) {
        // In the general help each command name appears indented by two spaces and followed by a
        // space.
        EXPECT_NE(all.Out.find(std::string("  ") + c + " "), std::string::npos) << c;
        // Each command's own help must start with "Usage: lumeno-cli" followed by the command's
        // name.
        const TResult one = RunProgram(LUMENO_CLI_BIN, {c, "--help"}, dir);
        EXPECT_EQ(one.Code, 0) << c;
        EXPECT_EQ(one.Out.rfind(std::string("Usage: lumeno-cli ") + c, 0), 0u) << one.Out;
    }
    for (const char *opt : {"--port", "--baud", "--timeout", "--json", "--yes"})
        EXPECT_NE(all.Out.find(opt), std::string::npos) << opt;
}

TEST_F(CliTest, PortsListsTheRunningSign)
{
    StartSign();
    // ports takes no --port; its listing must contain the sign's path inside the test folder.
    const TResult r = Cli({"ports"}, false);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find((Dir / "lumeno").string()), std::string::npos) << r.Out;
}

// --- text into pictures, characters the sign cannot show ---------------------

// Removes variables from the environment (and so from the tool's) for the
// life of the object.
class TScopedUnset {
public:
    // Keeps each variable's old value, or nullopt when it was not set at all, so that an empty
    // value and an absent one stay distinct; the destructor sets back only those that had a value.
    explicit TScopedUnset(std::vector<std::string> names)
    {
        for (const std::string &n : names) {
            const char *v = std::getenv(n.c_str());
            FSaved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n.c_str());
        }
    }
    ~TScopedUnset()
    {
        for (const auto &s : FSaved)
            if (s.second)
                ::setenv(s.first.c_str(), s.second->c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// When loading fails, a failure is recorded and a null image is returned.
QImage LoadPicture(const fs::path &file)
{
    QImage img;
    EXPECT_TRUE(img.load(QString::fromStdString(file.string()))) << file;
    return img;
}

// Counts only pure white pixels.
int LitPixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == qRgb(255, 255, 255);
    return n;
}

// As a cron job or over SSH: no display and no platform chosen.
// Under cron and systemd XDG_RUNTIME_DIR is not set. Standard error holds
// the tools' own lines only: Qt's notes about such an environment stay off it.
TEST_F(CliTest, NoQtNotesOnStandardErrorWithoutARuntimeFolder)
{
    StartSign();
    struct Case {
        const char *what;
        const char *program;
        std::vector<std::string> args;
        const char *out; // a part of standard output
    } cases[] = {
        {"lumeno-cli read", LUMENO_CLI_BIN, {"read", "--port", Sign.Path()}, "Firmware: "},
        {"lumeno-cli render-text (fonts and a platform plugin)",
         LUMENO_CLI_BIN,
         {"render-text", "Night run", (Dir / "night.png").string()},
         "night.png"},
        {"lumeno-sign --snapshot", LUMENO_SIGN_BIN, {"--sample", "--snapshot", "1", (Dir / "frame.png").string()}, ""},
    };
    // Removed from this process for the whole loop and set back when the test ends.
    const TScopedUnset noPlatform({"QT_QPA_PLATFORM"});
    for (const Case &c : cases) {
        // XDG_RUNTIME_DIR is the variable taken away from the tool's environment; standard error
        // must then be empty. The snapshot case's empty expected output always matches, so for it
        // only the exit code and standard error are checked.
        const TResult r = testsupport::RunTool(c.program, c.args, Dir, kToolBoundMs, {"XDG_RUNTIME_DIR"});
        EXPECT_EQ(r.Code, 0) << c.what << ": " << r.Err;
        EXPECT_EQ(r.Err, "") << c.what;
        EXPECT_NE(r.Out.find(c.out), std::string::npos) << c.what << ": " << r.Out;
    }
}

TEST_F(CliTest, RenderTextNeedsNoDisplay)
{
    const TScopedUnset noDisplay({"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    const std::string text =
        "Hello \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xE4\xB8\xAD\xE6\x96\x87"; // Hello مرحبا 中文
    TResult r = Cli({"render-text", text, (Dir / "t.png").string()}, false);
    ASSERT_EQ(r.Code, 0) << r.Err;
    r = Cli({"render-text", text, (Dir / "t.bmp").string()}, false);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadText(Dir / "t.png").substr(1, 3), "PNG");
    EXPECT_EQ(ReadText(Dir / "t.bmp").substr(0, 2), "BM");
    const QImage png = LoadPicture(Dir / "t.png"), bmp = LoadPicture(Dir / "t.bmp");
    // Both files must be 384 × 16 with 1-bit depth, pixel for pixel equal, and hold nothing but
    // pure black and pure white.
    ASSERT_EQ(png.size(), QSize(384, 16));
    EXPECT_EQ(png.depth(), 1);
    EXPECT_EQ(bmp.depth(), 1);
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 384; ++x) {
            const QRgb p = png.pixel(x, y);
            ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
            ASSERT_EQ(p, bmp.pixel(x, y)) << x << "," << y;
            lit += p == qRgb(255, 255, 255);
            // "Hello " + five Arabic letters (joined, at most 40 px) + " " + two CJK glyphs.
            if (x >= 6 * 8 + 40 + 8 + 32) {
                ASSERT_NE(p, qRgb(255, 255, 255)) << x << "," << y;
            }
        }
    // More than 100 lit pixels, so the text was drawn at all.
    EXPECT_GT(lit, 100);
    EXPECT_TRUE(r.Err.empty()) << r.Err;
}

TEST_F(CliTest, RenderTextCutsWideTextAndRefusesUnknownFonts)
{
    const std::string wide(60, 'W');
    // Sixty W at 8 px each come to 480 px, which is cut to 384, the width of 48 of them.
    TResult r = Cli({"render-text", wide, (Dir / "wide.png").string()}, false);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("text is 480 px wide, cut to 384"), std::string::npos) << r.Err;
    const QImage left = LoadPicture(Dir / "wide.png");
    r = Cli({"render-text", wide, (Dir / "wide-right.png").string(), "--align", "right"}, false);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("text is 480 px wide, cut to 384"), std::string::npos) << r.Err;
    // 48 W's fill the picture either way; with 'W' everywhere both cuts look alike.
    EXPECT_EQ(left, LoadPicture(Dir / "wide-right.png"));
    // At least 20 lit pixels per W.
    EXPECT_GT(LitPixels(left), 48 * 20);

    // Options move and change the text.
    r = Cli({"render-text", "AB", (Dir / "ab.png").string()}, false);
    ASSERT_EQ(r.Code, 0) << r.Err;
    // "AB" at 16 px wide, centred, starts at (384 − 16) / 2 = 184; offset -4 moves it to 180 and
    // offset -1 lifts it by one row. Bold is expected to add each lit pixel's right neighbour,
    // which is what the check below rebuilds from the plain picture.
    r = Cli({"render-text", "AB", (Dir / "ab-moved.png").string(), "--align", "center", "--offset-x", "-4",
             "--offset-y=-1", "--bold"},
            false);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const QImage ab = LoadPicture(Dir / "ab.png"), moved = LoadPicture(Dir / "ab-moved.png");
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool on =
                ab.pixel(x, y + 1) == qRgb(255, 255, 255) || (x > 0 && ab.pixel(x - 1, y + 1) == qRgb(255, 255, 255));
            ASSERT_EQ(moved.pixel(180 + x, y) == qRgb(255, 255, 255), on) << x << "," << y;
        }

    // An unknown font family exits 2, the message names it, and no file is written.
    r = Cli({"render-text", "x", (Dir / "nofont.png").string(), "--font", "No Such Family 4711"}, false);
    EXPECT_EQ(r.Code, 2);
    EXPECT_NE(r.Err.find("No Such Family 4711"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(Dir / "nofont.png"));
    // Too small a size, an unknown alignment, an offset beyond the width and a non-integer offset
    // each exit 2.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"--size", "3"},
                                                {"--align", "middle"},
                                                {"--offset-x", "400"},
                                                {"--offset-y", "1.5"}}) {
        std::vector<std::string> args = {"render-text", "x", (Dir / "bad.png").string()};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(Cli(args, false).Code, 2) << bad[0] << " " << bad[1];
    }
    EXPECT_FALSE(fs::exists(Dir / "bad.png"));
    // A target folder that does not exist is a file error, exit 3, not a usage error.
    EXPECT_EQ(Cli({"render-text", "x", (Dir / "no-such-folder" / "x.png").string()}, false).Code, 3);
}

// set-graphic --text sends exactly what set-graphic with the same picture as
// a file sends.
TEST_F(CliTest, SetGraphicFromTextWritesLikeAPictureFile)
{
    StartSign();
    const std::string text = "Text \xE4\xB8\xAD"; // Text 中
    TResult r = Cli({"render-text", text, (Dir / "t.png").string(), "--align", "right"}, false);
    ASSERT_EQ(r.Code, 0) << r.Err;
    ClearFrameLog();
    r = Cli({"set-graphic", "2", (Dir / "t.png").string()});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::vector<std::string> fromFile = WriteFrames();
    ASSERT_FALSE(fromFile.empty());
    const TSignState afterFile = SignState();
    // Right-aligned text reaches the last column, so all 24 tiles are kept: 24 × 32 = 768.
    EXPECT_EQ(afterFile.Graphs[1][5] | (afterFile.Graphs[1][6] << 8), 768); // text at the right end

    // Something else in between, then the text again.
    r = Cli({"set-graphic", "2", "--text", "x"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(SignState().Graphs[1][5] | (SignState().Graphs[1][6] << 8), 32);
    ClearFrameLog();
    r = Cli({"set-graphic", "2", "--text", text, "--align", "right"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The frames and the stored graphic must equal those produced from the picture file.
    EXPECT_EQ(WriteFrames(), fromFile);
    EXPECT_EQ(SignState().Graphs, afterFile.Graphs);

    // Wrong combinations are refused before anything is sent.
    ClearFrameLog();
    // A file together with --text, a text option without --text, no source at all, or an unknown
    // font: each exits 2, and the frame log stays empty.
    EXPECT_EQ(Cli({"set-graphic", "2", (Dir / "t.png").string(), "--text", "x"}).Code, 2);
    EXPECT_EQ(Cli({"set-graphic", "2", (Dir / "t.png").string(), "--bold"}).Code, 2);
    EXPECT_EQ(Cli({"set-graphic", "2"}).Code, 2);
    EXPECT_EQ(Cli({"set-graphic", "2", "--text", "x", "--font", "No Such Family 4711"}).Code, 2);
    EXPECT_TRUE(FrameLines().empty());
}

TEST_F(CliTest, SetTextWarnsAboutCharactersTheSignCannotShow)
{
    StartSign();
    // "Жить 中 ok": Ж, и, т, ь and 中 cannot be shown.
    TResult r = Cli({"set-text", "2", "\xD0\x96\xD0\xB8\xD1\x82\xD1\x8C \xE4\xB8\xAD ok"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find("These characters cannot be shown by the sign and will be sent as ?: "
                         "\xD0\x96, \xD0\xB8, \xD1\x82, \xD1\x8C, \xE4\xB8\xAD"),
              std::string::npos)
        << r.Err;
    const TSignState state = SignState();
    const auto &rec = state.Texts[1];
    // Each character the sign cannot show is sent as a single ?: four for the Cyrillic word, one
    // for 中.
    EXPECT_EQ(std::string(rec.begin() + 6, rec.begin() + 6 + rec[5]), "???? ? ok");

    // é and € raise no warning.
    r = Cli({"set-text", "2", "Caf\xC3\xA9 \xE2\x82\xAC 5"}); // Café € 5
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err.find("cannot be shown"), std::string::npos) << r.Err;
}

} // namespace
