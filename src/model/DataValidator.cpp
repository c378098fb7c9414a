#include "DataValidator.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include "Common_Globals.h"
#include "GraphicConvert.h"
#include "TextCodec.h"
#include "XML_IO.h"

namespace lumeno {

const char *const BACKUP_ROOT = "ORLIX_LUMENO_Backup";
const char *const BACKUP_ROOT_OLD = "Config";

namespace {

const char *const kUnableToParse = "Unable to parse XML!";
const char *const kDigestAlgorithm = "SHA-256";
const char *const kHashSuffix = "@archivestamp";
const char *const kPreviousVersionText =
    "This is Previous version of the XML Backup. Some incompatibilities might be ignored or "
    "converted! Upon saving, the XML Backup will be transformed to the latest compatible "
    "format. If considered necessary, create a backup copy in advance!";

TDocumentKey g_documentKey{0, 0, 0, 0};

std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return std::string();
    return std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

const char kHexDigits[] = "0123456789ABCDEF";

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The characters pos .. pos+len-1 of `s` (fewer when `s` is shorter) read as
// one hexadecimal number; text that is empty or not hexadecimal gives 0.
uint32_t HexField(const std::string &s, size_t pos, size_t len)
{
    if (pos >= s.size())
        return 0;
    const size_t end = std::min(s.size(), pos + len);
    uint32_t v = 0;
    for (size_t i = pos; i < end; ++i) {
        const int d = HexDigit(s[i]);
        if (d < 0)
            return 0;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

void SetAttr(pugi::xml_node node, const char *name, const char *value)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value);
}

void SetAttr(pugi::xml_node node, const char *name, const std::string &value)
{
    SetAttr(node, name, value.c_str());
}

const uint8_t *Bytes(const void *p) { return static_cast<const uint8_t *>(p); }

} // namespace

// ---------------------------------------------------------------------------
// TDataValidator

TDataValidator::TDataValidator(TDVAlertEvent OnAlert, TDVDataEvent OnPopulate,
                               TDVDataEvent OnCollect)
    : FOnAlert(std::move(OnAlert)), FOnPopulate(std::move(OnPopulate)),
      FOnCollect(std::move(OnCollect))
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

bool TDataValidator::GetReady() const { return FReady; }

void TDataValidator::SetReady(bool Value) { FReady = Value; }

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
            AddAlert(FAlerts, altCancel, "Document Type Declaration!",
                     "The document carries a document type declaration (DOCTYPE) and is "
                     "refused.");
            return DoAlerts();
        }
    }
    if (!XML.child(Root.c_str())) {
        if (XML.child(BACKUP_ROOT_OLD))
            XMLCompatibilityMode = 1;
        else
            AddAlert(FAlerts, altCancel, Format("Node <%s> not Found!", Root.c_str()),
                     kUnableToParse);
    }
    return DoAlerts();
}

bool TDataValidator::SaveToCommands(const TDataValidator *, TDVCommandList *Container)
{
    FAlerts.clear();
    if (!Container)
        AddAlert(FAlerts, altCancel, "COMMANDS", "COMMANDS Container not specified!");
    return DoAlerts();
}

bool TDataValidator::DoAlerts()
{
    if (FAlerts.empty())
        return true;
    return PresentAlerts(FAlerts, FPresenter ? FPresenter : GetAlertPresenter());
}

void TDataValidator::QueueCommand(TDVCommandList *Q, int32_t UID, const void *Data,
                                  int32_t DataSize)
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

// ---------------------------------------------------------------------------
// Document key, fingerprint, identities

TDocumentKey GetDocumentKey() { return g_documentKey; }

void SetDocumentKey(const TDocumentKey &Key) { g_documentKey = Key; }

TDocumentKey MD5Words(const std::string &bytes)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Md5);
    TDocumentKey key{};
    for (int k = 0; k < 4; ++k) {
        uint32_t w = 0;
        for (int b = 3; b >= 0; --b)
            w = (w << 8) | static_cast<uint8_t>(digest.at(4 * k + b));
        key[static_cast<size_t>(k)] = w;
    }
    return key;
}

std::string KeyToHex(const TDocumentKey &Key)
{
    return Format("%.8X%.8X%.8X%.8X", Key[0], Key[1], Key[2], Key[3]);
}

TDocumentKey FingerHashWords(const std::string &value) { return MD5Words(value + kHashSuffix); }

std::string LocaleShortMonthName(int month, const QLocale &locale)
{
    static const char *const english[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12)
        return std::string();
    const QString name = locale.monthName(month, QLocale::ShortFormat);
    if (name.isEmpty())
        return english[month - 1];
    return name.toStdString();
}

std::string FingerCreated(const QDateTime &when, const QLocale &locale)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return Format("%s-%02d-%04d, %02d:%02d:%02d", LocaleShortMonthName(d.month(), locale).c_str(),
                  d.day(), d.year(), t.hour(), t.minute(), t.second());
}

std::string MakeParamUID(uint32_t ID, uint32_t SubID, uint32_t Vmj, uint32_t Vmn, uint32_t Flags,
                         uint32_t hVer, uint32_t Kind, const TDocumentKey &Key)
{
    return Format("%.8X%.8X%.8X%.8X%.8X%.8X", ID ^ (Key[0] >> 1), SubID ^ (Key[0] >> 2),
                  (Vmj * 1000u + Vmn) ^ (Key[1] >> 2), Flags ^ (Key[1] << 1),
                  hVer ^ (Key[2] << 1), Kind ^ (Key[3] << 2));
}

void ScrambleBytes(uint8_t *data, size_t size, uint32_t K2)
{
    if (!data)
        return;
    for (size_t i = 0; i < size; ++i)
        data[i] ^= static_cast<uint8_t>((K2 >> (i % 4)) & 0xFFu);
}

