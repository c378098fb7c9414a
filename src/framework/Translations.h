#pragma once
// The program's language: which catalogue (lumeno_<code>.qm) is shown and
// where the catalogues are found. Used by the window and by lumeno-cli.
// Main thread only, before other threads start (installs translators on the
// running QCoreApplication).

#include <QLocale>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <string>

namespace lumeno {

// The folders searched for catalogues, in order: "translations" in the build
// tree (beside the program's "bin" folder) and the installed
// "<prefix>/share/lumeno/translations" (relative to the program's folder).
// ProgramDir empty means the folder of the running program.
QStringList TranslationFolders(const QString &ProgramDir = QString());

// The language to show: Requested when a catalogue for it is shipped and it
// is not "en"; otherwise the first of the locale's interface languages that
// has a catalogue ("en" or an English locale means English). Gives "en" for
// English (the source texts) or the code of a shipped catalogue ("de").
QString ChooseLanguage(const QString &Requested, const QLocale &System, const QStringList &Folders);

// Chooses the language as above (with QLocale::system() and
// TranslationFolders()), installs its catalogue and Qt's own one (standard
// buttons) on the application, and returns the chosen code. For English it
// installs lumeno_en (the plural forms of texts with a count) when shipped. A language
// picked through Requested also becomes the default locale for numbers and
// dates. Calling it again replaces the translators installed before.
QString InstallTranslations(const QString &Requested = QString());

// A message of the layers that speak std::string (link, model, control) in
// the language installed above, as UTF-8; the source text when none is.
// Any thread.
std::string TrText(const char *Context, const char *Source);
// The same for a text with a count: %n becomes `n` in the language's plural
// form for it (Source is the English plural, "%n commands failed"; the
// catalogues hold the forms). Disambiguation is usually nullptr.
std::string TrCount(const char *Context, const char *Source, const char *Disambiguation, int n);
// Format with %1 .. %9 replaced by Args in one pass (a '%' inside an
// argument stays as it is); a number without an argument stays too.
std::string FillText(const std::string &Format, std::initializer_list<std::string> Args);

} // namespace lumeno
