#pragma once
// The configuration model: validators that hold the values exchanged with the
// sign, show them through and collect them from the window (two event
// handlers), compare an edited model against the sign's and turn differences
// into change records, and write and read the XML backup document.
//
//   TDataValidator        base contract: received ids, ready flag, issues
//   TCommonDataValidator  parameter table, fingerprint, document key
//   THWDataValidator      the sign's configuration (settings, clock, ten
//                         text records, four graphic records)
//
// Models live on one thread (the window thread, or the command-line tool's
// main thread); nothing here is safe to share between threads. Each model
// keeps the key of its own document, so models on different threads never
// share state.
//
// Change lists are TDVCommandList, a std::vector<TDVCommand> owned by the
// caller; each record owns its bytes (std::vector<uint8_t>), so freeing the
// list frees everything. QueueCommandClear empties a list.
//
// Issues are shown through the presenter seam of Alerts.h: DoAlerts uses the
// model's own presenter when one is set, else the module-wide default, else
// the fixed rule documented there (no altCancel and no altConfirm to go on).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>
#include <pugixml.hpp>

#include "Alerts.h"
#include "LED_Commands.h"

namespace lumeno {

class TDataValidator;

// Shows (Populate) or fills (Collect) one value; id -1 means every value.
using TDVDataEvent = std::function<void(TDataValidator &Sender, int ADataID)>;
// Host-supplied message box; kept for the host, never raised by the model.
using TDVAlertEvent = std::function<int(TDataValidator &Sender, const std::string &Msg, int DlgType, int Buttons)>;

// One change record for the sign.
struct TDVCommand {
    int32_t UID = 0;           // UID_WRITE_START, UID_SETTINGS, UID_TEXT, UID_GRAPH, UID_WRITE_END
    std::vector<uint8_t> Data; // private copy of the record's bytes; empty for none
    uint32_t DataSize() const { return static_cast<uint32_t>(Data.size()); }
};
using TDVCommandList = std::vector<TDVCommand>;

// Data ids of the models. -1 stands for all values.
enum : int {
    DV_ALL = -1,
    DV_DISPLAY_MODE = 1,
    DV_DEFAULT_SPEED = 2,
    DV_DEFAULT_BRIGHTNESS = 3,
    DV_LIST_MASK = 4,
    DV_CLOCK = 5,
    DV_TEXT = 6,
    DV_GRAPH = 7,
};

// Model types (DVType).
enum : int { DV_TYPE_BASE = 0, DV_TYPE_COMMON = 1, DV_TYPE_HARDWARE = 2 };

// Top element of the tool's backups, and of the older backup format.
extern const char *const BACKUP_ROOT;     // "ORLIX_LUMENO_Backup"
extern const char *const BACKUP_ROOT_OLD; // "Config"

class TDataValidator {
public:
    TDataValidator(TDVAlertEvent OnAlert = {}, TDVDataEvent OnPopulate = {}, TDVDataEvent OnCollect = {});
    virtual ~TDataValidator();
    TDataValidator(const TDataValidator &) = delete;
    TDataValidator &operator=(const TDataValidator &) = delete;

    virtual bool GetReady() const;
    virtual void SetReady(bool Value);
    bool Ready() const { return GetReady(); }

    const std::string &Name() const { return FName; }
    int DVType() const { return FType; }
    int XMLCompatibilityMode = 0;

    const TDVAlertEvent &OnAlert() const { return FOnAlert; }
    const TDVDataEvent &OnPopulate() const { return FOnPopulate; }
    const TDVDataEvent &OnCollect() const { return FOnCollect; }
    void SetOnAlert(TDVAlertEvent e) { FOnAlert = std::move(e); }
    void SetOnPopulate(TDVDataEvent e) { FOnPopulate = std::move(e); }
    void SetOnCollect(TDVDataEvent e) { FOnCollect = std::move(e); }

