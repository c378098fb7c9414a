// Arbitrary documents into the backup loader (the code behind "Restore"):
// it must refuse what is not a backup with a reason and never read or
// allocate beyond what the document holds. A document it accepts must give
// a model that can be backed up and loaded again.
#include "DataValidator.h"
#include "fuzz_common.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdint>
#include <string>

using namespace lumeno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each run has a model of its own, with a key of its own.
    const std::string text(reinterpret_cast<const char *>(data), size);

    fuzz::TRefusingPresenter presenter;
    THWDataValidator model;
    model.SetPresenter(&presenter);
    model.SetClockSource([] { return QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26)); });
    std::string error;
    const bool ok = LoadBackupText(text, model, BACKUP_ROOT, &error);
    if (HasDoctype(text.data(), text.size()))
        FUZZ_CHECK(!ok);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // An accepted document never carries a document type declaration.
    pugi::xml_document parsed;
    if (parsed.load_buffer(data, size, pugi::parse_default | pugi::parse_doctype))
        for (const pugi::xml_node n : parsed.children())
            FUZZ_CHECK(n.type() != pugi::node_doctype);
    for (const auto &t : model.Texts)
        FUZZ_CHECK(TextLength(t) <= LED_MAX_TEXT_LEN);
    for (const auto &g : model.Graphs)
        FUZZ_CHECK(GraphLength(g) <= LED_MAX_GRAPH_LEN);
    for (int i = 0; i < model.PropCount(); ++i)
        FUZZ_CHECK(model.Prop(i) != nullptr && model.Prop(i)->DataSize() <= size);

    // What was accepted can be saved and loaded again, with the same values.
    THWDataValidator again;
    again.SetPresenter(&presenter);
    const std::string doc = BackupDocumentText(model);
    FUZZ_CHECK(LoadBackupText(doc, again, BACKUP_ROOT, &error));
    FUZZ_CHECK(again.SettingsBlock() == model.SettingsBlock());
    return 0;
}