// ---------------------------------------------------------------------------
// TCommonDataValidator

TCommonDataValidator::TCommonDataValidator(TDVAlertEvent OnAlert, TDVDataEvent OnPopulate,
                                           TDVDataEvent OnCollect)
    : TDataValidator(std::move(OnAlert), std::move(OnPopulate), std::move(OnCollect))
{
    FType = DV_TYPE_COMMON;
    FName = "Common";
}

TCommonDataValidator::~TCommonDataValidator() = default;

int TCommonDataValidator::GetVerMajor() const { return 1; }
int TCommonDataValidator::GetVerMinor() const { return 0; }
uint8_t TCommonDataValidator::GetHVersion() const { return 1; }
std::string TCommonDataValidator::GetHVersionS() const { return "LED"; }

PXMLProp TCommonDataValidator::GetProp(int index) const
{
    if (index < 0 || index >= GetPropCount())
        return nullptr;
    return FXMLProps[static_cast<size_t>(index)].get();
}

int TCommonDataValidator::GetPropCount() const { return static_cast<int>(FXMLProps.size()); }

void TCommonDataValidator::Clear()
{
    FXMLProps.clear();
    TDataValidator::Clear();
}

std::string TCommonDataValidator::FingerValue(const QDateTime &when) const
{
    const QDate d = when.date();
    const QTime t = when.time();
    const std::string stamp = Format("%04d%02d%02d%02d%02d%02d", d.year(), d.month(), d.day(),
                                     t.hour(), t.minute(), t.second());
    return Format("%.8X%.8X%.2X%s%.2X%s", static_cast<uint32_t>(GetVerMajor()),
                  static_cast<uint32_t>(GetVerMinor()), 1u, stamp.c_str(),
                  static_cast<unsigned>(GetHVersion()), GetHVersionS().c_str());
}

pugi::xml_node TCommonDataValidator::FindTopElement(const pugi::xml_document &XML,
                                                    const std::string &Root)
{
    pugi::xml_node top = XML.child(Root.c_str());
    if (!top)
        top = XML.child(BACKUP_ROOT_OLD);
    return top;
}

