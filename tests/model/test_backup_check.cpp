// A backup document checked before use: the verdict, the issues and the
// reason each kind of document gets, without anything shown or printed.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <string>

#include "BackupCheck.h"
#include "test_model_helpers.h"

using namespace lumeno;
using lumeno::test::FillRandom;
using lumeno::test::TScriptedPresenter;

namespace {

// Text of a valid backup of a model filled from seed 5; every case below is derived from it by
// replacing a pattern.
std::string GoodDocument()
{
    THWDataValidator m;
    FillRandom(m, 5);
    return BackupDocumentText(m);
}

// A model whose own check asks a question: a document it loads needs a yes.
class TAskingModel : public THWDataValidator {
public:
    // Always replaces FAlerts with one confirm alert and, when Alert is set, hands them to
    // DoAlerts, so a check of any good document ends in a question instead of an acceptance.
    bool isValid(const TDataValidator *, bool Alert) override
    {
        FAlerts.clear();
        AddAlert(FAlerts, altConfirm, "Odd Settings!", "Use them anyway?");
        return Alert ? DoAlerts() : true;
    }
};

TEST(BackupCheck, VerdictIssuesAndReasonOfEachKindOfDocument)
{
    const std::string good = GoodDocument();
    // (QRegularExpression: GCC 12 warns inside std::regex under the sanitizers.)
    const auto replaced = [&good](const char *pattern, const char *with) {
        return QString::fromStdString(good)
            .replace(QRegularExpression(QString::fromLatin1(pattern)), QString::fromLatin1(with))
            .toStdString();
    };
    // Drops the Digest element with the whitespace before it; the ASSERT_NE proves the pattern
    // matched, because otherwise this case would silently repeat the good one.
    const std::string noDigest = replaced("\\s*<Digest[^>]*/>", "");
    ASSERT_NE(noDigest, good);
    // Replaces the first character of the digest value with Z, which is no hexadecimal digit, so
    // the value can no longer match the content.
    const std::string damaged = replaced("(<Digest[^>]*value=\").", "\\1Z");
    ASSERT_NE(damaged, good);
    // Renames the root to Config, the older layout.
    const std::string older = replaced(BACKUP_ROOT, "Config");
    const struct {
        const char *what;
        std::string text;
        TBackupVerdict verdict;
        std::vector<TAlertType> issues;
        const char *reason; // the reason starts so
    } cases[] = {
        {"good", good, TBackupVerdict::Accepted, {}, ""},
        {"no digest", noDigest, TBackupVerdict::Accepted, {altInfo}, ""},
        {"malformed", "<ORLIX_LUMENO_Backup>", TBackupVerdict::Refused, {altCancel}, "Malformed XML!"},
        {"damaged", damaged, TBackupVerdict::Refused, {altCancel}, "Backup content damaged!"},
        {"document type", "<!DOCTYPE x><x/>", TBackupVerdict::Refused, {altCancel}, "Document Type Declaration!"},
        // The older layout asks for a yes, but nothing of it can be read.
        {"older layout",
         older,
         TBackupVerdict::Refused,
         {altConfirm, altCancel, altCancel, altCancel, altCancel, altCancel, altCancel},
         "Previous Version!"},
    };
    // Nothing may reach the module-wide presenter.
    TScriptedPresenter module(true);
    // Installed so that any alert that slipped past the model's own presenter would be recorded
    // here and fail the check after the loop.
    SetAlertPresenter(&module);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        THWDataValidator m;
        TScriptedPresenter own(true);
        m.SetPresenter(&own);
        // CheckBackupText collects issues instead of showing them, so the model's presenter must
        // stay silent and be put back afterwards.
        const TBackupCheck check = CheckBackupText(c.text, m);
        EXPECT_EQ(check.Verdict, c.verdict);
        std::vector<TAlertType> types;
        for (const TAlert &a : check.Issues)
            types.push_back(a.AlertType);
        EXPECT_EQ(types, c.issues);
        // rfind at 0 tests for a prefix; an empty prefix matches any reason, so the next line is
        // what requires accepted cases to have no reason at all.
        EXPECT_EQ(check.Reason.rfind(c.reason, 0), 0u) << check.Reason;
        EXPECT_EQ(check.Reason.empty(), c.verdict == TBackupVerdict::Accepted);
        // Usable(false), the verdict without a yes given, is true only for Accepted.
        EXPECT_EQ(check.Usable(false), c.verdict == TBackupVerdict::Accepted);
        EXPECT_EQ(check.IssueLines().size(), check.Issues.size());
        EXPECT_TRUE(own.Shown.empty());
        EXPECT_EQ(m.Presenter(), &own) << "the model's presenter is put back";
    }
    EXPECT_TRUE(module.Shown.empty());
    // Reset so that no presenter pointing at this stack object outlives the test.
    SetAlertPresenter(nullptr);

    // An accepted document is loaded completely.
    THWDataValidator source, loaded;
    FillRandom(source, 5);
    // good was written from seed 5 as well, so loading it must reproduce source exactly.
    ASSERT_EQ(CheckBackupText(good, loaded).Verdict, TBackupVerdict::Accepted);
    EXPECT_FALSE(source.isDifferent(&loaded, nullptr));
}

TEST(BackupCheck, ConfirmationIssuesAreNamedAndAYesMakesTheDocumentUsable)
{
    TAskingModel m;
    // The document itself is sound; only the model's own question turns the verdict into
    // NeedsConfirmation, and Usable(true) stands for the yes having been given.
    const TBackupCheck check = CheckBackupText(GoodDocument(), m);
    EXPECT_EQ(check.Verdict, TBackupVerdict::NeedsConfirmation);
    EXPECT_FALSE(check.Usable(false));
    EXPECT_TRUE(check.Usable(true));
    EXPECT_EQ(check.ConfirmationNames(), std::vector<std::string>{"Odd Settings!"});
    // The reason joins name and description with a space; the issue line puts the type tag first
    // and a colon before the description.
    EXPECT_EQ(check.Reason, "Odd Settings! Use them anyway?");
    ASSERT_EQ(check.IssueLines().size(), 1u);
    EXPECT_EQ(check.IssueLines()[0], "[confirm] Odd Settings!: Use them anyway?");
}

TEST(BackupCheck, FileThatCannotBeReadIsRefusedWithItsName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.xml"));
    THWDataValidator m;
    // A file that does not exist in a fresh temporary directory; the reason must contain its full
    // path.
    const TBackupCheck check = CheckBackupFile(missing, m);
    EXPECT_EQ(check.Verdict, TBackupVerdict::Refused);
    EXPECT_NE(check.Reason.find(missing.toStdString()), std::string::npos) << check.Reason;
    ASSERT_EQ(check.Issues.size(), 1u);
    EXPECT_EQ(check.Issues[0].AlertType, altCancel);
}

} // namespace
