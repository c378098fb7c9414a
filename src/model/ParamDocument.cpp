// The parameter document: fingerprint, document key, parameter identities
// and data, the content digest.
#include "DataValidator.h"
#include "Translations.h"

#include <algorithm>
#include <cstring>

#include "Common_Globals.h"
#include "DocumentHelpers.h"
#include "XML_IO.h"

#include <QCryptographicHash>

namespace lumeno {

using namespace docdetail;

// ---------------------------------------------------------------------------
// Document key, fingerprint, identities

TDocumentKey MD5Words(const std::string &bytes)
{
    // The MD5 digest of the given bytes is taken as 16 bytes.
    const QByteArray digest = QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                       QCryptographicHash::Md5);
    TDocumentKey key{};
    for (int k = 0; k < 4; ++k) {
        uint32_t w = 0;
        // Each group of four digest bytes becomes one word, low byte first: bytes 01 02 03 04 give
        // 0x04030201.
        for (int b = 3; b >= 0; --b)
            w = (w << 8) | static_cast<uint8_t>(digest.at(4 * k + b));
        key[static_cast<size_t>(k)] = w;
    }
    return key;
}

std::string KeyToHex(const TDocumentKey &Key)
{
    // Each word becomes 8 upper-case hex digits, 32 characters in all. LoadFromXML reads them back
    // at offsets 0, 8, 16 and 24.
    return Format("%.8X%.8X%.8X%.8X", Key[0], Key[1], Key[2], Key[3]);
}

TDocumentKey FingerHashWords(const std::string &value)
{
    // The key is the MD5 of the finger value with kHashSuffix appended, so the same value always
    // yields the same key.
    return MD5Words(value + kHashSuffix);
}

std::string LocaleShortMonthName(int month, const QLocale &locale)
{
    static const char *const english[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month outside 1 to 12 gives an empty name.
    if (month < 1 || month > 12)
        return std::string();
    const QString name = locale.monthName(month, QLocale::ShortFormat);
    // When the locale has no short name, the English abbreviation is used.
    if (name.isEmpty())
        return english[month - 1];
    return name.toStdString();
}

std::string FingerCreated(const QDateTime &when, const QLocale &locale)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // The result has the form <short month>-DD-YYYY, hh:mm:ss, with day, hour, minute and second
    // zero-padded to two digits and the year to four.
    return Format("%s-%02d-%04d, %02d:%02d:%02d", LocaleShortMonthName(d.month(), locale).c_str(), d.day(), d.year(),
                  t.hour(), t.minute(), t.second());
}