void TCommonDataValidator::SaveToXML(pugi::xml_document &XML, const std::string &Root)
{
    TDataValidator::SaveToXML(XML, Root);
    pugi::xml_node top = XML.child(Root.c_str());
    pugi::xml_node finger = top.child("Finger");
    if (!finger) {
        const QDateTime now = FNow ? FNow() : QDateTime::currentDateTime();
        const std::string value = FingerValue(now);
        const TDocumentKey key = FingerHashWords(value);
        SetDocumentKey(key);
        finger = top.append_child("Finger");
        finger.append_attribute("value").set_value(value.c_str());
        finger.append_attribute("hash").set_value(KeyToHex(key).c_str());
        finger.append_attribute("created").set_value(FingerCreated(now).c_str());
        return;
    }
    std::string value;
    if (XMLReadAttr(finger, "value", value) == XML_OK)
        SetDocumentKey(FingerHashWords(value));
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               uint32_t KIND, const std::string &Name,
                                               const void *AData, uint32_t ADataSize,
                                               uint32_t Flags)
{
    if (!Root)
        return pugi::xml_node();
    if (!AData)
        ADataSize = 0; // nothing to write from
    const TDocumentKey key = GetDocumentKey();
    const std::string uid =
        MakeParamUID(ID, SUBID, static_cast<uint32_t>(GetVerMajor()),
                     static_cast<uint32_t>(GetVerMinor()), Flags, GetHVersion(), KIND, key);
    pugi::xml_node param;
    if (HasAllBits(Flags, XFLAG_REUSE)) {
        for (pugi::xml_node p : XMLListChildren(Root, "Param")) {
            pugi::xml_attribute a = p.attribute("uid");
            if (a && uid == a.value()) {
                param = p;
                break;
            }
        }
    }
    if (!param) {
        param = Root.append_child("Param");
        param.append_attribute("uid").set_value(uid.c_str());
    }
    SetAttr(param, "id", std::to_string(ID));
    SetAttr(param, "kind", std::to_string(KIND));
    SetAttr(param, "name", Name);
    if (HasAllBits(Flags, XFLAG_READONLY))
        SetAttr(param, "readonly", "1");
    pugi::xml_node data = param.child("data");
    if (!data)
        data = param.append_child("data");
    SetAttr(data, "ds", std::to_string(ADataSize));

    std::vector<uint8_t> bytes(Bytes(AData), Bytes(AData) + ADataSize);
    if (HasAllBits(Flags, XFLAG_SCRAMBLE))
        ScrambleBytes(bytes.data(), bytes.size(), key[2]);
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        hex.push_back(kHexDigits[b >> 4]);
        hex.push_back(kHexDigits[b & 0x0F]);
    }
    data.text().set(hex.c_str());
    return param;
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, uint8_t Value,
                                               uint32_t Flags)
{
    return AddXMLPar(Root, ID, SUBID, XKIND_BYTE, Name, &Value, 1, Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, bool Value,
                                               uint32_t Flags)
{
    const uint8_t b = Value ? 1 : 0;
    return AddXMLPar(Root, ID, SUBID, XKIND_BYTE, Name, &b, 1, Flags);
}

namespace {
template <typename T> std::array<uint8_t, sizeof(T)> LittleEndian(T v)
{
    std::array<uint8_t, sizeof(T)> out{};
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFFu);
    return out;
}
} // namespace

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, uint16_t Value,
                                               uint32_t Flags)
{
    const auto b = LittleEndian(Value);
    return AddXMLPar(Root, ID, SUBID, XKIND_WORD, Name, b.data(), 2, Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, int32_t Value,
                                               uint32_t Flags)
{
    const auto b = LittleEndian(Value);
    return AddXMLPar(Root, ID, SUBID, XKIND_INT32, Name, b.data(), 4, Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, uint32_t Value,
                                               uint32_t Flags)
{
    const auto b = LittleEndian(Value);
    return AddXMLPar(Root, ID, SUBID, XKIND_UINT32, Name, b.data(), 4, Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, const std::string &Value,
                                               uint32_t Flags)
{
    return AddXMLPar(Root, ID, SUBID, XKIND_STRING, Name, Value.data(),
                     static_cast<uint32_t>(Value.size()), Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name,
                                               const std::vector<uint8_t> &Value, uint32_t Flags)
{
    return AddXMLPar(Root, ID, SUBID, XKIND_BYTES, Name, Value.data(),
                     static_cast<uint32_t>(Value.size()), Flags);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Kind,
                                          uint32_t Flags, const void *AData, uint32_t ADataSize)
{
    auto p = std::make_unique<TXMLProp>();
    p->ID = ID;
    p->SubID = SubID;
    p->Kind = Kind;
    p->Flags = Flags;
    p->Vmj = static_cast<uint32_t>(GetVerMajor());
    p->Vmn = static_cast<uint32_t>(GetVerMinor());
    p->hVer = GetHVersion();
    if (AData && ADataSize > 0)
        p->Data.assign(Bytes(AData), Bytes(AData) + ADataSize);
    FXMLProps.push_back(std::move(p));
    return FXMLProps.back().get();
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags,
                                          uint8_t Value)
{
    return AddXmlProp(ID, SubID, XKIND_BYTE, Flags, &Value, 1);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, bool Value)
{
    const uint8_t b = Value ? 1 : 0;
    return AddXmlProp(ID, SubID, XKIND_BYTE, Flags, &b, 1);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags,
                                          uint16_t Value)
{
    const auto b = LittleEndian(Value);
    return AddXmlProp(ID, SubID, XKIND_WORD, Flags, b.data(), 2);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags,
                                          int32_t Value)
{
    const auto b = LittleEndian(Value);
    return AddXmlProp(ID, SubID, XKIND_INT32, Flags, b.data(), 4);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags,
                                          uint32_t Value)
{
    const auto b = LittleEndian(Value);
    return AddXmlProp(ID, SubID, XKIND_UINT32, Flags, b.data(), 4);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags,
                                          const std::string &Value)
{
    return AddXmlProp(ID, SubID, XKIND_STRING, Flags, Value.data(),
                      static_cast<uint32_t>(Value.size()));
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags,
                                          const std::vector<uint8_t> &Value)
{
    return AddXmlProp(ID, SubID, XKIND_BYTES, Flags, Value.data(),
                      static_cast<uint32_t>(Value.size()));
}

TXMLPropList TCommonDataValidator::FindXMLProp(uint32_t ID, bool Alert)
{
    TXMLPropList out;
    for (const auto &p : FXMLProps)
        if (p->ID == ID)
            out.push_back(p.get());
    if (Alert && out.empty())
        AddAlert(FAlerts, altCancel, "Param not loaded", Format("Param %u not found", ID));
    return out;
}

TXMLPropList TCommonDataValidator::FindXMLProp(uint32_t ID, uint32_t SUBID, bool Alert)
{
    TXMLPropList out;
    for (const auto &p : FXMLProps)
        if (p->ID == ID && p->SubID == SUBID)
            out.push_back(p.get());
    if (Alert && out.empty())
        AddAlert(FAlerts, altCancel, "Param not loaded",
                 Format("Param %u.%u not found", ID, SUBID));
    return out;
}

TAlert TCommonDataValidator::LoadXMLProp(uint32_t ID)
{
    TAlert result;
    const TXMLPropList found = FindXMLProp(ID, false);
    for (PXMLProp p : found)
        SetValue(static_cast<int>(ID), p->Data.data(), p->DataSize());
    if (found.empty()) {
        result.AlertType = altCancel;
        result.Name = "Param not loaded";
        result.Description = Format("Param %u not found", ID);
        AddAlert(FAlerts, result);
    }
    return result;
}

TAlert TCommonDataValidator::LoadXMLProp(uint32_t ID, uint32_t SUBID)
{
    TAlert result;
    const TXMLPropList found = FindXMLProp(ID, SUBID, false);
    for (PXMLProp p : found)
        SetValue(static_cast<int>(ID), p->Data.data(), p->DataSize());
    if (found.empty()) {
        result.AlertType = altCancel;
        result.Name = "Param not loaded";
        result.Description = Format("Param %u.%u not found", ID, SUBID);
        AddAlert(FAlerts, result);
    }
    return result;
}

bool TCommonDataValidator::LoadFromXML(const pugi::xml_document &XML, const std::string &Root)
{
    FContentChecked = false;
    if (!TDataValidator::LoadFromXML(XML, Root))
        return false;
    if (XMLCompatibilityMode == 1)
        return DoAlerts(); // the older layout holds nothing this layer reads

    // Every issue below ends the load at once.
    auto fail = [this](const std::string &name, const std::string &descr) {
        AddAlert(FAlerts, altCancel, name, descr);
        return DoAlerts();
    };

    const pugi::xml_node top = XML.child(Root.c_str());
    const pugi::xml_node finger = XMLFindNode(top, {"Finger"});
    if (!finger)
        return fail("Finger not Found!", kUnableToParse);
    std::string value, hash;
    if (XMLReadAttr(finger, "value", value) != XML_OK)
        return fail("Finger value not Found!", kUnableToParse);
    if (XMLReadAttr(finger, "hash", hash) != XML_OK)
        return fail("Finger hash not Found!", kUnableToParse);

    const int32_t major = static_cast<int32_t>(HexField(value, 0, 8));
    const int32_t minor = static_cast<int32_t>(HexField(value, 8, 8));
    const int32_t format = static_cast<int32_t>(HexField(value, 16, 2));
    const int32_t hwVersion = static_cast<int32_t>(HexField(value, 32, 2));

    const TDocumentKey key{HexField(hash, 0, 8), HexField(hash, 8, 8), HexField(hash, 16, 8),
                           HexField(hash, 24, 8)};
    SetDocumentKey(key); // kept even when the check below fails
    if (FingerHashWords(value) != key)
        return fail("Invalid Backup Identification!", kUnableToParse);
    if (hwVersion < 1 || hwVersion > 2)
        return fail("Unknown Hardware Version!", kUnableToParse);
    if (format != 1)
        return fail("Incompatible Backup Version!", kUnableToParse);

    // The content digest: damaged data is never loaded; a document written
    // without one loads with a note that damage cannot be detected.
    const pugi::xml_node digest = top.child("Digest");
    FContentChecked = bool(digest);
    if (digest) {
        std::string alg, expected;
        XMLReadAttr(digest, "alg", alg);
        XMLReadAttr(digest, "value", expected);
        if (alg != kDigestAlgorithm || expected != ContentDigest(top))
            return fail("Backup content damaged!", "The data of the backup does not match its digest.");
    }

    for (const pugi::xml_node param : XMLListChildren(top, "Param")) {
        std::string uid;
        if (XMLReadAttr(param, "uid", uid) != XML_OK)
            continue;
        FXMLProps.push_back(std::make_unique<TXMLProp>());
        TXMLProp &p = *FXMLProps.back();
        p.ID = HexField(uid, 0, 8) ^ (key[0] >> 1);
        p.SubID = HexField(uid, 8, 8) ^ (key[0] >> 2);
        const uint32_t version = HexField(uid, 16, 8) ^ (key[1] >> 2);
        p.Vmj = version / 1000;
        p.Vmn = version % 1000;
        p.Flags = HexField(uid, 24, 8) ^ (key[1] << 1);
        p.hVer = HexField(uid, 32, 8) ^ (key[2] << 1);
        p.Kind = HexField(uid, 40, 8) ^ (key[3] << 2);

        const std::string where = Format("%u.%u", p.ID, p.SubID);
        if (major < 0 || int64_t(p.Vmj) != int64_t(major))
            return fail("Invalid Parameter " + where + "!", "Parameter Major Version Mismatch");
        if (minor < 0 || int64_t(p.Vmn) != int64_t(minor))
            return fail("Invalid Parameter " + where + "!", "Parameter Minor Version Mismatch");

        const pugi::xml_node data = param.child("data");
        if (!data)
            continue; // an entry without bytes
        int32_t ds = 0;
        const int dsRead = XMLReadAttrInt(data, "ds", ds);
        // A size that is there but is no whole 32-bit number cannot describe
        // the data: refuse it rather than load an empty value in its place.
        if (dsRead == XML_NOT_CONVERTIBLE)
            return fail("Invalid Data in Parameter " + where + "!", "Parameter Data size Mismatch");
        if (dsRead != XML_OK)
            ds = 0;
        const std::string text = data.text().get();
        // The size is checked against what the text can fill before any
        // buffer is made, so a false "ds" never allocates.
        const size_t pairs = text.size() / 2;
        if (ds < 0 || static_cast<size_t>(ds) != pairs)
            return fail("Invalid Data in Parameter " + where + "!", "Parameter Data size Mismatch");
        p.Data.resize(pairs);
        for (size_t i = 0; i < pairs; ++i) {
            const int hi = HexDigit(text[2 * i]);
            const int lo = HexDigit(text[2 * i + 1]);
            p.Data[i] = (hi < 0 || lo < 0) ? 0 : static_cast<uint8_t>((hi << 4) | lo);
        }
        if (HasAllBits(p.Flags, XFLAG_SCRAMBLE))
            ScrambleBytes(p.Data.data(), p.Data.size(), key[2]);
    }
    return DoAlerts();
}

// ---------------------------------------------------------------------------
// THWDataValidator

size_t TextLength(const uint8_t *rec)
{
    return std::min<size_t>(rec[LED_REC_TEXTLEN], LED_MAX_TEXT_LEN);
}

size_t GraphLength(const uint8_t *rec)
{
    const size_t m = size_t(rec[LED_REC_GRAPHLEN]) | (size_t(rec[LED_REC_GRAPHLEN + 1]) << 8);
    return std::min<size_t>(m, LED_MAX_GRAPH_LEN);
}

THWDataValidator::THWDataValidator(TDVAlertEvent OnAlert, TDVDataEvent OnPopulate,
                                   TDVDataEvent OnCollect)
    : TCommonDataValidator(std::move(OnAlert), std::move(OnPopulate), std::move(OnCollect))
{
    FType = DV_TYPE_HARDWARE;
    FName = "Hardware";
    ClearRecords();
}

THWDataValidator::~THWDataValidator() = default;

void THWDataValidator::ClearRecords()
{
    // Empty records still carry their own item number: a restore writes every
    // slot, and a slot the backup did not fill must go to its own item, not
    // to item 1 (byte 0 is never compared, so this changes no comparison).
    for (size_t i = 0; i < Texts.size(); ++i) {
        Texts[i].fill(0);
        Texts[i][LED_REC_INDEX] = static_cast<uint8_t>(i);
    }
    for (size_t i = 0; i < Graphs.size(); ++i) {
        Graphs[i].fill(0);
        Graphs[i][LED_REC_INDEX] = static_cast<uint8_t>(i);
    }
}

void THWDataValidator::Clear()
{
    ClearRecords();
    TCommonDataValidator::Clear();
}

void THWDataValidator::SetValue(int ADataID, const void *AData, uint32_t ADataSize)
{
    const uint8_t *d = Bytes(AData);
    const size_t n = d ? ADataSize : 0;
    // Copies at most `size` of the given bytes; missing bytes read as zero.
    auto padded = [d, n](uint8_t *dst, size_t size) {
        std::memset(dst, 0, size);
        if (n > 0)
            std::memcpy(dst, d, std::min(n, size));
    };
    if (n > 0) {
        switch (ADataID) {
        case DV_DISPLAY_MODE:
            DisplayMode = d[0];
            break;
        case DV_DEFAULT_SPEED:
            DefaultSpeed = d[0];
            break;
        case DV_DEFAULT_BRIGHTNESS:
            DefaultBrightness = d[0];
            break;
        case DV_LIST_MASK: {
            uint8_t b[2];
            padded(b, 2);
            ListMask = static_cast<uint16_t>(b[0] | (b[1] << 8));
            break;
        }
        case DV_CLOCK: {
            uint8_t b[LED_CLOCK_SIZE];
            padded(b, sizeof b);
            Clock.Sec = BcdToByte(b[0]);
            Clock.Min = BcdToByte(b[1]);
            Clock.Hour = BcdToByte(b[2]);
            Clock.Day = BcdToByte(b[3]);
            Clock.Month = BcdToByte(b[4]);
            Clock.Year = BcdToByte(b[5]);
            break;
        }
        case DV_TEXT:
            if (d[0] < LED_TEXT_COUNT)
                padded(Texts[d[0]].data(), LED_TEXT_RECORD_SIZE);
            break;
        case DV_GRAPH:
            if (d[0] < LED_GRAPH_COUNT)
                padded(Graphs[d[0]].data(), LED_GRAPH_RECORD_SIZE);
            break;
        default:
            break;
        }
    }
    TDataValidator::SetValue(ADataID, AData, ADataSize);
}

std::array<uint8_t, LED_SETTINGS_SIZE> THWDataValidator::SettingsBlock() const
{
    return {DefaultSpeed, DisplayMode, DefaultBrightness, static_cast<uint8_t>(ListMask & 0xFF),
            static_cast<uint8_t>(ListMask >> 8)};
}

namespace {
bool TextsDiffer(const uint8_t *a, const uint8_t *b)
{
    // Byte 0 (the index) and the bytes after the text are not compared.
    if (std::memcmp(a + 1, b + 1, LED_REC_TEXTLEN) != 0) // bytes 1..5
        return true;
    return std::memcmp(a + LED_REC_TEXT, b + LED_REC_TEXT, TextLength(a)) != 0;
}

bool GraphsDiffer(const uint8_t *a, const uint8_t *b)
{
    if (std::memcmp(a + 1, b + 1, LED_REC_BITMAP - 1) != 0) // bytes 1..6
        return true;
    return std::memcmp(a + LED_REC_BITMAP, b + LED_REC_BITMAP, GraphLength(a)) != 0;
}
} // namespace

bool THWDataValidator::isDifferent(const TDataValidator *DV, TDVCommandList *SaveChanges) const
{
    const auto *other = dynamic_cast<const THWDataValidator *>(DV);
    if (!other)
        return false;
    bool result = false;
    if (SaveChanges)
        QueueCommand(SaveChanges, UID_WRITE_START, nullptr, 0);
    if (DisplayMode != other->DisplayMode || DefaultSpeed != other->DefaultSpeed ||
        DefaultBrightness != other->DefaultBrightness || ListMask != other->ListMask) {
        result = true;
        if (SaveChanges) {
            const auto block = other->SettingsBlock();
            QueueCommand(SaveChanges, UID_SETTINGS, block.data(), int32_t(block.size()));
        }
    }
    for (int i = 0; i < LED_TEXT_COUNT; ++i) {
        if (TextsDiffer(Texts[i].data(), other->Texts[i].data())) {
            result = true;
            if (!SaveChanges)
                return true; // the question alone is answered
            QueueCommand(SaveChanges, UID_TEXT, other->Texts[i].data(),
                         int32_t(LED_TEXT_RECORD_SIZE));
        }
    }
    if (result && !SaveChanges)
        return true;
    for (int i = 0; i < LED_GRAPH_COUNT; ++i) {
        if (GraphsDiffer(Graphs[i].data(), other->Graphs[i].data())) {
            result = true;
            if (!SaveChanges)
                return true;
            QueueCommand(SaveChanges, UID_GRAPH, other->Graphs[i].data(),
                         int32_t(LED_GRAPH_RECORD_SIZE));
        }
    }
    if (SaveChanges)
        QueueCommand(SaveChanges, UID_WRITE_END, nullptr, 0);
    return result;
}

bool THWDataValidator::isValid(const TDataValidator *OldDV, bool Alert)
{
    FAlerts.clear();
    return TDataValidator::isValid(OldDV, Alert);
}

bool THWDataValidator::SaveToCommands(const TDataValidator *SourceDV, TDVCommandList *Container)
{
    if (!TDataValidator::SaveToCommands(SourceDV, Container))
        return false;
    const auto *src = dynamic_cast<const THWDataValidator *>(SourceDV);
    if (!src)
        return true;
    QueueCommand(Container, UID_WRITE_START, nullptr, 0);
    const auto block = src->SettingsBlock();
    QueueCommand(Container, UID_SETTINGS, block.data(), int32_t(block.size()));
    for (const auto &t : src->Texts)
        QueueCommand(Container, UID_TEXT, t.data(), int32_t(t.size()));
    for (const auto &g : src->Graphs)
        QueueCommand(Container, UID_GRAPH, g.data(), int32_t(g.size()));
    QueueCommand(Container, UID_WRITE_END, nullptr, 0);
    return true;
}

void THWDataValidator::SaveToXML(pugi::xml_document &XML, const std::string &Root)
{
    TCommonDataValidator::SaveToXML(XML, Root);
    pugi::xml_node top = XML.child(Root.c_str());
    const uint8_t clock[LED_CLOCK_SIZE] = {Clock.Sec, Clock.Min, Clock.Hour, Clock.Day, Clock.Month, Clock.Year};
    const auto list = [this] {
        return std::array<uint8_t, 2>{static_cast<uint8_t>(ListMask & 0xFF),
                                      static_cast<uint8_t>(ListMask >> 8)};
    }();
    SetAttr(AddXMLPar(top, 1, 0, XKIND_BYTE, "Mode", &DisplayMode, 1, XFLAG_REUSE), "view", "");
    SetAttr(AddXMLPar(top, 2, 0, XKIND_BYTE, "DefSpeed", &DefaultSpeed, 1, XFLAG_REUSE), "view",
            "");
    SetAttr(AddXMLPar(top, 3, 0, XKIND_BYTE, "DefBrightness", &DefaultBrightness, 1, XFLAG_REUSE),
            "view", "");
    SetAttr(AddXMLPar(top, 4, 0, XKIND_WORD, "List", list.data(), 2, XFLAG_REUSE), "view", "");
    SetAttr(AddXMLPar(top, 5, 0, XKIND_RAW, "Clock", clock, LED_CLOCK_SIZE,
                      XFLAG_READONLY | XFLAG_REUSE),
            "view", "");
    for (uint32_t i = 0; i < LED_TEXT_COUNT; ++i)
        AddXMLPar(top, DV_TEXT, i, XKIND_RAW, "Text " + std::to_string(i + 1), Texts[i].data(),
                  LED_TEXT_RECORD_SIZE, XFLAG_REUSE | XFLAG_SCRAMBLE);
    for (uint32_t i = 0; i < LED_GRAPH_COUNT; ++i)
        AddXMLPar(top, DV_GRAPH, i, XKIND_RAW, "Graph " + std::to_string(i + 1), Graphs[i].data(),
                  LED_GRAPH_RECORD_SIZE, XFLAG_REUSE | XFLAG_SCRAMBLE);
    // Last: the digest over the parameters as they now stand.
    WriteContentDigest(top);
}

bool THWDataValidator::LoadFromXML(const pugi::xml_document &XML, const std::string &Root)
{
    if (!TCommonDataValidator::LoadFromXML(XML, Root))
        return false;
    if (XMLCompatibilityMode > 0)
        AddAlert(FAlerts, altConfirm, "Previous Version!", kPreviousVersionText);
    for (uint32_t id = DV_DISPLAY_MODE; id <= DV_LIST_MASK; ++id)
        LoadXMLProp(id, 0);
    for (uint32_t id : {uint32_t(DV_TEXT), uint32_t(DV_GRAPH)})
        for (PXMLProp p : FindXMLProp(id, true))
            SetValue(static_cast<int>(id), p->Data.data(), p->DataSize());
    if (XMLCompatibilityMode == 0 && !ContentChecked())
        AddAlert(FAlerts, altInfo, "No content check",
                 "This backup was written without a content digest; damaged data cannot be "
                 "detected.");
    return DoAlerts();
}

// ---------------------------------------------------------------------------
// Backup files

bool HasDoctype(const char *data, size_t size)
{
    if (!data)
        return false;
    // The prolog is scanned with NUL bytes left out, so that UTF-16 and UTF-32
    // texts (whose markup characters carry zero bytes) are scanned as well.
    std::string s;
    s.reserve(std::min<size_t>(size, 4096));
    for (size_t i = 0; i < size; ++i)
        if (data[i] != '\0')
            s.push_back(data[i]);
    size_t p = 0;
    auto skipBom = [&] {
        while (p < s.size() && (static_cast<unsigned char>(s[p]) == 0xEF ||
                                static_cast<unsigned char>(s[p]) == 0xBB ||
                                static_cast<unsigned char>(s[p]) == 0xBF ||
                                static_cast<unsigned char>(s[p]) == 0xFE ||
                                static_cast<unsigned char>(s[p]) == 0xFF))
            ++p;
    };
    skipBom();
    auto startsWith = [&](const char *t, bool icase) {
        const size_t n = std::strlen(t);
        if (s.size() - p < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            char a = s[p + i], b = t[i];
            if (icase) {
                a = static_cast<char>(std::toupper(static_cast<unsigned char>(a)));
                b = static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
            }
            if (a != b)
                return false;
        }
        return true;
    };
    while (p < s.size()) {
        const char c = s[p];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++p;
            continue;
        }
        if (startsWith("<!DOCTYPE", true))
            return true;
        if (startsWith("<?", false)) {
            const size_t e = s.find("?>", p + 2);
            if (e == std::string::npos)
                return false;
            p = e + 2;
            continue;
        }
        if (startsWith("<!--", false)) {
            const size_t e = s.find("-->", p + 4);
            if (e == std::string::npos)
                return false;
            p = e + 3;
            continue;
        }
        return false; // the first element (or text the parser will refuse)
    }
    return false;
}

namespace {
bool FailLoad(TDataValidator &model, const std::string &name, const std::string &descr,
              std::string *error)
{
    AddAlert(model.Alerts(), altCancel, name, descr);
    if (error)
        *error = name + " " + descr;
    model.DoAlerts();
    return false;
}

// Backups are a few tens of kilobytes; anything far larger is not one.
constexpr qint64 kMaxBackupFileSize = 16 * 1024 * 1024;
} // namespace

bool LoadBackupText(const std::string &text, TDataValidator &model, const std::string &Root,
                    std::string *error)
{
    model.Alerts().clear();
    if (error)
        error->clear();
    const auto refuseDoctype = [&] {
        return FailLoad(model, "Document Type Declaration!",
                        "The document carries a document type declaration (DOCTYPE) and is "
                        "refused.",
                        error);
    };
    if (HasDoctype(text.data(), text.size()))
        return refuseDoctype();
    pugi::xml_document doc;
    // Only the predefined entities and character references are expanded.
    // Document type nodes are kept so that a declaration the prolog scan did
    // not see (one after stray text, or after the top element) is refused too.
    const pugi::xml_parse_result r = doc.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!r)
        return FailLoad(model, "Malformed XML!",
                        Format("%s at offset %lld", r.description(),
                               static_cast<long long>(r.offset)),
                        error);
    for (const pugi::xml_node n : doc.children())
        if (n.type() == pugi::node_doctype)
            return refuseDoctype();
    const bool ok = model.LoadFromXML(doc, Root);
    if (!ok && error)
        *error = model.Alerts().empty() ? std::string("Backup refused")
                                        : model.Alerts().front().Name + " " +
                                              model.Alerts().front().Description;
    return ok;
}

bool LoadBackupFile(const QString &path, TDataValidator &model, const std::string &Root,
                    std::string *error)
{
    model.Alerts().clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return FailLoad(model, "Unable to read Backup!",
                        path.toStdString() + ": " + f.errorString().toStdString(), error);
    if (f.size() > kMaxBackupFileSize)
        return FailLoad(model, "Unable to read Backup!",
                        path.toStdString() + ": the file is too large for a backup", error);
    const QByteArray bytes = f.read(kMaxBackupFileSize + 1);
    if (f.error() != QFileDevice::NoError)
        return FailLoad(model, "Unable to read Backup!",
                        path.toStdString() + ": " + f.errorString().toStdString(), error);
    if (bytes.size() > kMaxBackupFileSize)
        return FailLoad(model, "Unable to read Backup!",
                        path.toStdString() + ": the file is too large for a backup", error);
    return LoadBackupText(std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
                          model, Root, error);
}

QString BackupFileName(const QDateTime &when, const QLocale &locale)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const QString stamp = QString::asprintf("%02d_", d.day()) +
                          QString::fromStdString(LocaleShortMonthName(d.month(), locale)) +
                          QString::asprintf("_%04d_%02d_%02d", d.year(), t.hour(), t.minute());
    const QString name = QStringLiteral("Backup_LED_") + stamp + QStringLiteral(".xml");
    return QString::fromStdU16String(RemoveInvalidFileNameChars(StripControlChars(name.toStdU16String())));
}

std::string ContentDigest(const pugi::xml_node &top)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const char *text) {
        hash.addData(QByteArrayView(text, static_cast<qsizetype>(std::strlen(text))));
        hash.addData(QByteArrayView("\n", 1));
    };
    for (pugi::xml_node param = top.child("Param"); param; param = param.next_sibling("Param")) {
        const pugi::xml_node data = param.child("data");
        add(param.attribute("uid").value());
        add(data.attribute("ds").value());
        add(data.text().get());
    }
    return hash.result().toHex().toUpper().toStdString();
}

