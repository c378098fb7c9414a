// lumeno-cli preview: frames of a backup file and of a real virtual sign as
// grey PNG files, with no display; a refused backup and bad options. And the
// virtual sign's own views: --snapshot (no display) and --display (its
// window follows what the tool writes; without a display it says so).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "DataValidator.h"
#include "GraphicConvert.h"
#include "SignProcess.h"

using namespace lumeno;

namespace {

// Result of one child run: exit code, with -1 when the run timed out or did not end normally, and
// the whole standard output and error as UTF-8 text.
struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// Fixture: each test gets a fresh temporary folder for its backups, PNG files, sign log and
// runtime files, and TearDown stops any virtual sign it started.
class CliPreviewTest : public ::testing::Test {
protected:
    // Every path comes from Dir, so a folder that could not be made ends the test at once.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    void TearDown() override { Sign.Stop(); }

    QString Path(const QString &name) const { return Dir.filePath(name); }

    // Runs lumeno-cli without any display and without QT_QPA_PLATFORM.
    TRun Cli(const QStringList &args) { return Run(QStringLiteral(LUMENO_CLI_BIN), args); }

    // Starts program with args in Dir and collects its result; Cli and the sign binary's own
    // --snapshot and --display runs all go through here with the same stripped environment.
    TRun Run(const QString &program, const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these removed the child sees no display at all. The preview and --snapshot tests
        // need that, and the --display test depends on it to get its refusal.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        // Runtime and config lookups of the child land inside the temporary folder, away from the
        // user's own.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        // Relative names given as arguments, such as out.png or sign.xml, are created in Dir,
        // where Path() finds them.
        p.setWorkingDirectory(Dir.path());
        p.start(program, args);
        TRun r;
        // Waits up to 90 s. A hang is killed and reaped, counted as a test failure, and returned
        // as Code -1 with no output.
        if (!p.waitForFinished(90000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << program.toStdString() << " did not end";
            return r;
        }
        // A crash gives -1 rather than a leftover exit code, so it can never pass as code 0.
        r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Out = QString::fromUtf8(p.readAllStandardOutput());
        r.Err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // A backup with one picture in the list: a column of lit pixels at x = 0
    // and a block at columns 100..109, at brightness 40 (level 103).
    QString WriteBackup(uint8_t effect, uint8_t speed)
    {
        THWDataValidator m;
        m.DisplayMode = 0;
        m.DefaultSpeed = 2;
        // The default brightness of 99 differs from the item's 40, so the expected level 103 shows
        // the item's own brightness is the one drawn.
        m.DefaultBrightness = 99;
        // Picture is kept in the fixture because Expected draws from it, so WriteBackup must run
        // before any call to Expected.
        Picture = NewGraphicBitmap();
        for (int y = 0; y < 16; ++y)
            Picture.setPixel(0, y, 1);
        for (int x = 100; x < 110; ++x)
            for (int y = 4; y < 12; ++y)
                Picture.setPixel(x, y, 1);
        // Slot 1 is the item the tool reports as Graphic 2, which the first test checks in its
        // output.
        m.SetGraphicPicture(1, Picture);
        // Speed and effect come from the caller; brightness stays at 40 and the last argument at
        // 4.
        m.SetItemSettings({TItemRef::Graphic, 1}, speed, 40, effect, 4);
        m.SetInList({TItemRef::Graphic, 1}, true);
        const QString file = Path(QStringLiteral("config.xml"));
        std::string error;
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
        // value; the save error text is printed on failure.
        EXPECT_TRUE(SaveBackupFile(file, m, BACKUP_ROOT, &error)) << error;
        return file;
    }

    // The frame the picture gives with its column 0 at x = left.
    QImage Expected(int left, uint8_t level) const
    {
        // Builds the frame by hand: black, 384 by 16, with every picture pixel of index 1 drawn at
        // its column plus left. Example: left 0 lights column 0 and columns 100..109 in rows
        // 4..11; left 370 lights only x = 370, because the block would fall past x = 383.
        QImage out(384, 16, QImage::Format_Grayscale8);
        out.fill(0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 384; ++x)
                if (x - left >= 0 && x - left < 384 && Picture.pixelIndex(x - left, y) == 1)
                    out.scanLine(y)[x] = level;
        return out;
    }

    // Holds every file of the test and is removed with the fixture.
    QTemporaryDir Dir;
    QImage Picture;
    testsupport::TSignProcess Sign;

    // Starts the virtual sign with args and extra environment pairs. Its runtime files go in Dir
    // and its standard error goes to sign-stderr, which SignLog reads and the failure message
    // prints.
    void StartSign(const std::vector<std::string> &args, std::vector<std::pair<std::string, std::string>> env = {})
    {
        testsupport::TSignOptions o;
        o.Binary = LUMENO_SIGN_BIN;
        o.Args = args;
        o.Env = std::move(env);
        o.RuntimeDir = Dir.path().toStdString();
        o.StderrPath = Path(QStringLiteral("sign-stderr")).toStdString();
        ASSERT_TRUE(Sign.Start(o)) << SignLog().toStdString();
    }
    // The sign's whole standard error so far, or an empty string when the file cannot be opened.
    QString SignLog() const
    {
        QFile f(Path(QStringLiteral("sign-stderr")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// One still frame at 2.5 s of a backup with effect 0 and speed 255 must equal the picture drawn
// from column 0 at level 103, as a 384 by 16 grey PNG.
TEST_F(CliPreviewTest, FrameAtATimeFromABackupIsAGreyPng)
{
    const QString backup = WriteBackup(0, 255);
    const TRun r = Cli({QStringLiteral("preview"), QStringLiteral("--backup"), backup, QStringLiteral("--at"),
                        QStringLiteral("2.5"), QStringLiteral("out.png")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Graphic 2"))) << r.Out.toStdString();
    QImage png(Path(QStringLiteral("out.png")));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(384, 16));
    EXPECT_TRUE(png.isGrayscale());
    // Converting to Format_Grayscale8 gives the same pixel format that Expected builds, so the
    // comparison is of the pixels alone.
    EXPECT_EQ(png.convertToFormat(QImage::Format_Grayscale8), Expected(0, 103));
}

// With effect 1 and speed 0, --fps 4 over --seconds 2 must give exactly 8 files numbered from
// frame-00000, each shifted two columns further than the one before.
TEST_F(CliPreviewTest, FramesOfAScrollingPictureAreNumberedAndMove)
{
    const QString backup = WriteBackup(1, 0); // scroll left, very slow: 8 steps per second
    const TRun r = Cli({QStringLiteral("preview"), QStringLiteral("--backup"), backup, QStringLiteral("--frames"),
                        QStringLiteral("frames"), QStringLiteral("--fps"), QStringLiteral("4"),
                        QStringLiteral("--seconds"), QStringLiteral("2")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QDir frames(Path(QStringLiteral("frames")));
    EXPECT_EQ(frames.entryList(QDir::Files, QDir::Name),
              QStringList({"frame-00000.png", "frame-00001.png", "frame-00002.png", "frame-00003.png",
                           "frame-00004.png", "frame-00005.png", "frame-00006.png", "frame-00007.png"}));
    // Frame 0 has left 384, an all-black frame. Frame 7 has left 370, where only the column drawn
    // at x = 0 is in view.
    for (int i = 0; i < 8; ++i) {
        const QImage png(frames.filePath(QString::asprintf("frame-%05d.png", i)));
        // Frame i is t = i / 4 s: 2 i steps, column 0 at 384 - 2 i.
        EXPECT_EQ(png.convertToFormat(QImage::Format_Grayscale8), Expected(384 - 2 * i, 103)) << i;
    }
}

// Without --backup the preview reads the sign over --port. Its frames at 0, 3.25 and 20 s must
// equal those made from a backup the tool read from the same sign just before.
TEST_F(CliPreviewTest, WithoutABackupTheSignIsReadFirst)
{
    StartSign({"--sample"});
    const QString port = QString::fromStdString(Sign.Path());
    ASSERT_EQ(Cli({QStringLiteral("backup"), QStringLiteral("sign.xml"), QStringLiteral("--port"), port}).Code, 0);
    for (const char *t : {"0", "3.25", "20"}) {
        const QString name = QStringLiteral("sign-%1.png").arg(QString::fromLatin1(t));
        const TRun fromSign = Cli({QStringLiteral("preview"), QStringLiteral("--at"), QString::fromLatin1(t), name,
                                   QStringLiteral("--port"), port});
        ASSERT_EQ(fromSign.Code, 0) << fromSign.Err.toStdString();
        const TRun fromFile = Cli({QStringLiteral("preview"), QStringLiteral("--backup"), QStringLiteral("sign.xml"),
                                   QStringLiteral("--at"), QString::fromLatin1(t), QStringLiteral("file.png")});
        ASSERT_EQ(fromFile.Code, 0) << fromFile.Err.toStdString();
        // file.png is overwritten in each round, so each comparison uses the frame for this
        // round's t.
        const QImage a(Path(name)), b(Path(QStringLiteral("file.png")));
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a, b) << t;
    }
    // Something is lit on the sample sign at the start of its list.
    const QImage first = QImage(Path(QStringLiteral("sign-3.25.png"))).convertToFormat(QImage::Format_Grayscale8);
    // Counting lit pixels rules out both previews being black and so equal for no reason.
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 384; ++x)
            lit += first.constScanLine(y)[x] != 0;
    EXPECT_GT(lit, 0);
}

// Exit code 3 means a refused backup or an output file that cannot be written; exit code 2 means
// an option error. A refused backup leaves no PNG behind.
TEST_F(CliPreviewTest, RefusedBackupAndBadOptions)
{
    QFile bad(Path(QStringLiteral("bad.xml")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // XML cut off inside a tag, so the backup cannot be parsed.
    bad.write("<ORLIX_LUMENO_Backup><Param");
    bad.close();
    const TRun refused = Cli({QStringLiteral("preview"), QStringLiteral("--backup"), bad.fileName(),
                              QStringLiteral("--at"), QStringLiteral("0"), QStringLiteral("x.png")});
    EXPECT_EQ(refused.Code, 3) << refused.Err.toStdString();
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("refused"))) << refused.Err.toStdString();
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("x.png"))));

    const QString backup = WriteBackup(0, 255);
    // Each line is a usage error. The last asks for 1000 frames per second over 1000 s, a million
    // frames.
    const QStringList usage[] = {
        {"preview", "--backup", backup},                                                  // neither --at nor --frames
        {"preview", "--backup", backup, "--at", "1", "a.png", "--frames", "f"},           // both
        {"preview", "--backup", backup, "--at", "1"},                                     // no file
        {"preview", "--backup", backup, "--at", "-1", "a.png"},                           // negative time
        {"preview", "--backup", backup, "--at", "soon", "a.png"},                         // not a number
        {"preview", "--backup", backup, "--frames", "f", "--fps", "0", "--seconds", "1"}, // fps
        {"preview", "--backup", backup, "--frames", "f", "--fps", "10"},                  // no --seconds
        {"preview", "--backup", backup, "--frames", "f", "--fps", "1000", "--seconds", "1000"}, // too many
    };
    for (const QStringList &args : usage)
        EXPECT_EQ(Cli(args).Code, 2) << args.join(' ').toStdString();
    // A missing output folder gives exit 3, like the refused backup, not the usage code 2.
    EXPECT_EQ(Cli({QStringLiteral("preview"), QStringLiteral("--backup"), backup, QStringLiteral("--at"),
                   QStringLiteral("1"), Path(QStringLiteral("no-such-folder/a.png"))})
                  .Code,
              3);
    const TRun help = Cli({QStringLiteral("--help")});
    EXPECT_TRUE(help.Out.contains(QStringLiteral("preview --at T FILE"))) << help.Out.toStdString();
}

// --- the virtual sign's views -----------------------------------------------

TEST_F(CliPreviewTest, SignSnapshotIsThePreviewOfItsStateAndLeavesTheStateAlone)
{
    // The sign's state file; the snapshot must read it and leave its bytes as they were.
    const QString state = Path(QStringLiteral("state.txt"));
    StartSign({"--sample", "--state", state.toStdString()});
    const QString port = QString::fromStdString(Sign.Path());
    // Text 5 is static and in the list, and mode text 5 selects it, so the CLI preview at 0.5 s
    // and the snapshot render the same content.
    ASSERT_EQ(Cli({"set-text", "5", "Snapshot me", "--effect", "static", "--in-list", "yes", "--port", port}).Code, 0);
    ASSERT_EQ(Cli({"set-mode", "text 5", "--port", port}).Code, 0);
    ASSERT_EQ(Cli({"preview", "--at", "0.5", "cli.png", "--port", port}).Code, 0);
    // The sign is stopped before the state is read, so the snapshot below works from the state
    // file alone with no live sign.
    Sign.Stop();
    QFile f(state);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // The sign binary's own --snapshot renders the state at 0.5 s, and the result must match the
    // CLI preview pixel for pixel.
    const TRun r = Run(QStringLiteral(LUMENO_SIGN_BIN), {"--state", state, "--snapshot", "0.5", "snap.png"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QImage snap(Path(QStringLiteral("snap.png")));
    ASSERT_FALSE(snap.isNull());
    EXPECT_EQ(snap.size(), QSize(384, 16));
    EXPECT_TRUE(snap.isGrayscale());
    EXPECT_EQ(snap, QImage(Path(QStringLiteral("cli.png"))));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    // A missing state file is not made; bad arguments exit 2.
    EXPECT_EQ(Run(QStringLiteral(LUMENO_SIGN_BIN), {"--state", Path("none.txt"), "--snapshot", "0", "n.png"}).Code, 0);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("none.txt"))));
    // A missing file name, a negative time and a folder that does not exist all give exit 2 here,
    // where the CLI gave 3 for a bad output folder.
    EXPECT_EQ(Run(QStringLiteral(LUMENO_SIGN_BIN), {"--snapshot", "0"}).Code, 2);
    EXPECT_EQ(Run(QStringLiteral(LUMENO_SIGN_BIN), {"--snapshot", "-2", "x.png"}).Code, 2);
    EXPECT_EQ(Run(QStringLiteral(LUMENO_SIGN_BIN), {"--snapshot", "0", Path("no/such/folder.png")}).Code, 2);
}

// With no display variables, --display must refuse with exit 2, keep standard output empty and
// point to --snapshot instead.
TEST_F(CliPreviewTest, SignDisplayWithoutADisplaySaysSo)
{
    const TRun r = Run(QStringLiteral(LUMENO_SIGN_BIN), {"--display", "--sample"});
    EXPECT_EQ(r.Code, 2);
    EXPECT_TRUE(r.Out.isEmpty()) << "no terminal was made: " << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("--display: no display"))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("--snapshot"))) << r.Err.toStdString();
}

// The offscreen platform lets the window open headless. --verbose makes the sign log each play
// list its display takes, so the test can watch it follow the tool's set-text.
TEST_F(CliPreviewTest, SignDisplayFollowsWhatTheToolWrites)
{
    StartSign({"--display", "--sample", "--verbose"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    const QString port = QString::fromStdString(Sign.Path());
    ASSERT_EQ(Cli({"set-text", "7", "Shown at once", "--in-list", "yes", "--port", port}).Code, 0);
    bool seen = false;
    // Polls the log up to 200 times at 20 ms, about 4 s, for the list that includes Text 7.
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = SignLog().contains(QStringLiteral("display: plays Text 1, Text 2, Text 3, Text 7, Graphic 1"));
        if (!seen)
            QThread::msleep(20);
    }
    EXPECT_TRUE(seen) << SignLog().toStdString();
    // The list from before the change, with Graphic 2 and without Text 7, must have been logged
    // too.
    EXPECT_TRUE(SignLog().contains(QStringLiteral("display: plays Text 1, Text 2, Text 3, Graphic 1, Graphic 2")));
    EXPECT_EQ(Sign.Stop(), 0); // a signal ends the loop and the window
}

} // namespace
