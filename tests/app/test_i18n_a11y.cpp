// The program's language and its use with a screen reader: which catalogue
// is chosen from the settings' Lang key and the locale, the window and
// lumeno-cli in German, and every control of the main window, the action bar
// and the dialogs with an accessible name (glyph-only ones with a
// description too), the status bar and the grids with readable texts.
#include "QtWait.h"
#include "Actions.h"
#include "Alerts.h"
#include "FindSign_Form.h"
#include "GlyphButton.h"
#include "Main.h"
#include "PixelEditor.h"
#include "Preflight_Form.h"
#include "PreviewWindow.h"
#include "SignProcess.h"
#include "StatusBarUpdater.h"
#include "ToolRun.h"
#include "Translations.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace lumeno;

namespace {

using testsupport::WaitUntil;

// --- helpers -----------------------------------------------------------------------

bool Interactive(const QWidget *w)
{
    // Scroll bars and headers belong to their view, which exposes them.
    if (qobject_cast<const QScrollBar *>(w) || qobject_cast<const QHeaderView *>(w))
        return false;
    // Besides the known control classes, anything that takes focus counts, so custom widgets with
    // a focus policy are checked too.
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QAbstractSlider *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || w->focusPolicy() != Qt::NoFocus;
}

QString Describe(const QWidget *w)
{
    // Gives the class and object name, e.g. QPushButton "btnSave", so a failure points at the
    // control.
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// The name a screen reader announces. Combo boxes on Linux report their
// current text as the name; the name given to them counts as well.
QString SpokenName(QWidget *w)
{
    // The accessible interface's name is what assistive tools read; trimmed, so a name of only
    // blanks counts as missing.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
    // An editable combo box would otherwise report its current text, so a box named "Port" but
    // showing "/dev/ttyS0" still passes by its own name.
    if (qobject_cast<QComboBox *>(w) && !w->accessibleName().isEmpty())
        return w->accessibleName();
    return name;
}

// Every shown interactive control below `root` without a name (or, showing
// only a glyph, without a description); empty when all are fine.
QStringList Unnamed(QWidget *root)
{
    // Walks the root itself and all of its descendants. Only controls visible within the root's
    // window and interactive by the rules above are checked.
    QStringList bad;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : all) {
        if (!w->isVisibleTo(root->window()) || !Interactive(w))
            continue;
        // Line edits inside combo and spin boxes are skipped, because their container's name
        // covers them.
        if (qobject_cast<QComboBox *>(w->parentWidget()) && qobject_cast<QLineEdit *>(w))
            continue; // the editable combo box's own line edit speaks through the box
        if (w->parentWidget() && w->parentWidget()->inherits("QAbstractSpinBox"))
            continue; // likewise the spin box's line edit
        const QString name = SpokenName(w);
        if (name.isEmpty()) {
            bad << Describe(w) + QStringLiteral(": no name");
            continue;
        }
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // A button counts as glyph-only when its trimmed text is empty or is one character
            // that is neither a letter nor a digit: "+" or "…" counts, "X" does not.
            const bool glyphOnly = button->text().trimmed().isEmpty() ||
                                   (button->text().trimmed().size() == 1 && !button->text().at(0).isLetterOrNumber());
            if (glyphOnly && w->accessibleDescription().isEmpty())
                bad << Describe(w) + QStringLiteral(": shows only a glyph but has no description");
        }
    }
    return bad;
}

void WriteSettings(const QString &path, const QString &lang)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A minimal settings file holding just the Lang key in the Application section.
    f.write("[Application]\nLang=" + lang.toUtf8() + "\n");
}