void WriteContentDigest(pugi::xml_node top)
{
    while (pugi::xml_node old = top.child("Digest"))
        top.remove_child(old);
    pugi::xml_node digest = top.append_child("Digest");
    digest.append_attribute("alg").set_value(kDigestAlgorithm);
    digest.append_attribute("value").set_value(ContentDigest(top).c_str());
}

std::string BackupDocumentText(TDataValidator &model, const std::string &Root)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    model.SaveToXML(doc, Root);
    std::ostringstream os;
    doc.save(os, "  ", pugi::format_indent, pugi::encoding_utf8);
    return os.str();
}

bool SaveBackupFile(const QString &path, TDataValidator &model, const std::string &Root,
                    std::string *error)
{
    if (error)
        error->clear();
    const std::string text = BackupDocumentText(model, Root);
    // QSaveFile writes beside the target and renames only after a complete
    // write, so a failure never leaves a partial backup behind.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = path.toStdString() + ": " + f.errorString().toStdString();
        return false;
    }
    const qint64 n = f.write(text.data(), static_cast<qint64>(text.size()));
    if (n != static_cast<qint64>(text.size())) {
        if (error)
            *error = path.toStdString() + ": " + f.errorString().toStdString();
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        if (error)
            *error = path.toStdString() + ": " + f.errorString().toStdString();
        return false;
    }
    return true;
}