std::string MakeParamUID(uint32_t ID, uint32_t SubID, uint32_t Vmj, uint32_t Vmn, uint32_t Flags, uint32_t hVer,
                         uint32_t Kind, const TDocumentKey &Key)
{
    // Six fields, each XORed with a shifted key word and written as 8 hex digits, make a
    // 48-character uid. The version is packed as Vmj × 1000 + Vmn, so 1.0 becomes 1000.
    // LoadFromXML undoes each XOR at offsets 0, 8, 16, 24, 32 and 40.
    return Format("%.8X%.8X%.8X%.8X%.8X%.8X", ID ^ (Key[0] >> 1), SubID ^ (Key[0] >> 2),
                  (Vmj * 1000u + Vmn) ^ (Key[1] >> 2), Flags ^ (Key[1] << 1), hVer ^ (Key[2] << 1),
                  Kind ^ (Key[3] << 2));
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

TCommonDataValidator::TCommonDataValidator(TDVAlertEvent OnAlert, TDVDataEvent OnPopulate, TDVDataEvent OnCollect)
    : TDataValidator(std::move(OnAlert), std::move(OnPopulate), std::move(OnCollect))
{
    FType = DV_TYPE_COMMON;
    FName = "Common";
}

TCommonDataValidator::~TCommonDataValidator() = default;

int TCommonDataValidator::GetVerMajor() const
{
    // The version values go into the finger value and into every parameter uid. A load requires
    // each uid's version to equal the finger's.
    return 1;
}
int TCommonDataValidator::GetVerMinor() const
{
    return 0;
}
uint8_t TCommonDataValidator::GetHVersion() const
{
    return 1;
}
std::string TCommonDataValidator::GetHVersionS() const
{
    return "LED";
}

PXMLProp TCommonDataValidator::GetProp(int index) const
{
    // An index out of range gives null.
    if (index < 0 || index >= GetPropCount())
        return nullptr;
    return FXMLProps[static_cast<size_t>(index)].get();
}

int TCommonDataValidator::GetPropCount() const
{
    return static_cast<int>(FXMLProps.size());
}

void TCommonDataValidator::Clear()
{
    // The parameters are owned here, so any pointer handed out by GetProp, AddXmlProp or
    // FindXMLProp is invalid after this.
    FXMLProps.clear();
    TDataValidator::Clear();
}

std::string TCommonDataValidator::FingerValue(const QDateTime &when) const
{
    const QDate d = when.date();
    const QTime t = when.time();
    const std::string stamp =
        Format("%04d%02d%02d%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    // The finger value is 8 hex digits of major, 8 of minor, 2 of format (1), the 14-digit time
    // stamp, 2 of hardware version, then the hardware name. LoadFromXML reads offsets 0, 8, 16 and
    // 32.
    return Format("%.8X%.8X%.2X%s%.2X%s", static_cast<uint32_t>(GetVerMajor()), static_cast<uint32_t>(GetVerMinor()),
                  1u, stamp.c_str(), static_cast<unsigned>(GetHVersion()), GetHVersionS().c_str());
}

pugi::xml_node TCommonDataValidator::FindTopElement(const pugi::xml_document &XML, const std::string &Root)
{
    // The older root name is accepted when the current one is absent.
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
        // FNow, when set, supplies the time; otherwise the clock is used. The key is derived from
        // the value, and the stored hash lets a load verify the value.
        const QDateTime now = FNow ? FNow() : QDateTime::currentDateTime();
        const std::string value = FingerValue(now);
        const TDocumentKey key = FingerHashWords(value);
        FDocumentKey = key;
        finger = top.append_child("Finger");
        finger.append_attribute("value").set_value(value.c_str());
        finger.append_attribute("hash").set_value(KeyToHex(key).c_str());
        finger.append_attribute("created").set_value(FingerCreated(now).c_str());
        return;
    }
    std::string value;
    // For an existing Finger the key is rederived from its value, so re-saving gives the same uids
    // and XFLAG_REUSE finds the old Params. An unreadable value leaves the key as it was.
    if (XMLReadAttr(finger, "value", value) == XML_OK)
        FDocumentKey = FingerHashWords(value);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, uint32_t KIND,
                                               const std::string &Name, const void *AData, uint32_t ADataSize,
                                               uint32_t Flags)
{
    if (!Root)
        return pugi::xml_node();
    // With no data the size is written as 0, and no bytes are read.
    if (!AData)
        ADataSize = 0; // nothing to write from
    // This relies on SaveToXML having set FDocumentKey first; both the uid and the scrambling use
    // it.
    const TDocumentKey key = FDocumentKey;
    const std::string uid = MakeParamUID(ID, SUBID, static_cast<uint32_t>(GetVerMajor()),
                                         static_cast<uint32_t>(GetVerMinor()), Flags, GetHVersion(), KIND, key);
    pugi::xml_node param;
    // A match needs the whole uid: ID, sub ID, version, flags, hardware version and kind. The same
    // ID saved with other flags therefore becomes a new Param.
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
    // On reuse the attributes are overwritten; "readonly" is only ever added, never removed.
    if (HasAllBits(Flags, XFLAG_READONLY))
        SetAttr(param, "readonly", "1");
    pugi::xml_node data = param.child("data");
    if (!data)
        data = param.append_child("data");
    SetAttr(data, "ds", std::to_string(ADataSize));

    // Scrambling works on this copy, so the caller's data stays as it was.
    std::vector<uint8_t> bytes(Bytes(AData), Bytes(AData) + ADataSize);
    if (HasAllBits(Flags, XFLAG_SCRAMBLE))
        ScrambleBytes(bytes.data(), bytes.size(), key[2]);
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // Two hex digits per byte, high nibble first, so the text is twice "ds" long, as
        // LoadFromXML requires.
        hex.push_back(kHexDigits[b >> 4]);
        hex.push_back(kHexDigits[b & 0x0F]);
    }
    data.text().set(hex.c_str());
    return param;
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, uint8_t Value, uint32_t Flags)
{
    return AddXMLPar(Root, ID, SUBID, XKIND_BYTE, Name, &Value, 1, Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, bool Value, uint32_t Flags)
{
    // A bool is stored as the byte 1 or 0 with the byte kind, so a load cannot tell it from a byte
    // value.
    const uint8_t b = Value ? 1 : 0;
    return AddXMLPar(Root, ID, SUBID, XKIND_BYTE, Name, &b, 1, Flags);
}

namespace {
template <typename T>
std::array<uint8_t, sizeof(T)> LittleEndian(T v)
{
    std::array<uint8_t, sizeof(T)> out{};
    // The value goes unsigned before shifting, so negatives split cleanly: −2 as int32 gives FE FF
    // FF FF, and 0x1234 as uint16 gives 34 12.
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFFu);
    return out;
}
} // namespace

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, uint16_t Value, uint32_t Flags)
{
    const auto b = LittleEndian(Value);
    return AddXMLPar(Root, ID, SUBID, XKIND_WORD, Name, b.data(), 2, Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, int32_t Value, uint32_t Flags)
{
    const auto b = LittleEndian(Value);
    return AddXMLPar(Root, ID, SUBID, XKIND_INT32, Name, b.data(), 4, Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, uint32_t Value, uint32_t Flags)
{
    const auto b = LittleEndian(Value);
    return AddXMLPar(Root, ID, SUBID, XKIND_UINT32, Name, b.data(), 4, Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, const std::string &Value, uint32_t Flags)
{
    // Only the characters are stored, with no terminator; "ds" is the string length.
    return AddXMLPar(Root, ID, SUBID, XKIND_STRING, Name, Value.data(), static_cast<uint32_t>(Value.size()), Flags);
}

pugi::xml_node TCommonDataValidator::AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID,
                                               const std::string &Name, const std::vector<uint8_t> &Value,
                                               uint32_t Flags)
{
    return AddXMLPar(Root, ID, SUBID, XKIND_BYTES, Name, Value.data(), static_cast<uint32_t>(Value.size()), Flags);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Kind, uint32_t Flags, const void *AData,
                                          uint32_t ADataSize)
{
    // The property is built in memory only, with this layer's versions, and is not written to the
    // document. The returned pointer stays valid until Clear.
    auto p = std::make_unique<TXMLProp>();
    p->ID = ID;
    p->SubID = SubID;
    p->Kind = Kind;
    p->Flags = Flags;
    p->Vmj = static_cast<uint32_t>(GetVerMajor());
    p->Vmn = static_cast<uint32_t>(GetVerMinor());
    p->hVer = GetHVersion();
    // Null or empty data leaves Data empty.
    if (AData && ADataSize > 0)
        p->Data.assign(Bytes(AData), Bytes(AData) + ADataSize);
    FXMLProps.push_back(std::move(p));
    return FXMLProps.back().get();
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, uint8_t Value)
{
    return AddXmlProp(ID, SubID, XKIND_BYTE, Flags, &Value, 1);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, bool Value)
{
    const uint8_t b = Value ? 1 : 0;
    return AddXmlProp(ID, SubID, XKIND_BYTE, Flags, &b, 1);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, uint16_t Value)
{
    const auto b = LittleEndian(Value);
    return AddXmlProp(ID, SubID, XKIND_WORD, Flags, b.data(), 2);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, int32_t Value)
{
    const auto b = LittleEndian(Value);
    return AddXmlProp(ID, SubID, XKIND_INT32, Flags, b.data(), 4);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, uint32_t Value)
{
    const auto b = LittleEndian(Value);
    return AddXmlProp(ID, SubID, XKIND_UINT32, Flags, b.data(), 4);
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, const std::string &Value)
{
    return AddXmlProp(ID, SubID, XKIND_STRING, Flags, Value.data(), static_cast<uint32_t>(Value.size()));
}

PXMLProp TCommonDataValidator::AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags,
                                          const std::vector<uint8_t> &Value)
{
    return AddXmlProp(ID, SubID, XKIND_BYTES, Flags, Value.data(), static_cast<uint32_t>(Value.size()));
}

TXMLPropList TCommonDataValidator::FindXMLProp(uint32_t ID, bool Alert)
{
    TXMLPropList out;
    // Every sub ID matches, in the order the parameters were loaded.
    for (const auto &p : FXMLProps)
        if (p->ID == ID)
            out.push_back(p.get());
    if (Alert && out.empty())
        AddAlert(FAlerts, altCancel, TrText("Backup", "Param not loaded"),
                 FillText(TrText("Backup", "Param %1 not found"), {std::to_string(ID)}));
    return out;
}

TXMLPropList TCommonDataValidator::FindXMLProp(uint32_t ID, uint32_t SUBID, bool Alert)
{
    TXMLPropList out;
    for (const auto &p : FXMLProps)
        if (p->ID == ID && p->SubID == SUBID)
            out.push_back(p.get());
    if (Alert && out.empty())
        AddAlert(FAlerts, altCancel, TrText("Backup", "Param not loaded"),
                 FillText(TrText("Backup", "Param %1.%2 not found"), {std::to_string(ID), std::to_string(SUBID)}));
    return out;
}

TAlert TCommonDataValidator::LoadXMLProp(uint32_t ID)
{
    TAlert result;
    const TXMLPropList found = FindXMLProp(ID, false);
    // Each match is applied in turn, so a later duplicate overwrites an earlier one.
    for (PXMLProp p : found)
        SetValue(static_cast<int>(ID), p->Data.data(), p->DataSize());
    if (found.empty()) {
        // The returned alert is filled in only when nothing was found.
        result.AlertType = altCancel;
        result.Name = TrText("Backup", "Param not loaded");
        result.Description = FillText(TrText("Backup", "Param %1 not found"), {std::to_string(ID)});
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
        result.Name = TrText("Backup", "Param not loaded");
        result.Description =
            FillText(TrText("Backup", "Param %1.%2 not found"), {std::to_string(ID), std::to_string(SUBID)});
        AddAlert(FAlerts, result);
    }
    return result;
}

bool TCommonDataValidator::LoadFromXML(const pugi::xml_document &XML, const std::string &Root)
{
    // The flag is reset first, so a failed load never reports a checked digest.
    FContentChecked = false;
    if (!TDataValidator::LoadFromXML(XML, Root))
        return false;
    // In compatibility mode 1 no Finger, digest or Param is read.
    if (XMLCompatibilityMode == 1)
        return DoAlerts(); // the older layout holds nothing this layer reads

    // Every issue below ends the load at once.
    auto fail = [this](const std::string &name, const std::string &descr) {
        AddAlert(FAlerts, altCancel, name, descr);
        // Every failure below adds a cancel alert and returns what DoAlerts gives. Parameters
        // already read stay in FXMLProps.
        return DoAlerts();
    };

    const pugi::xml_node top = XML.child(Root.c_str());
    const pugi::xml_node finger = XMLFindNode(top, {"Finger"});
    if (!finger)
        return fail(TrText("Backup", "Finger not Found!"), TrText("Backup", kUnableToParse));
    std::string value, hash;
    if (XMLReadAttr(finger, "value", value) != XML_OK)
        return fail(TrText("Backup", "Finger value not Found!"), TrText("Backup", kUnableToParse));
    if (XMLReadAttr(finger, "hash", hash) != XML_OK)
        return fail(TrText("Backup", "Finger hash not Found!"), TrText("Backup", kUnableToParse));

    // The offsets follow FingerValue's layout: major 0, minor 8, format 16, hardware version 32.
    // The stamp and the name are not read.
    const int32_t major = static_cast<int32_t>(HexField(value, 0, 8));
    const int32_t minor = static_cast<int32_t>(HexField(value, 8, 8));
    const int32_t format = static_cast<int32_t>(HexField(value, 16, 2));
    const int32_t hwVersion = static_cast<int32_t>(HexField(value, 32, 2));

    const TDocumentKey key{HexField(hash, 0, 8), HexField(hash, 8, 8), HexField(hash, 16, 8), HexField(hash, 24, 8)};
    FDocumentKey = key; // kept even when the check below fails
    // The key is recomputed from the value and compared word by word, so a value changed without
    // its hash is refused.
    if (FingerHashWords(value) != key)
        return fail(TrText("Backup", "Invalid Backup Identification!"), TrText("Backup", kUnableToParse));
    // Hardware versions 1 and 2 are accepted, and only format 1.
    if (hwVersion < 1 || hwVersion > 2)
        return fail(TrText("Backup", "Unknown Hardware Version!"), TrText("Backup", kUnableToParse));
    if (format != 1)
        return fail(TrText("Backup", "Incompatible Backup Version!"), TrText("Backup", kUnableToParse));

    // The content digest: damaged data is never loaded; a document written
    // without one loads with a note that damage cannot be detected.
    const pugi::xml_node digest = top.child("Digest");
    FContentChecked = bool(digest);
    if (digest) {
        std::string alg, expected;
        XMLReadAttr(digest, "alg", alg);
        XMLReadAttr(digest, "value", expected);
        // The algorithm name must match, and the value must equal the digest recomputed over the
        // Params as stored, before any unscrambling.
        if (alg != kDigestAlgorithm || expected != ContentDigest(top))
            return fail(TrText("Backup", "Backup content damaged!"),
                        TrText("Backup", "The data of the backup does not match its digest."));
    }

    for (const pugi::xml_node param : XMLListChildren(top, "Param")) {
        std::string uid;
        // A Param without a uid is skipped, not refused.
        if (XMLReadAttr(param, "uid", uid) != XML_OK)
            continue;
        FXMLProps.push_back(std::make_unique<TXMLProp>());
        TXMLProp &p = *FXMLProps.back();
        // Each field is undone with the same shift MakeParamUID used.
        p.ID = HexField(uid, 0, 8) ^ (key[0] >> 1);
        p.SubID = HexField(uid, 8, 8) ^ (key[0] >> 2);
        const uint32_t version = HexField(uid, 16, 8) ^ (key[1] >> 2);
        // 1000 splits into major 1, minor 0.
        p.Vmj = version / 1000;
        p.Vmn = version % 1000;
        p.Flags = HexField(uid, 24, 8) ^ (key[1] << 1);
        p.hVer = HexField(uid, 32, 8) ^ (key[2] << 1);
        p.Kind = HexField(uid, 40, 8) ^ (key[3] << 2);

        const std::string where = Format("%u.%u", p.ID, p.SubID);
        // Every parameter must carry exactly the finger's major and minor version.
        if (major < 0 || int64_t(p.Vmj) != int64_t(major))
            return fail(FillText(TrText("Backup", "Invalid Parameter %1!"), {where}),
                        TrText("Backup", "Parameter Major Version Mismatch"));
        if (minor < 0 || int64_t(p.Vmn) != int64_t(minor))
            return fail(FillText(TrText("Backup", "Invalid Parameter %1!"), {where}),
                        TrText("Backup", "Parameter Minor Version Mismatch"));

        const pugi::xml_node data = param.child("data");
        // Such a parameter stays in the list with empty Data.
        if (!data)
            continue; // an entry without bytes
        int32_t ds = 0;
        const int dsRead = XMLReadAttrInt(data, "ds", ds);
        // A size that is there but is no whole 32-bit number cannot describe
        // the data: refuse it rather than load an empty value in its place.
        if (dsRead == XML_NOT_CONVERTIBLE)
            return fail(FillText(TrText("Backup", "Invalid Data in Parameter %1!"), {where}),
                        TrText("Backup", "Parameter Data size Mismatch"));
        // A missing "ds" counts as 0, so only an empty text is then accepted.
        if (dsRead != XML_OK)
            ds = 0;
        const std::string text = data.text().get();
        // The size is checked against what the text can fill before any
        // buffer is made, so a false "ds" never allocates.
        const size_t pairs = text.size() / 2;
        // The pair count is the text length halved, rounded down. "0A1B2" has 2 pairs and so needs
        // ds = 2.
        if (ds < 0 || static_cast<size_t>(ds) != pairs)
            return fail(FillText(TrText("Backup", "Invalid Data in Parameter %1!"), {where}),
                        TrText("Backup", "Parameter Data size Mismatch"));
        p.Data.resize(pairs);
        for (size_t i = 0; i < pairs; ++i) {
            const int hi = HexDigit(text[2 * i]);
            const int lo = HexDigit(text[2 * i + 1]);
            // A pair with a character that is not a hex digit becomes 0.
            p.Data[i] = (hi < 0 || lo < 0) ? 0 : static_cast<uint8_t>((hi << 4) | lo);
        }
        if (HasAllBits(p.Flags, XFLAG_SCRAMBLE))
            ScrambleBytes(p.Data.data(), p.Data.size(), key[2]);
    }
    return DoAlerts();
}

std::string ContentDigest(const pugi::xml_node &top)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Per Param, the uid, the "ds" and the data text are hashed in document order, each followed
    // by a newline. An absent attribute adds just the newline.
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
    // The result is 64 upper-case hex digits.
    return hash.result().toHex().toUpper().toStdString();
}

void WriteContentDigest(pugi::xml_node top)
{
    // Older digests are removed so only one remains. It is appended after every Param it covers,
    // so Params added later no longer match it.
    while (pugi::xml_node old = top.child("Digest"))
        top.remove_child(old);
    pugi::xml_node digest = top.append_child("Digest");
    digest.append_attribute("alg").set_value(kDigestAlgorithm);
    digest.append_attribute("value").set_value(ContentDigest(top).c_str());
}

} // namespace lumeno