QString ReadFile(const QString &path)
{
    QFile f(path);
    // Gives an empty string when the file cannot be opened, so a "contains" check then fails with
    // the empty text printed.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The window with its settings in a folder of its own; message boxes are
// answered by the handler and recorded.
class TWindow {
public:
    // The handler is installed before the window is built, so boxes raised during Init or PostInit
    // are answered and recorded instead of blocking the test.
    explicit TWindow(const QString &settingsFile)
    {
        TBaseForm::SetMessageBoxHandler([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
            Messages << text;
            return static_cast<int>(mrOk);
        });
        Form = new TMainForm();
        Form->SettingsFile = settingsFile;
        Form->Init();
        Form->show();
        Form->PostInit();
        QCoreApplication::processEvents();
    }
    ~TWindow()
    {
        // The window is deleted before the handler is removed, so messages raised while it closes
        // and saves its settings are still caught.
        delete Form;
        TBaseForm::SetMessageBoxHandler(nullptr);
    }
    TMainForm *Form = nullptr;
    QStringList Messages;
};

// Every test starts and ends in English whatever the machine's locale.
class Language : public ::testing::Test {
protected:
    void SetUp() override { English(); }
    void TearDown() override { English(); }
    // Clears LANGUAGE, forces the C locale through LC_ALL and LANG, reinstalls the catalogues for
    // that setting and resets Qt's default locale. Doing this both before and after each test
    // keeps one test's German from leaking into the next.
    static void English()
    {
        qputenv("LANGUAGE", "");
        qputenv("LC_ALL", "C");
        qputenv("LANG", "C");
        InstallTranslations(QString());
        QLocale::setDefault(QLocale::c());
    }
};

// --- choosing the language ----------------------------------------------------------

TEST(ChooseLanguage, SettingsPickAShippedLanguageElseTheLocaleDecides)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // An empty file is enough to stand for the German catalogue, since only its existence is
        // looked at here.
        QFile qm(dir.filePath(QStringLiteral("lumeno_de.qm")));
        ASSERT_TRUE(qm.open(QIODevice::WriteOnly));
    }
    // The first folder does not exist, so the cases also show that a missing folder is skipped and
    // the search goes on.
    const QStringList folders{dir.filePath(QStringLiteral("missing")), dir.path()};
    const struct {
        const char *Lang;
        const char *Locale;
        const char *Chosen;
    } cases[] = {
        {"en", "en_US", "en"},                              // the default key follows the locale ...
        {"en", "de_DE", "de"},                              // ... also into a shipped language
        {"en", "fr_FR", "en"},                              // a locale without a catalogue: English
        {"", "de_AT", "de"},                                // no key: the locale; de_AT finds lumeno_de
        {"de", "en_GB", "de"},                              // a shipped code wins over the locale
        {"de_DE", "fr_FR", "de"},                           // with a region too
        {"fr", "de_DE", "de"},                              // a code without a catalogue: the locale rule
        {"xx", "C", "en"},        {"../de", "fr_FR", "en"}, // no paths through the settings file
        {"de/..", "C", "en"},
    };
    // Each case pairs a Lang key and a locale with the expected code. "de_AT" finding lumeno_de
    // shows the region is dropped; "../de" and "de/.." falling back to English show the key never
    // becomes part of a path.
    for (const auto &c : cases)
        EXPECT_EQ(ChooseLanguage(QString::fromLatin1(c.Lang), QLocale(QString::fromLatin1(c.Locale)), folders),
                  QString::fromLatin1(c.Chosen))
            << "Lang=" << c.Lang << " locale " << c.Locale;
}

TEST(ChooseLanguage, CataloguesAreFoundInTheBuildTreeAndTheInstalledPrefix)
{
    // From a bin folder the catalogues are looked for in the prefix's translations folder and then
    // in share/lumeno/translations.
    const QStringList folders = TranslationFolders(QStringLiteral("/opt/lumeno/bin"));
    EXPECT_EQ(folders, (QStringList{QStringLiteral("/opt/lumeno/translations"),
                                    QStringLiteral("/opt/lumeno/share/lumeno/translations")}));
    // This build's own catalogue is where the programs look for it.
    bool found = false;
    // Without an argument the folders come from the running test binary, and one of them must hold
    // the German catalogue of this build.
    for (const QString &dir : TranslationFolders())
        found = found || QFile::exists(dir + QStringLiteral("/lumeno_de.qm"));
    EXPECT_TRUE(found);
}