std::string ItemName(const TItemRef &item)
{
    switch (item.Kind) {
    case TItemRef::Settings: return "Settings";
    case TItemRef::Text: return "Text " + std::to_string(item.Slot + 1);
    case TItemRef::Graphic: return "Graphic " + std::to_string(item.Slot + 1);
    }
    return std::string();
}

std::string ItemNames(const std::vector<TItemRef> &items)
{
    std::string out;
    for (const TItemRef &i : items)
        out += (out.empty() ? "" : ", ") + ItemName(i);
    return out;
}

void THWDataValidator::SetText(int slot, const QString &text)
{
    if (slot < 0 || slot >= LED_TEXT_COUNT)
        return;
    std::vector<uint8_t> bytes = QStringToCp1252(text);
    if (bytes.size() > LED_MAX_TEXT_LEN)
        bytes.resize(LED_MAX_TEXT_LEN);
    TTextRecord &rec = Texts[static_cast<size_t>(slot)];
    rec[LED_REC_INDEX] = static_cast<uint8_t>(slot);
    rec[LED_REC_TEXTLEN] = static_cast<uint8_t>(bytes.size());
    std::fill(rec.begin() + LED_REC_TEXT, rec.end(), 0);
    std::copy(bytes.begin(), bytes.end(), rec.begin() + LED_REC_TEXT);
}