    virtual void Populate(int ADataID);
    virtual void PopulateSetValues();
    virtual void Collect(int ADataID);
    virtual void Clear();
    // Stores a value (derived classes) and records/populates its id (base).
    // Never reads more than ADataSize bytes at AData.
    virtual void SetValue(int ADataID, const void *AData, uint32_t ADataSize);
    virtual bool isDifferent(const TDataValidator *DV, TDVCommandList *SaveChanges) const = 0;
    virtual bool isValid(const TDataValidator *OldDV, bool Alert);
    virtual void SaveToXML(pugi::xml_document &XML, const std::string &Root);
    virtual bool LoadFromXML(const pugi::xml_document &XML, const std::string &Root);
    virtual bool SaveToCommands(const TDataValidator *SourceDV, TDVCommandList *Container);

    // Shows the gathered issues (see the presenter seam); true = go on.
    bool DoAlerts();

    // Ids that received a value since the last Clear, in order of first arrival.
    const std::vector<int> &ValuesBeenSet() const { return FValuesBeenSet; }
    const TAlertArray &Alerts() const { return FAlerts; }
    TAlertArray &Alerts() { return FAlerts; }

    // Presenter for this model only (not owned; nullptr = module default).
    void SetPresenter(IAlertPresenter *presenter) { FPresenter = presenter; }
    IAlertPresenter *Presenter() const { return FPresenter; }

    static void QueueCommand(TDVCommandList *Q, int32_t UID, const void *Data, int32_t DataSize);
    static void QueueCommandClear(TDVCommandList *Q);

protected:
    bool FReady = false;
    std::string FName;
    int FType = DV_TYPE_BASE;
    TDVAlertEvent FOnAlert;
    TDVDataEvent FOnPopulate;
    TDVDataEvent FOnCollect;
    std::vector<int> FValuesBeenSet;
    TAlertArray FAlerts;
    IAlertPresenter *FPresenter = nullptr;
};

// ---------------------------------------------------------------------------

// Value kinds of a parameter.
enum : uint32_t {
    XKIND_BYTE = 1,
    XKIND_WORD = 2,
    XKIND_INT32 = 3,
    XKIND_UINT32 = 4,
    XKIND_STRING = 5,
    XKIND_BYTES = 6,
    XKIND_RAW = 7,
};
// Flag bits of a parameter.
enum : uint32_t {
    XFLAG_READONLY = 1,
    XFLAG_REUSE = 2,
    XFLAG_SCRAMBLE = 4,
};

struct TXMLProp {
    uint32_t ID = 0;
    uint32_t SubID = 0;
    uint32_t Kind = 0;
    uint32_t Vmj = 0;
    uint32_t Vmn = 0;
    uint32_t hVer = 0;
    uint32_t Flags = 0;
    std::vector<uint8_t> Data; // owned copy of the value bytes
    uint32_t DataSize() const { return static_cast<uint32_t>(Data.size()); }
};
using PXMLProp = TXMLProp *;
using TXMLPropList = std::vector<PXMLProp>; // non-owning, points into a model's table

// The document key K0..K3 of a parameter document.
using TDocumentKey = std::array<uint32_t, 4>;

// MD5 of `bytes`, as four 32-bit numbers each read little-endian from the
// digest (digest bytes 4k..4k+3 form number k).
TDocumentKey MD5Words(const std::string &bytes);
// Four numbers as 32 upper-case hexadecimal digits, 8 per number.
std::string KeyToHex(const TDocumentKey &Key);
// The fingerprint hash words of a fingerprint value (MD5 of value + "@archivestamp").
TDocumentKey FingerHashWords(const std::string &value);
// Short month name (1..12) of the system locale, English when it has none.
std::string LocaleShortMonthName(int month, const QLocale &locale = QLocale::system());
// "mmm-dd-yyyy, hh:nn:ss" with the locale's short month name.
std::string FingerCreated(const QDateTime &when, const QLocale &locale = QLocale::system());
// The "uid" text of a parameter under the key.
std::string MakeParamUID(uint32_t ID, uint32_t SubID, uint32_t Vmj, uint32_t Vmn, uint32_t Flags, uint32_t hVer,
                         uint32_t Kind, const TDocumentKey &Key);
// Disguises / restores data byte i with the low byte of (K2 shr (i mod 4)).
void ScrambleBytes(uint8_t *data, size_t size, uint32_t K2);

class TCommonDataValidator : public TDataValidator {
public:
    TCommonDataValidator(TDVAlertEvent OnAlert = {}, TDVDataEvent OnPopulate = {}, TDVDataEvent OnCollect = {});
    ~TCommonDataValidator() override;