TEST(ChooseLanguage, FillTextReplacesNumberedPlacesOnce)
{
    // Places are filled by number, not by order of appearance: "%2 before %1" with a, b gives "b
    // before a".
    EXPECT_EQ(FillText("%2 before %1", {"a", "b"}), "b before a");
    // Inserted text is not scanned again, so "%1" inside an argument survives as it is.
    EXPECT_EQ(FillText("%1 keeps %2", {"50%1", "x"}), "50%1 keeps x");
    // A place without an argument and a percent sign not followed by a number both stay unchanged.
    EXPECT_EQ(FillText("100% and %3", {"a"}), "100% and %3");
    EXPECT_EQ(FillText("%", {}), "%");
}

// --- the window and the command line in German ---------------------------------------

TEST_F(Language, WindowWithLangDeShowsGermanAndKeepsTheKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("led.ini"));
    WriteSettings(settings, QStringLiteral("de"));
    // The language is installed before the window exists, so every text the window builds comes
    // out German.
    ASSERT_EQ(InstallWindowLanguage(settings), QStringLiteral("de"));
    {
        TWindow w(settings);
        TActionsForm *bar = w.Form->ActionsForm();
        EXPECT_EQ(bar->_ac_ConnectionConnect->text(), QStringLiteral("Verbinden"));
        EXPECT_EQ(w.Form->gbSettings->title(), QStringLiteral("Globale Anzeigeeinstellungen"));
        EXPECT_EQ(w.Form->btnReadClock->text(), QStringLiteral("Uhr lesen"));
        EXPECT_EQ(w.Form->SBU->StatusBarInfo.TextA, QStringLiteral("Leerlauf"));
        EXPECT_EQ(w.Form->cbSetSpeed->itemText(0), QStringLiteral("Sehr langsam"));
        // The fixed clock format stays.
        EXPECT_EQ(w.Form->lbClock->text(), QStringLiteral("??:??:??, ??.??.??"));
        // The accessible-name walk also passes with German texts.
        EXPECT_TRUE(Unnamed(w.Form).isEmpty()) << Unnamed(w.Form).join(QLatin1Char('\n')).toStdString();
        // Qt's own catalogue translates the standard buttons.
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Abbrechen"));
        // Dates follow the chosen language where no format is fixed.
        EXPECT_EQ(QLocale().language(), QLocale::German);
    }
    // Closing writes the key back as it was.
    EXPECT_TRUE(ReadFile(settings).contains(QStringLiteral("Lang=de"))) << ReadFile(settings).toStdString();
}

// Texts with a count take the language's plural form, in the window and in
// lumeno-cli's messages alike; English has a catalogue of plural forms only.
TEST_F(Language, CountsTakeThePluralFormOfTheLanguage)
{
    struct Case {
        const char *context;
        const char *source;
        int n;
        const char *english;
        const char *german;
    } cases[] = {
        {"lumeno::TFindSignForm", "Searching %n ports\u2026", 1, "Searching 1 port\u2026",
         "Durchsuche 1 Anschluss\u2026"},
        {"lumeno::TFindSignForm", "Searching %n ports\u2026", 3, "Searching 3 ports\u2026",
         "Durchsuche 3 Anschl\u00fcsse\u2026"},
        {"lumeno::TMainForm", "%n commands failed", 1, "1 command failed", "1 Befehl fehlgeschlagen"},
        {"lumeno::TMainForm", "%n commands failed", 16, "16 commands failed", "16 Befehle fehlgeschlagen"},
        {"SignController", " (%n commands failed)", 1, " (1 command failed)", " (1 Befehl fehlgeschlagen)"},
        {"LumenoCli", "differs from %1 in %n items", 1, "differs from %1 in 1 item", "weicht in 1 Element von %1 ab"},
        {"LumenoCli", "differs from %1 in %n items", 2, "differs from %1 in 2 items",
         "weicht in 2 Elementen von %1 ab"},
    };
    // Each language is installed through the locale in LC_ALL. The same count then gives singular
    // or plural, e.g. 1 → "1 Befehl", 16 → "16 Befehle" in German.
    for (const char *language : {"en", "de"}) {
        qputenv("LC_ALL", language[0] == 'd' ? "de_DE.UTF-8" : "C");
        ASSERT_EQ(InstallTranslations(QString()), QString::fromLatin1(language));
        for (const Case &c : cases)
            EXPECT_EQ(QCoreApplication::translate(c.context, c.source, nullptr, c.n),
                      QString::fromUtf8(language[0] == 'd' ? c.german : c.english))
                << language << ": " << c.source << " " << c.n;
    }
}