QString THWDataValidator::Text(int slot) const
{
    if (slot < 0 || slot >= LED_TEXT_COUNT)
        return QString();
    const TTextRecord &rec = Texts[static_cast<size_t>(slot)];
    return Cp1252ToQString(rec.data() + LED_REC_TEXT, TextLength(rec));
}

void THWDataValidator::SetGraphicData(int slot, const uint8_t *data, size_t length)
{
    if (slot < 0 || slot >= LED_GRAPH_COUNT)
        return;
    const size_t n = data ? std::min(length, LED_MAX_GRAPH_LEN) : 0;
    TGraphRecord &rec = Graphs[static_cast<size_t>(slot)];
    rec[LED_REC_INDEX] = static_cast<uint8_t>(slot);
    SetGraphDataLength(rec.data(), static_cast<uint16_t>(n));
    std::fill(rec.begin() + LED_REC_BITMAP, rec.end(), 0);
    if (n > 0)
        std::memcpy(rec.data() + LED_REC_BITMAP, data, n);
}

void THWDataValidator::SetGraphicPicture(int slot, const QImage &picture)
{
    if (slot < 0 || slot >= LED_GRAPH_COUNT)
        return;
    TGraphRecord &rec = Graphs[static_cast<size_t>(slot)];
    uint8_t data[GraphicDataSize];
    const int length = GraphicDataFor(picture, rec.data() + LED_REC_BITMAP,
                                      static_cast<int>(GraphLength(rec)), data);
    rec[LED_REC_INDEX] = static_cast<uint8_t>(slot);
    SetGraphDataLength(rec.data(), static_cast<uint16_t>(length));
    std::memcpy(rec.data() + LED_REC_BITMAP, data, GraphicDataSize);
}

