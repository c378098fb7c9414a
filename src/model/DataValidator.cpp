// The validator base: received ids, ready flag, issues, change records.
#include "DataValidator.h"
#include "Translations.h"

#include <algorithm>
#include <cstring>

#include "Common_Globals.h"
#include "DocumentHelpers.h"
#include "XML_IO.h"

namespace lumeno {

using namespace docdetail;

const char *const BACKUP_ROOT = "ORLIX_LUMENO_Backup";
const char *const BACKUP_ROOT_OLD = "Config";

// ---------------------------------------------------------------------------
// TDataValidator

TDataValidator::TDataValidator(TDVAlertEvent OnAlert, TDVDataEvent OnPopulate, TDVDataEvent OnCollect)
    : FOnAlert(std::move(OnAlert)), FOnPopulate(std::move(OnPopulate)), FOnCollect(std::move(OnCollect))
{
    // A new model starts cleared; the window sees this first populate call
    // with the base type and ignores it.
    TDataValidator::Clear();
}

TDataValidator::~TDataValidator()
{
    // The final clear must not reach the window.
    FOnPopulate = nullptr;
    TDataValidator::Clear();
}

bool TDataValidator::GetReady() const
{
    return FReady;
}

void TDataValidator::SetReady(bool Value)
{
    FReady = Value;
}

void TDataValidator::Populate(int ADataID)
{
    if (FOnPopulate)
        FOnPopulate(*this, ADataID);
}

void TDataValidator::PopulateSetValues()
{
    // A copy: a handler may call SetValue and grow the list.
    const std::vector<int> ids = FValuesBeenSet;
    for (int id : ids)
        Populate(id);
}

void TDataValidator::Collect(int ADataID)
{
    if (FOnCollect)
        FOnCollect(*this, ADataID);
}

void TDataValidator::Clear()
{
    FValuesBeenSet.clear();
    FReady = false;
    if (FOnPopulate)
        FOnPopulate(*this, DV_ALL);
}

void TDataValidator::SetValue(int ADataID, const void *, uint32_t)
{
    if (std::find(FValuesBeenSet.begin(), FValuesBeenSet.end(), ADataID) == FValuesBeenSet.end())
        FValuesBeenSet.push_back(ADataID);
    Populate(ADataID);
}

bool TDataValidator::isValid(const TDataValidator *, bool Alert)
{
    return Alert ? DoAlerts() : true;
}

void TDataValidator::SaveToXML(pugi::xml_document &XML, const std::string &Root)
{
    if (!XML.child(Root.c_str()))
        XML.append_child(Root.c_str());
}

bool TDataValidator::LoadFromXML(const pugi::xml_document &XML, const std::string &Root)
{
    FAlerts.clear();
    XMLCompatibilityMode = 0;
    // A document type declaration could carry entity definitions; the tool's
    // own backups never have one, so such a document is not read at all.
    for (pugi::xml_node n = XML.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype) {
            AddAlert(FAlerts, altCancel, TrText("Backup", "Document Type Declaration!"),
                     TrText("Backup", "The document carries a document type declaration (DOCTYPE) and is refused."));
            return DoAlerts();
        }
    }
    if (!XML.child(Root.c_str())) {
        if (XML.child(BACKUP_ROOT_OLD))
            XMLCompatibilityMode = 1;
        else
            AddAlert(FAlerts, altCancel, FillText(TrText("Backup", "Node <%1> not Found!"), {Root}),
                     TrText("Backup", kUnableToParse));
    }
    return DoAlerts();
}

bool TDataValidator::SaveToCommands(const TDataValidator *, TDVCommandList *Container)
{
    FAlerts.clear();
    if (!Container)
        AddAlert(FAlerts, altCancel, "COMMANDS", TrText("Backup", "COMMANDS Container not specified!"));
    return DoAlerts();
}

bool TDataValidator::DoAlerts()
{
    if (FAlerts.empty())
        return true;
    return PresentAlerts(FAlerts, FPresenter ? FPresenter : GetAlertPresenter());
}

void TDataValidator::QueueCommand(TDVCommandList *Q, int32_t UID, const void *Data, int32_t DataSize)
{
    if (!Q)
        return;
    TDVCommand c;
    c.UID = UID;
    if (Data && DataSize > 0)
        c.Data.assign(Bytes(Data), Bytes(Data) + DataSize);
    Q->push_back(std::move(c));
}

void TDataValidator::QueueCommandClear(TDVCommandList *Q)
{
    if (Q)
        Q->clear();
}

} // namespace lumeno