TEST_F(Language, MenusAreGermanAndNamedForScreenReaders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("led.ini"));
    WriteSettings(settings, QStringLiteral("de"));
    ASSERT_EQ(InstallWindowLanguage(settings), QStringLiteral("de"));
    TWindow w(settings);
    QStringList titles;
    QStringList names;
    // Every action in the four menus must have text unless it is a separator.
    for (QMenu *menu : {w.Form->mnFile, w.Form->mnSign, w.Form->mnView, w.Form->mnHelp}) {
        titles << menu->title();
        names << menu->accessibleName();
        for (QAction *a : menu->actions())
            EXPECT_TRUE(a->isSeparator() || !a->text().isEmpty());
    }
    // Titles keep their '&' mnemonics, while the accessible names are the same words without them.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("&Datei"), QStringLiteral("&Anzeige"), QStringLiteral("A&nsicht"),
                                   QStringLiteral("&Hilfe")}));
    EXPECT_EQ(names, (QStringList{QStringLiteral("Datei"), QStringLiteral("Anzeige"), QStringLiteral("Ansicht"),
                                  QStringLiteral("Hilfe")}));
    EXPECT_EQ(w.Form->MainMenuBar->accessibleName(), QStringLiteral("Men\u00fcleiste"));
    EXPECT_EQ(w.Form->acQuit->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(w.Form->ActionsForm()->_ac_BackupLED->text(), QStringLiteral("Sicherung\u2026"));
    EXPECT_EQ(w.Form->ActionsForm()->btnBackup()->text(), QStringLiteral("Sicherung"));
}

TEST_F(Language, DefaultLangFollowsTheLocale)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("led.ini"));
    // No file: the default "en", and a German locale gives German.
    qputenv("LC_ALL", "de_DE.UTF-8");
    // No settings file yet: the default key "en" lets the German locale decide, and the translator
    // for the action bar is active straight away.
    EXPECT_EQ(InstallWindowLanguage(settings), QStringLiteral("de"));
    EXPECT_EQ(TActionsForm::tr("Connect"), QStringLiteral("Verbinden"));
    {
        TWindow w(settings);
        EXPECT_EQ(w.Form->ActionsForm()->_ac_ConnectionConnect->text(), QStringLiteral("Verbinden"));
    }
    // Closing writes the key as "en", not as the language shown, so the file keeps following the
    // locale.
    EXPECT_TRUE(ReadFile(settings).contains(QStringLiteral("Lang=en"))) << ReadFile(settings).toStdString();
    // An English locale with the default key: the source texts.
    qputenv("LC_ALL", "en_GB.UTF-8");
    EXPECT_EQ(InstallWindowLanguage(settings), QStringLiteral("en"));
    EXPECT_EQ(TActionsForm::tr("Connect"), QStringLiteral("Connect"));
}

TEST_F(Language, CommandLineSpeaksTheLocalesLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::string> badOption{"read", "--colour"};
    qputenv("LC_ALL", "de_DE.UTF-8");
    // RunTool starts lumeno-cli with the given arguments and working folder; it inherits LC_ALL
    // set just before.
    const auto german = testsupport::RunTool(LUMENO_CLI_BIN, badOption, dir.path().toStdString());
    // An unknown option ends with exit code 2 and a hint pointing to --help.
    EXPECT_EQ(german.Code, 2);
    EXPECT_NE(german.Err.find("unbekannte Option --colour"), std::string::npos) << german.Err;
    EXPECT_NE(german.Err.find("--help"), std::string::npos) << german.Err;
    const auto help = testsupport::RunTool(LUMENO_CLI_BIN, {"--help"}, dir.path().toStdString());
    EXPECT_NE(help.Out.find("Aufruf: lumeno-cli"), std::string::npos) << help.Out;
    // Machine-readable values stay as they are in every language.
    const auto version = testsupport::RunTool(LUMENO_CLI_BIN, {"--version"}, dir.path().toStdString());
    // rfind with position 0 is a starts-with test: the version line begins with "lumeno-cli "
    // untranslated.
    EXPECT_EQ(version.Out.rfind("lumeno-cli ", 0), 0u) << version.Out;

    qputenv("LC_ALL", "C");
    const auto english = testsupport::RunTool(LUMENO_CLI_BIN, badOption, dir.path().toStdString());
    EXPECT_NE(english.Err.find("unknown option --colour"), std::string::npos) << english.Err;
}