QImage THWDataValidator::GraphicPicture(int slot) const
{
    if (slot < 0 || slot >= LED_GRAPH_COUNT)
        return QImage();
    const TGraphRecord &rec = Graphs[static_cast<size_t>(slot)];
    return DecodeGraphic(rec.data() + LED_REC_BITMAP, GraphicDataSize, static_cast<int>(GraphLength(rec)));
}

void THWDataValidator::SetItemSettings(const TItemRef &item, uint8_t speed, uint8_t brightness,
                                       uint8_t effect, uint8_t showTime)
{
    uint8_t *rec = nullptr;
    if (item.Kind == TItemRef::Text && item.Slot >= 0 && item.Slot < LED_TEXT_COUNT)
        rec = Texts[static_cast<size_t>(item.Slot)].data();
    else if (item.Kind == TItemRef::Graphic && item.Slot >= 0 && item.Slot < LED_GRAPH_COUNT)
        rec = Graphs[static_cast<size_t>(item.Slot)].data();
    if (!rec)
        return;
    rec[LED_REC_INDEX] = static_cast<uint8_t>(item.Slot);
    rec[LED_REC_SPEED] = speed;
    rec[LED_REC_BRIGHTNESS] = brightness;
    rec[LED_REC_EFFECT] = effect;
    rec[LED_REC_SHOWTIME] = showTime;
}