    virtual int GetVerMajor() const;
    virtual int GetVerMinor() const;
    virtual uint8_t GetHVersion() const;
    virtual std::string GetHVersionS() const;
    int VerMajor() const { return GetVerMajor(); }
    int VerMinor() const { return GetVerMinor(); }
    uint8_t HVersion() const { return GetHVersion(); }
    std::string HVersionS() const { return GetHVersionS(); }

    PXMLProp GetProp(int index) const;
    int GetPropCount() const;
    PXMLProp Prop(int index) const { return GetProp(index); }
    int PropCount() const { return GetPropCount(); }

    void Clear() override;
    void SaveToXML(pugi::xml_document &XML, const std::string &Root) override;
    bool LoadFromXML(const pugi::xml_document &XML, const std::string &Root) override;

    // Writes one parameter under Root and returns its "Param" element.
    pugi::xml_node AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, uint32_t KIND, const std::string &Name,
                             const void *AData, uint32_t ADataSize, uint32_t Flags);
    pugi::xml_node AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, const std::string &Name, uint8_t Value,
                             uint32_t Flags);
    pugi::xml_node AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, const std::string &Name, bool Value,
                             uint32_t Flags);
    pugi::xml_node AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, const std::string &Name, uint16_t Value,
                             uint32_t Flags);
    pugi::xml_node AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, const std::string &Name, int32_t Value,
                             uint32_t Flags);
    pugi::xml_node AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, const std::string &Name, uint32_t Value,
                             uint32_t Flags);
    pugi::xml_node AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, const std::string &Name,
                             const std::string &Value, uint32_t Flags);
    pugi::xml_node AddXMLPar(pugi::xml_node Root, uint32_t ID, uint32_t SUBID, const std::string &Name,
                             const std::vector<uint8_t> &Value, uint32_t Flags);

    // Appends an in-memory parameter with the model's own versions.
    PXMLProp AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Kind, uint32_t Flags, const void *AData,
                        uint32_t ADataSize);
    PXMLProp AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, uint8_t Value);
    PXMLProp AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, bool Value);
    PXMLProp AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, uint16_t Value);
    PXMLProp AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, int32_t Value);
    PXMLProp AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, uint32_t Value);
    PXMLProp AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, const std::string &Value);
    PXMLProp AddXmlProp(uint32_t ID, uint32_t SubID, uint32_t Flags, const std::vector<uint8_t> &Value);

    // Table entries with that id (and sub-id), in table order. With Alert and
    // nothing found, a "Param not loaded" issue is appended.
    TXMLPropList FindXMLProp(uint32_t ID, bool Alert);
    TXMLPropList FindXMLProp(uint32_t ID, uint32_t SUBID, bool Alert);
    // Hands every matching entry to SetValue; an altCancel result (also
    // appended to the issues) when there is none, else an altNone result.
    TAlert LoadXMLProp(uint32_t ID);
    TAlert LoadXMLProp(uint32_t ID, uint32_t SUBID);

    // The key of the document this model last wrote or read (its fingerprint
    // hash): parameter identities and scrambled data are made with it.
    const TDocumentKey &DocumentKey() const { return FDocumentKey; }

    // Whether the last loaded document carried a content digest (and it matched).
    bool ContentChecked() const { return FContentChecked; }

    // The fingerprint value for a moment (format 1, this model's versions).
    std::string FingerValue(const QDateTime &when) const;
    // Clock used for a new fingerprint; an empty function means the local time.
    void SetClockSource(std::function<QDateTime()> now) { FNow = std::move(now); }