// --- accessibility ---------------------------------------------------------------------

class Accessibility : public Language {};

// Accessibility derives from Language, so these tests also start and end in English.
TEST_F(Accessibility, EveryControlOfTheWindowAndTheBarHasAName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TWindow w(dir.filePath(QStringLiteral("led.ini")));
    const QStringList bad = Unnamed(w.Form);
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
    // The walk did see the bar's controls.
    EXPECT_EQ(SpokenName(w.Form->ActionsForm()->cbCOMS()), QStringLiteral("Port"));
}

TEST_F(Accessibility, StatusBarPanelsExposeTheirTexts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TWindow w(dir.filePath(QStringLiteral("led.ini")));
    TStatusPanels *panels = w.Form->SBU->Panels();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(panels);
    ASSERT_NE(iface, nullptr);
    // The panels speak the first text as their name and the other panels (firmware, software) as
    // their description.
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Idle"));
    EXPECT_TRUE(iface->text(QAccessible::Description).contains(QStringLiteral("FW: ??")));
    EXPECT_TRUE(iface->text(QAccessible::Description).contains(QStringLiteral("SW: ")));
    w.Form->SBU->UpdateStatusB(QStringLiteral("check the cable"));
    // A status note joins the name as "state : note".
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Idle : check the cable"));
    w.Form->SBU->UpdatePanel(1, QStringLiteral("FW: TEST 1.0"));
    EXPECT_TRUE(iface->text(QAccessible::Description).contains(QStringLiteral("FW: TEST 1.0")));
}

TEST_F(Accessibility, GridCellsReadAsTheyShow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TWindow w(dir.filePath(QStringLiteral("led.ini")));
    QTableWidget *graphs = w.Form->ngGraphs;
    QTableWidget *texts = w.Form->ngTexts;
    // The cells hold raw edit values; the screen reader must get what the delegates show, e.g.
    // speed 3 reads "Fast" and 12 reads "12 sec.".
    texts->item(0, TMainForm::colSpeed)->setData(Qt::EditRole, 3);
    texts->item(0, TMainForm::colShowTime)->setData(Qt::EditRole, 12);
    texts->item(0, TMainForm::colText)->setText(QStringLiteral("Hello"));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(texts);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    auto cellText = [](QAccessibleInterface *t, int row, int col, QAccessible::Text what = QAccessible::Name) {
        QAccessibleInterface *cell = t->tableInterface()->cellAt(row, col);
        return cell ? cell->text(what) : QStringLiteral("<no cell>");
    };
    EXPECT_EQ(cellText(table, 0, TMainForm::colSpeed), QStringLiteral("Fast"));
    EXPECT_EQ(cellText(table, 0, TMainForm::colShowTime), QStringLiteral("12 sec."));
    EXPECT_EQ(cellText(table, 0, TMainForm::colText), QStringLiteral("Hello"));
    EXPECT_EQ(cellText(table, 0, TMainForm::colInList), QStringLiteral("In List"));

    QAccessibleInterface *pictures = QAccessible::queryAccessibleInterface(graphs);
    ASSERT_NE(pictures, nullptr);
    const struct {
        int Col;
        const char *Name;
    } icons[] = {{TMainForm::colGraphic, "Picture"},
                 {TMainForm::colLoad, "Load picture"},
                 {TMainForm::colInvert, "Invert picture"},
                 {TMainForm::colSave, "Save picture"}};
    // Each row of the picture grid is checked, and every icon-only column needs a name and a
    // non-empty description.
    for (int row = 0; row < graphs->rowCount(); ++row)
        for (const auto &icon : icons) {
            EXPECT_EQ(cellText(pictures, row, icon.Col), QString::fromLatin1(icon.Name)) << "row " << row;
            EXPECT_FALSE(cellText(pictures, row, icon.Col, QAccessible::Description).isEmpty()) << "row " << row;
        }
}