namespace {
int ListBit(const TItemRef &item)
{
    if (item.Kind == TItemRef::Text && item.Slot >= 0 && item.Slot < LED_TEXT_COUNT)
        return item.Slot;
    if (item.Kind == TItemRef::Graphic && item.Slot >= 0 && item.Slot < LED_GRAPH_COUNT)
        return LED_TEXT_COUNT + item.Slot;
    return -1;
}
} // namespace

bool THWDataValidator::InList(const TItemRef &item) const
{
    const int bit = ListBit(item);
    return bit >= 0 && (ListMask & (1u << bit)) != 0;
}

void THWDataValidator::SetInList(const TItemRef &item, bool on)
{
    const int bit = ListBit(item);
    if (bit < 0)
        return;
    ListMask = static_cast<uint16_t>(on ? (ListMask | (1u << bit)) : (ListMask & ~(1u << bit)));
}

std::vector<TItemRef> THWDataValidator::DifferingItems(const THWDataValidator &other) const
{
    std::vector<TItemRef> out;
    if (DisplayMode != other.DisplayMode || DefaultSpeed != other.DefaultSpeed ||
        DefaultBrightness != other.DefaultBrightness || ListMask != other.ListMask)
        out.push_back({TItemRef::Settings, 0});
    for (int i = 0; i < LED_TEXT_COUNT; ++i)
        if (TextsDiffer(Texts[static_cast<size_t>(i)].data(), other.Texts[static_cast<size_t>(i)].data()))
            out.push_back({TItemRef::Text, i});
    for (int i = 0; i < LED_GRAPH_COUNT; ++i)
        if (GraphsDiffer(Graphs[static_cast<size_t>(i)].data(), other.Graphs[static_cast<size_t>(i)].data()))
            out.push_back({TItemRef::Graphic, i});
    return out;
}

void THWDataValidator::AssignValues(const THWDataValidator &from)
{
    DisplayMode = from.DisplayMode;
    DefaultSpeed = from.DefaultSpeed;
    DefaultBrightness = from.DefaultBrightness;
    ListMask = from.ListMask;
    Clock = from.Clock;
    Texts = from.Texts;
    Graphs = from.Graphs;
}

} // namespace lumeno