protected:
    std::vector<std::unique_ptr<TXMLProp>> FXMLProps;
    std::function<QDateTime()> FNow;
    bool FContentChecked = false;
    TDocumentKey FDocumentKey{0, 0, 0, 0};

    // The top element the base load found (Root, or the older one).
    static pugi::xml_node FindTopElement(const pugi::xml_document &XML, const std::string &Root);
};

// ---------------------------------------------------------------------------

struct TLED_Clock {
    uint8_t Sec = 0;
    uint8_t Min = 0;
    uint8_t Hour = 0;
    uint8_t Day = 0;
    uint8_t Month = 0;
    uint8_t Year = 0; // within the century
};

// One item of the sign's configuration as the operator sees it: the display
// settings (mode, default speed and brightness, consecutive list), a text
// item or a graphic item.
struct TItemRef {
    enum TKind { Settings, Text, Graphic };
    TKind Kind = Settings;
    int Slot = 0; // 0-based text or graphic slot
    bool operator==(const TItemRef &o) const { return Kind == o.Kind && Slot == o.Slot; }
};
// "Settings", "Text 3", "Graphic 2".
std::string ItemName(const TItemRef &item);
// Item names joined with ", ".
std::string ItemNames(const std::vector<TItemRef> &items);

using TTextRecord = std::array<uint8_t, LED_TEXT_RECORD_SIZE>;
using TGraphRecord = std::array<uint8_t, LED_GRAPH_RECORD_SIZE>;

// Significant text length of a text record (byte 5), bounded to 250.
size_t TextLength(const uint8_t *rec);
inline size_t TextLength(const TTextRecord &rec)
{
    return TextLength(rec.data());
}
// Significant data length of a graphic record (bytes 5-6, little-endian), bounded to 768.
size_t GraphLength(const uint8_t *rec);
inline size_t GraphLength(const TGraphRecord &rec)
{
    return GraphLength(rec.data());
}

class THWDataValidator : public TCommonDataValidator {
public:
    THWDataValidator(TDVAlertEvent OnAlert = {}, TDVDataEvent OnPopulate = {}, TDVDataEvent OnCollect = {});
    ~THWDataValidator() override;

    uint8_t DisplayMode = 0;
    uint8_t DefaultSpeed = 0;
    uint8_t DefaultBrightness = 0;
    uint16_t ListMask = 0;
    TLED_Clock Clock;
    std::array<TTextRecord, LED_TEXT_COUNT> Texts{};
    std::array<TGraphRecord, LED_GRAPH_COUNT> Graphs{};

    void Clear() override;
    void SetValue(int ADataID, const void *AData, uint32_t ADataSize) override;
    bool isDifferent(const TDataValidator *DV, TDVCommandList *SaveChanges) const override;
    bool isValid(const TDataValidator *OldDV, bool Alert) override;
    bool SaveToCommands(const TDataValidator *SourceDV, TDVCommandList *Container) override;
    void SaveToXML(pugi::xml_document &XML, const std::string &Root) override;
    bool LoadFromXML(const pugi::xml_document &XML, const std::string &Root) override;

    // The 5-byte settings block: speed, mode, brightness, list mask low, high.
    std::array<uint8_t, LED_SETTINGS_SIZE> SettingsBlock() const;

    // Copies the sign's values (settings, clock, texts, graphics) of `from`;
    // handlers, received ids, issues and the parameter table stay as they are.
    void AssignValues(const THWDataValidator &from);