TEST_F(Accessibility, EveryControlOfTheDialogsHasAName)
{
    TAlertArray alerts;
    // Two alerts give the list and the description box content, so they are visible and get
    // checked.
    alerts.push_back({altConfirm, "Previous Version!", "An older backup."});
    alerts.push_back({altInfo, "No content check", "No digest."});
    TPreflightForm preflight;
    preflight.Load(alerts);
    preflight.show();

    // One listed port is enough to show the search dialog's list.
    TFindSignForm find({{QStringLiteral("/dev/null-sign"), QStringLiteral("Nothing")}}, {});
    find.show();

    TPixelEditor editor{QImage()};
    editor.show();

    TPreviewWindow preview;
    preview.show();
    QCoreApplication::processEvents();

    for (QWidget *dialog : std::vector<QWidget *>{&preflight, &find, &editor, &preview}) {
        const QStringList bad = Unnamed(dialog);
        EXPECT_TRUE(bad.isEmpty()) << Describe(dialog).toStdString() << ":\n"
                                   << bad.join(QLatin1Char('\n')).toStdString();
    }
    // The search dialog is closed explicitly before the objects go out of scope.
    find.close();
}

TEST_F(Accessibility, MessageBoxButtonsHaveNames)
{
    QStringList bad;
    QString shownTitle;
    // The zero timer fires inside the message box's own modal loop, so the active modal widget is
    // the box itself. The box is inspected there and then rejected, which lets ShowMessage return.
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        shownTitle = box->windowTitle();
        bad = Unnamed(box);
        const QList<QAbstractButton *> buttons = box->findChildren<QAbstractButton *>();
        // Yes, No and Cancel give at least three buttons.
        EXPECT_GE(buttons.size(), 3);
        if (auto *mb = qobject_cast<QMessageBox *>(box))
            mb->reject();
    });
    // No message box handler is installed in this fixture, so the real box is shown.
    TBaseForm::ShowMessage(QStringLiteral("Backup before Restore?"), mtConfirmation, mbYesNoCancel, 0);
    EXPECT_EQ(shownTitle, QStringLiteral("Confirm"));
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}

// --- the German window's picture ------------------------------------------------------------

// Drawn after a read of the virtual sign; written when LUMENO_SCREENSHOT_DIR
// is set (scripts/screenshots.sh).
TEST_F(Language, GermanScreenshot)
{
    const char *out = std::getenv("LUMENO_SCREENSHOT_DIR");
    // Skipped unless a folder for the picture is given.
    if (!out)
        GTEST_SKIP() << "LUMENO_SCREENSHOT_DIR not set";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("led.ini"));
    WriteSettings(settings, QStringLiteral("de"));
    ASSERT_EQ(InstallWindowLanguage(settings), QStringLiteral("de"));
    testsupport::TSignProcess sign;
    // The sign runs with "--sample" so the window reads real content before the picture is taken.
    ASSERT_TRUE(sign.Start(LUMENO_SIGN_BIN, {"--sample"}, std::string(), "/dev/null", 15000));
    TWindow w(settings);
    w.Form->FCOM->Queue().SetDelay(10);
    TActionsForm *bar = w.Form->ActionsForm();
    bar->cbCOMS()->setEditText(QString::fromStdString(sign.Path()));
    bar->cbCOMSChange();
    bar->_ac_ConnectionConnectExecute();
    // "Bereit" is the German ready status, reached after the sign has been read.
    ASSERT_TRUE(WaitUntil([&] { return w.Form->SBU->StatusBarInfo.TextA == QStringLiteral("Bereit"); }))
        << w.Form->SBU->StatusBarInfo.TextA.toStdString();
    bar->UpdateActions();
    QCoreApplication::processEvents();
    // The window is grabbed into lumeno-de.png in the given folder.
    ASSERT_TRUE(w.Form->grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/lumeno-de.png")));
    // The connect action is run again, and the test waits up to five seconds for stDisconnected
    // before the sign is stopped.
    bar->_ac_ConnectionConnectExecute();
    WaitUntil([&] { return w.Form->FCOM->Connected() == stDisconnected; }, 5000);
    sign.Stop(5000);
}

} // namespace
