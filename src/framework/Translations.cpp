/*
 * Chooses the program's language, finds its catalogue in the translation folders, and installs it
 * together with Qt's own catalogue as application translators held in two function-local statics.
 * ChooseLanguage tests for shipped catalogues through ShippedCode. InstallTranslations chooses,
 * loads, then swaps the translators in through Replace. The rest turns translate results into
 * std::string and fills %N placeholders.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace lumeno {

namespace {

const QString kCatalogPrefix = QStringLiteral("lumeno_");

// The code of a catalogue shipped in one of the folders for a language name
// such as "de-DE", "de_DE" or "de"; empty when there is none.
QString ShippedCode(const QString &Name, const QStringList &Folders)
{
    QString full = Name.trimmed();
    full.replace(QLatin1Char('-'), QLatin1Char('_'));
    // Only letters and '_' name a catalogue (no path tricks from the settings file).
    for (const QChar c : full)
        if (!(c.isLetter() && c.unicode() < 128) && c != QLatin1Char('_'))
            return QString();
    if (full.isEmpty())
        return QString();
    // Example: " de-DE " becomes "de_DE", and the candidates are "de_DE" then "de". Every folder
    // is searched for lumeno_de_DE.qm before any folder is searched for lumeno_de.qm.
    QStringList candidates{full};
    const qsizetype cut = full.indexOf(QLatin1Char('_'));
    if (cut > 0)
        candidates << full.left(cut);
    for (const QString &code : candidates)
        for (const QString &dir : Folders)
            if (QFileInfo::exists(QDir(dir).filePath(kCatalogPrefix + code + QStringLiteral(".qm"))))
                return code;
    return QString();
}

bool IsEnglish(const QString &Name)
{
    // "C" and "POSIX" count as English, so a system without a language setting gets the source
    // texts.
    return Name == QLatin1String("en") || Name.startsWith(QLatin1String("en-")) ||
           Name.startsWith(QLatin1String("en_")) || Name == QLatin1String("C") || Name == QLatin1String("POSIX");
}

// The translators in use; replaced on each install.
std::unique_ptr<QTranslator> &OwnTranslator()
{
    static std::unique_ptr<QTranslator> t;
    return t;
}
std::unique_ptr<QTranslator> &QtTranslator()
{
    static std::unique_ptr<QTranslator> t;
    return t;
}

void Replace(std::unique_ptr<QTranslator> &slot, std::unique_ptr<QTranslator> next)
{
    // The old translator leaves the application before the unique_ptr destroys it; a null next
    // leaves this slot with no translator installed.
    if (slot)
        QCoreApplication::removeTranslator(slot.get());
    slot = std::move(next);
    if (slot)
        QCoreApplication::installTranslator(slot.get());
}

} // namespace

std::string TrText(const char *Context, const char *Source)
{
    return QCoreApplication::translate(Context, Source).toStdString();
}

std::string TrCount(const char *Context, const char *Source, const char *Disambiguation, int n)
{
    return QCoreApplication::translate(Context, Source, Disambiguation, n).toStdString();
}

std::string FillText(const std::string &Format, std::initializer_list<std::string> Args)
{
    std::string out;
    out.reserve(Format.size());
    for (size_t i = 0; i < Format.size(); ++i) {
        const char c = Format[i];
        // Example: "%1 of %2" with {"3", "5"} gives "3 of 5". "%3" with two arguments, and "%0",
        // stay as written. Skipping the digit means an argument's own text is never scanned again.
        if (c == '%' && i + 1 < Format.size() && Format[i + 1] >= '1' && Format[i + 1] <= '9') {
            const size_t n = static_cast<size_t>(Format[i + 1] - '1');
            if (n < Args.size()) {
                out += *(Args.begin() + n);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QStringList TranslationFolders(const QString &ProgramDir)
{
    const QString bin = ProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramDir;
    const QDir dir(bin);
    return {QDir::cleanPath(dir.filePath(QStringLiteral("../translations"))),
            QDir::cleanPath(dir.filePath(QStringLiteral("../share/lumeno/translations")))};
}

QString ChooseLanguage(const QString &Requested, const QLocale &System, const QStringList &Folders)
{
    const QString asked = Requested.trimmed();
    if (!asked.isEmpty() && !IsEnglish(asked)) {
        const QString code = ShippedCode(asked, Folders);
        if (!code.isEmpty())
            return code;
    }
    // Languages are tried in the locale's order of preference; an English entry before any shipped
    // catalogue ends the search with "en".
    for (const QString &ui : System.uiLanguages()) {
        if (IsEnglish(ui))
            return QStringLiteral("en");
        const QString code = ShippedCode(ui, Folders);
        if (!code.isEmpty())
            return code;
    }
    return QStringLiteral("en");
}

QString InstallTranslations(const QString &Requested)
{
    const QStringList folders = TranslationFolders();
    const QString code = ChooseLanguage(Requested, QLocale::system(), folders);
    if (code == QLatin1String("en")) {
        // English is the source text; its catalogue holds only the plural
        // forms of the texts with a count ("1 port", "3 ports").
        auto plurals = std::make_unique<QTranslator>();
        bool loaded = false;
        for (const QString &dir : folders)
            if (plurals->load(kCatalogPrefix + code, dir)) {
                loaded = true;
                break;
            }
        // Without lumeno_en the slot is emptied, so a catalogue installed by an earlier call does
        // not stay active.
        Replace(OwnTranslator(), loaded ? std::move(plurals) : nullptr);
        Replace(QtTranslator(), nullptr);
        return code;
    }
    auto own = std::make_unique<QTranslator>();
    bool loaded = false;
    for (const QString &dir : folders)
        if (own->load(kCatalogPrefix + code, dir)) {
            loaded = true;
            break;
        }
    // The catalogue was found by name but could not be loaded: both slots are emptied and English
    // is reported.
    if (!loaded) {
        Replace(OwnTranslator(), nullptr);
        Replace(QtTranslator(), nullptr);
        return QStringLiteral("en");
    }
    Replace(OwnTranslator(), std::move(own));
    auto qt = std::make_unique<QTranslator>();
    // qtbase_<code> is optional; when it does not load, Qt's standard texts stay in English.
    Replace(QtTranslator(),
            qt->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                ? std::move(qt)
                : nullptr);
    const QString asked = Requested.trimmed();
    // True only when the language came from Requested; a language taken from the system locale
    // leaves the default locale untouched.
    if (!asked.isEmpty() && !IsEnglish(asked) && ShippedCode(asked, folders) == code)
        QLocale::setDefault(QLocale(code));
    return code;
}

} // namespace lumeno