    // --- Item values, packed into the records in this one place ------------
    // Slots count from 0; a slot outside the item counts does nothing. The
    // item number (byte 0) of a record is always its slot.
    // The text of text item `slot` in Windows-1252; characters the code page
    // lacks become '?', and the text is cut to 250 bytes. Bytes after the
    // text are cleared.
    void SetText(int slot, const QString &text);
    QString Text(int slot) const;
    // Picture data of graphic item `slot`: `length` bytes (cut to 768) of
    // `data`; the rest of the record's picture bytes are cleared.
    void SetGraphicData(int slot, const uint8_t *data, size_t length);
    // A picture for graphic item `slot`. When it shows the same pixels as the
    // data the item holds, the item keeps its bytes and length unchanged.
    void SetGraphicPicture(int slot, const QImage &picture);
    // The picture graphic item `slot` shows (black where its data ends).
    QImage GraphicPicture(int slot) const;
    // Speed, brightness, effect and show time bytes of an item's record
    // (the settings item has none: nothing happens).
    void SetItemSettings(const TItemRef &item, uint8_t speed, uint8_t brightness, uint8_t effect, uint8_t showTime);
    // The whole record of a text or graphic item (null, empty or ignored for
    // the settings item and for slots outside the counts). SetItemRecord
    // takes exactly the record's size and nothing else.
    uint8_t *ItemRecordData(const TItemRef &item);
    std::vector<uint8_t> ItemRecord(const TItemRef &item) const;
    void SetItemRecord(const TItemRef &item, const std::vector<uint8_t> &bytes);
    // "In List": bit `slot` for texts, bit 10 + `slot` for graphics.
    bool InList(const TItemRef &item) const;
    void SetInList(const TItemRef &item, bool on);

    // The items whose significant values differ from `other`'s, by the rule
    // of isDifferent: settings first, then texts, then graphics.
    std::vector<TItemRef> DifferingItems(const THWDataValidator &other) const;

private:
    // Empties every text and graphic record, keeping each one's item number.
    void ClearRecords();
};

// ---------------------------------------------------------------------------
// Backup files.

// Loads the backup at `path` into `model` (LoadFromXML with `Root`). A file
// that cannot be read, is not well-formed XML, or carries a document type
// declaration gives an altCancel issue in the model's list, shown through
// DoAlerts, and false; `error` (when given) receives a one-line reason for
// every false result of this function's own checks.
bool LoadBackupFile(const QString &path, TDataValidator &model, const std::string &Root = BACKUP_ROOT,
                    std::string *error = nullptr);
// The same for a document already in memory (UTF-8 or any encoding pugixml detects).
bool LoadBackupText(const std::string &text, TDataValidator &model, const std::string &Root = BACKUP_ROOT,
                    std::string *error = nullptr);

// "Backup_LED_dd_mmm_yyyy_hh_nn.xml" for `when`, with the locale's short month
// name (English when it has none), without characters file names may not hold.
QString BackupFileName(const QDateTime &when, const QLocale &locale = QLocale::system());

// The content digest of a backup document: SHA-256 over, for every "Param"
// child of `top` in document order, its "uid" text, its data element's "ds"
// text and the data element's text, each followed by a line feed (UTF-8); 64
// upper-case hexadecimal digits. It detects damage to a file, not a file
// rewritten on purpose.
std::string ContentDigest(const pugi::xml_node &top);
// Replaces any "Digest" children of `top` with one, the last child, that
// carries the digest of the document's parameters.
void WriteContentDigest(pugi::xml_node top);

// Writes `model` into a new document (XML declaration version 1.0, encoding
// UTF-8, indented; the hardware model ends its top element with the content
// digest) and saves it at `path` through a temporary file that
// replaces the target only when completely written. False with `error` set on
// any file error; the target is then left as it was.
bool SaveBackupFile(const QString &path, TDataValidator &model, const std::string &Root = BACKUP_ROOT,
                    std::string *error = nullptr);
// The document text SaveBackupFile writes.
std::string BackupDocumentText(TDataValidator &model, const std::string &Root = BACKUP_ROOT);

// True when the document's prolog holds a document type declaration.
bool HasDoctype(const char *data, size_t size);

} // namespace lumeno
