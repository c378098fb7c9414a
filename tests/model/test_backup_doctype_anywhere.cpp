// A document type declaration is refused wherever the parser would take it
// at document level, not only at the head of the prolog.
#include <gtest/gtest.h>

#include <string>

#include "DataValidator.h"
#include "test_model_helpers.h"

namespace lumeno {
namespace {

TEST(BackupDoctypeAnywhere, RefusedAfterStrayTextOrTheTopElement)
{
    THWDataValidator source;
    test::FillRandom(source, 5);
    const std::string good = BackupDocumentText(source);
    const size_t rootAt = good.find("<ORLIX_LUMENO_Backup");
    ASSERT_NE(rootAt, std::string::npos);
    const std::string body = good.substr(rootAt);
    const std::string doctype = "<!DOCTYPE ORLIX_LUMENO_Backup>\n";

    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"stray text first", "x" + doctype + body},
        {"vertical tab first", "\v" + doctype + body},
        {"text after the declaration", good.substr(0, rootAt) + "junk" + doctype + body},
        {"after the top element", good + doctype},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TScriptedPresenter presenter(true);
        THWDataValidator m;
        m.SetPresenter(&presenter);
        std::string error;
        EXPECT_FALSE(LoadBackupText(c.text, m, BACKUP_ROOT, &error));
        EXPECT_NE(error.find("DOCTYPE"), std::string::npos) << error;
        // Refused before any value was taken from the document.
        EXPECT_TRUE(m.ValuesBeenSet().empty());
    }
    // The same document without the declaration still loads.
    test::TScriptedPresenter presenter(true);
    THWDataValidator m;
    m.SetPresenter(&presenter);
    EXPECT_TRUE(LoadBackupText(good, m, BACKUP_ROOT));
    EXPECT_FALSE(m.isDifferent(&source, nullptr));
}

} // namespace
} // namespace lumeno
