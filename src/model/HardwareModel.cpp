// The sign's configuration: settings, clock, ten texts, four graphics; item
// setters and comparison; its parameters in the document.
#include "DataValidator.h"
#include "Translations.h"

#include <algorithm>
#include <cstring>

#include "Common_Globals.h"
#include "DocumentHelpers.h"
#include "XML_IO.h"

#include "GraphicConvert.h"
#include "TextCodec.h"

namespace lumeno {

using namespace docdetail;

// ---------------------------------------------------------------------------
// THWDataValidator

size_t TextLength(const uint8_t *rec)
{
    // A length byte above LED_MAX_TEXT_LEN is read as LED_MAX_TEXT_LEN. Text() and TextsDiffer use
    // this clamped value and never the raw byte.
    return std::min<size_t>(rec[LED_REC_TEXTLEN], LED_MAX_TEXT_LEN);
}

size_t GraphLength(const uint8_t *rec)
{
    // The graphic length sits in two bytes, low byte first: bytes 0x00, 0x03 give 0x0300 = 768.
    // The result is then clamped to LED_MAX_GRAPH_LEN.
    const size_t m = size_t(rec[LED_REC_GRAPHLEN]) | (size_t(rec[LED_REC_GRAPHLEN + 1]) << 8);
    return std::min<size_t>(m, LED_MAX_GRAPH_LEN);
}

THWDataValidator::THWDataValidator(TDVAlertEvent OnAlert, TDVDataEvent OnPopulate, TDVDataEvent OnCollect)
    : TCommonDataValidator(std::move(OnAlert), std::move(OnPopulate), std::move(OnCollect))
{
    FType = DV_TYPE_HARDWARE;
    FName = "Hardware";
    // Puts every text and graphic record into its empty state, with its index byte set, before any
    // value arrives.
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
    // Only the records are reset here. DisplayMode, DefaultSpeed, DefaultBrightness, ListMask and
    // Clock keep their values. The base then drops the loaded parameters.
    TCommonDataValidator::Clear();
}

void THWDataValidator::SetValue(int ADataID, const void *AData, uint32_t ADataSize)
{
    const uint8_t *d = Bytes(AData);
    // With a null pointer n is 0, so every case below is skipped and `padded` never reads through
    // d.
    const size_t n = d ? ADataSize : 0;
    // Copies at most `size` of the given bytes; missing bytes read as zero.
    auto padded = [d, n](uint8_t *dst, size_t size) {
        std::memset(dst, 0, size);
        if (n > 0)
            std::memcpy(dst, d, std::min(n, size));
    };
    if (n > 0) {
        switch (ADataID) {
        // The one-byte settings take only the first byte; any further bytes are ignored.
        case DV_DISPLAY_MODE: DisplayMode = d[0]; break;
        case DV_DEFAULT_SPEED: DefaultSpeed = d[0]; break;
        case DV_DEFAULT_BRIGHTNESS: DefaultBrightness = d[0]; break;
        case DV_LIST_MASK: {
            uint8_t b[2];
            padded(b, 2);
            // Low byte first; a one-byte payload is zero-padded, so {0x05} gives 0x0005.
            ListMask = static_cast<uint16_t>(b[0] | (b[1] << 8));
            break;
        }
        case DV_CLOCK: {
            uint8_t b[LED_CLOCK_SIZE];
            padded(b, sizeof b);
            // The six bytes arrive in the order second, minute, hour, day, month, year. Each goes
            // through BcdToByte before it is kept.
            Clock.Sec = BcdToByte(b[0]);
            Clock.Min = BcdToByte(b[1]);
            Clock.Hour = BcdToByte(b[2]);
            Clock.Day = BcdToByte(b[3]);
            Clock.Month = BcdToByte(b[4]);
            Clock.Year = BcdToByte(b[5]);
            break;
        }
        case DV_TEXT:
            // The payload's first byte is the record's own index byte and picks the slot. The sub
            // ID of a stored parameter plays no part. An index out of range drops the record
            // without notice. A short payload is zero-filled to the full record.
            if (d[0] < LED_TEXT_COUNT)
                padded(Texts[d[0]].data(), LED_TEXT_RECORD_SIZE);
            break;
        case DV_GRAPH:
            if (d[0] < LED_GRAPH_COUNT)
                padded(Graphs[d[0]].data(), LED_GRAPH_RECORD_SIZE);
            break;
        default: break;
        }
    }
    // The base SetValue runs for every call, even for an unknown ID or an empty payload.
    TDataValidator::SetValue(ADataID, AData, ADataSize);
}

std::array<uint8_t, LED_SETTINGS_SIZE> THWDataValidator::SettingsBlock() const
{
    // The order here is speed, mode, brightness, mask low, mask high. This is the byte layout
    // UID_SETTINGS carries, and it differs from the order of the setters' IDs.
    return {DefaultSpeed, DisplayMode, DefaultBrightness, static_cast<uint8_t>(ListMask & 0xFF),
            static_cast<uint8_t>(ListMask >> 8)};
}

namespace {
bool TextsDiffer(const uint8_t *a, const uint8_t *b)
{
    // Byte 0 (the index) and the bytes after the text are not compared.
    if (std::memcmp(a + 1, b + 1, LED_REC_TEXTLEN) != 0) // bytes 1..5
        return true;
    // The length bytes already matched above, so a's length is b's as well. Bytes past the length
    // never count as a difference.
    return std::memcmp(a + LED_REC_TEXT, b + LED_REC_TEXT, TextLength(a)) != 0;
}

bool GraphsDiffer(const uint8_t *a, const uint8_t *b)
{
    if (std::memcmp(a + 1, b + 1, LED_REC_BITMAP - 1) != 0) // bytes 1..6
        return true;
    // The header check above includes the two length bytes, so GraphLength(a) bounds both bitmaps
    // alike.
    return std::memcmp(a + LED_REC_BITMAP, b + LED_REC_BITMAP, GraphLength(a)) != 0;
}
} // namespace

bool THWDataValidator::isDifferent(const TDataValidator *DV, TDVCommandList *SaveChanges) const
{
    // A validator of another kind counts as not different, and nothing is queued.
    const auto *other = dynamic_cast<const THWDataValidator *>(DV);
    if (!other)
        return false;
    bool result = false;
    // With a list, the start marker goes in first and the end marker last. With no difference at
    // all, the list still gets that empty start/end pair.
    if (SaveChanges)
        QueueCommand(SaveChanges, UID_WRITE_START, nullptr, 0);
    if (DisplayMode != other->DisplayMode || DefaultSpeed != other->DefaultSpeed ||
        DefaultBrightness != other->DefaultBrightness || ListMask != other->ListMask) {
        result = true;
        if (SaveChanges) {
            // The commands carry `other`'s values: `other` is the state to be written, and this
            // object is the one it is compared against.
            const auto block = other->SettingsBlock();
            QueueCommand(SaveChanges, UID_SETTINGS, block.data(), int32_t(block.size()));
        }
    }
    for (int i = 0; i < LED_TEXT_COUNT; ++i) {
        if (TextsDiffer(Texts[i].data(), other->Texts[i].data())) {
            result = true;
            if (!SaveChanges)
                return true; // the question alone is answered
            QueueCommand(SaveChanges, UID_TEXT, other->Texts[i].data(), int32_t(LED_TEXT_RECORD_SIZE));
        }
    }
    // This is reached without a list only when just the settings differed. The graphics are then
    // not examined.
    if (result && !SaveChanges)
        return true;
    for (int i = 0; i < LED_GRAPH_COUNT; ++i) {
        if (GraphsDiffer(Graphs[i].data(), other->Graphs[i].data())) {
            result = true;
            if (!SaveChanges)
                return true;
            QueueCommand(SaveChanges, UID_GRAPH, other->Graphs[i].data(), int32_t(LED_GRAPH_RECORD_SIZE));
        }
    }
    if (SaveChanges)
        QueueCommand(SaveChanges, UID_WRITE_END, nullptr, 0);
    return result;
}

bool THWDataValidator::isValid(const TDataValidator *OldDV, bool Alert)
{
    // Alerts left from an earlier load or check are dropped before the base check adds its own.
    FAlerts.clear();
    return TDataValidator::isValid(OldDV, Alert);
}

bool THWDataValidator::SaveToCommands(const TDataValidator *SourceDV, TDVCommandList *Container)
{
    // When the base fails, nothing of this layer is queued. A source of another kind keeps only
    // what the base queued.
    if (!TDataValidator::SaveToCommands(SourceDV, Container))
        return false;
    const auto *src = dynamic_cast<const THWDataValidator *>(SourceDV);
    if (!src)
        return true;
    // Unlike isDifferent, this queues the settings and every text and graphic record whole,
    // changed or not, between the start and end markers.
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
    // The base writes or reads the Finger and so sets FDocumentKey. Every AddXMLPar below builds
    // its uid and scrambles with that key, so this call must come first.
    TCommonDataValidator::SaveToXML(XML, Root);
    pugi::xml_node top = XML.child(Root.c_str());
    // The clock is stored in its converted form, not as the BCD bytes SetValue received, and it is
    // marked read-only.
    const uint8_t clock[LED_CLOCK_SIZE] = {Clock.Sec, Clock.Min, Clock.Hour, Clock.Day, Clock.Month, Clock.Year};
    // The mask is split low byte first, matching how SetValue reads DV_LIST_MASK back.
    const auto list = [this] {
        return std::array<uint8_t, 2>{static_cast<uint8_t>(ListMask & 0xFF), static_cast<uint8_t>(ListMask >> 8)};
    }();
    // XFLAG_REUSE makes a second save into the same document update the Param with the same uid
    // instead of appending a duplicate.
    SetAttr(AddXMLPar(top, 1, 0, XKIND_BYTE, "Mode", &DisplayMode, 1, XFLAG_REUSE), "view", "");
    SetAttr(AddXMLPar(top, 2, 0, XKIND_BYTE, "DefSpeed", &DefaultSpeed, 1, XFLAG_REUSE), "view", "");
    SetAttr(AddXMLPar(top, 3, 0, XKIND_BYTE, "DefBrightness", &DefaultBrightness, 1, XFLAG_REUSE), "view", "");
    SetAttr(AddXMLPar(top, 4, 0, XKIND_WORD, "List", list.data(), 2, XFLAG_REUSE), "view", "");
    SetAttr(AddXMLPar(top, 5, 0, XKIND_RAW, "Clock", clock, LED_CLOCK_SIZE, XFLAG_READONLY | XFLAG_REUSE), "view", "");
    // Each text goes out whole, index byte included, with its slot as sub ID and scrambled. On
    // load the index byte, not the sub ID, routes it back.
    for (uint32_t i = 0; i < LED_TEXT_COUNT; ++i)
        AddXMLPar(top, DV_TEXT, i, XKIND_RAW, "Text " + std::to_string(i + 1), Texts[i].data(), LED_TEXT_RECORD_SIZE,
                  XFLAG_REUSE | XFLAG_SCRAMBLE);
    for (uint32_t i = 0; i < LED_GRAPH_COUNT; ++i)
        AddXMLPar(top, DV_GRAPH, i, XKIND_RAW, "Graph " + std::to_string(i + 1), Graphs[i].data(),
                  LED_GRAPH_RECORD_SIZE, XFLAG_REUSE | XFLAG_SCRAMBLE);
    // Last: the digest over the parameters as they now stand.
    WriteContentDigest(top);
}

bool THWDataValidator::LoadFromXML(const pugi::xml_document &XML, const std::string &Root)
{
    // The base checks the Finger and the digest and fills the parameter list. If it fails, nothing
    // is applied here.
    if (!TCommonDataValidator::LoadFromXML(XML, Root))
        return false;
    if (XMLCompatibilityMode > 0)
        AddAlert(FAlerts, altConfirm, TrText("Backup", "Previous Version!"), TrText("Backup", kPreviousVersionText));
    // Each settings ID is loaded with sub ID 0. A missing one adds a cancel alert through
    // LoadXMLProp.
    for (uint32_t id = DV_DISPLAY_MODE; id <= DV_LIST_MASK; ++id)
        LoadXMLProp(id, 0);
    // All sub IDs of each kind are applied in document order. When none exist, FindXMLProp adds a
    // "not found" alert.
    for (uint32_t id : {uint32_t(DV_TEXT), uint32_t(DV_GRAPH)})
        for (PXMLProp p : FindXMLProp(id, true))
            SetValue(static_cast<int>(id), p->Data.data(), p->DataSize());
    // The note is added only for the full layout; in a compatibility mode the digest is not
    // expected.
    if (XMLCompatibilityMode == 0 && !ContentChecked())
        AddAlert(
            FAlerts, altInfo, TrText("Backup", "No content check"),
            TrText("Backup", "This backup was written without a content digest; damaged data cannot be detected."));
    return DoAlerts();
}

std::string ItemName(const TItemRef &item)
{
    switch (item.Kind) {
    case TItemRef::Settings: return TrText("Model", "Settings");
    // Slots count from 0 but are shown from 1, so slot 0 reads "Text 1".
    case TItemRef::Text: return FillText(TrText("Model", "Text %1"), {std::to_string(item.Slot + 1)});
    case TItemRef::Graphic: return FillText(TrText("Model", "Graphic %1"), {std::to_string(item.Slot + 1)});
    }
    // Reached only for a kind outside the three cases.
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
    // The text is encoded by QStringToCp1252 and cut to LED_MAX_TEXT_LEN bytes, so the length byte
    // always fits the limit.
    std::vector<uint8_t> bytes = QStringToCp1252(text);
    if (bytes.size() > LED_MAX_TEXT_LEN)
        bytes.resize(LED_MAX_TEXT_LEN);
    TTextRecord &rec = Texts[static_cast<size_t>(slot)];
    rec[LED_REC_INDEX] = static_cast<uint8_t>(slot);
    rec[LED_REC_TEXTLEN] = static_cast<uint8_t>(bytes.size());
    // The whole text area is zeroed first, so no tail of a longer earlier text survives in records
    // that are written whole. The speed, brightness, effect and show-time bytes are left as they
    // were.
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
    // A null pointer stores length 0 and a cleared bitmap area.
    const size_t n = data ? std::min(length, LED_MAX_GRAPH_LEN) : 0;
    TGraphRecord &rec = Graphs[static_cast<size_t>(slot)];
    rec[LED_REC_INDEX] = static_cast<uint8_t>(slot);
    SetGraphDataLength(rec.data(), static_cast<uint16_t>(n));
    // The bytes past n are zeroed, so the record never carries the rest of an earlier picture.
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
    // The record's current bitmap and length are passed as the held data. An unchanged picture
    // therefore keeps its stored bytes and length exactly. Otherwise the length becomes 32 × (last
    // lit tile + 1), for example 32 when only tile 0 is lit, or 768 when nothing is lit.
    const int length = GraphicDataFor(picture, rec.data() + LED_REC_BITMAP, static_cast<int>(GraphLength(rec)), data);
    rec[LED_REC_INDEX] = static_cast<uint8_t>(slot);
    SetGraphDataLength(rec.data(), static_cast<uint16_t>(length));
    // All 768 bytes are copied, whatever the length.
    std::memcpy(rec.data() + LED_REC_BITMAP, data, GraphicDataSize);
}

QImage THWDataValidator::GraphicPicture(int slot) const
{
    if (slot < 0 || slot >= LED_GRAPH_COUNT)
        return QImage();
    const TGraphRecord &rec = Graphs[static_cast<size_t>(slot)];
    // Decoding stops at the stored length, so pixels past it come back black.
    return DecodeGraphic(rec.data() + LED_REC_BITMAP, GraphicDataSize, static_cast<int>(GraphLength(rec)));
}

uint8_t *THWDataValidator::ItemRecordData(const TItemRef &item)
{
    // Settings, or a slot out of range, yields null; callers must check.
    if (item.Kind == TItemRef::Text && item.Slot >= 0 && item.Slot < LED_TEXT_COUNT)
        return Texts[static_cast<size_t>(item.Slot)].data();
    if (item.Kind == TItemRef::Graphic && item.Slot >= 0 && item.Slot < LED_GRAPH_COUNT)
        return Graphs[static_cast<size_t>(item.Slot)].data();
    return nullptr;
}

std::vector<uint8_t> THWDataValidator::ItemRecord(const TItemRef &item) const
{
    // The cast only reuses the lookup; the record is read, never changed.
    const uint8_t *rec = const_cast<THWDataValidator *>(this)->ItemRecordData(item);
    if (!rec)
        return {};
    return std::vector<uint8_t>(rec, rec + (item.Kind == TItemRef::Text ? LED_TEXT_RECORD_SIZE : LED_GRAPH_RECORD_SIZE));
}

void THWDataValidator::SetItemRecord(const TItemRef &item, const std::vector<uint8_t> &bytes)
{
    uint8_t *rec = ItemRecordData(item);
    const size_t size = item.Kind == TItemRef::Text ? LED_TEXT_RECORD_SIZE : LED_GRAPH_RECORD_SIZE;
    // Bytes of any other size are ignored without notice. A caller must pass the whole record,
    // index byte included.
    if (rec && bytes.size() == size)
        std::copy(bytes.begin(), bytes.end(), rec);
}

void THWDataValidator::SetItemSettings(const TItemRef &item, uint8_t speed, uint8_t brightness, uint8_t effect,
                                       uint8_t showTime)
{
    uint8_t *rec = ItemRecordData(item);
    if (!rec)
        return;
    // The index byte is rewritten to the slot, so the record routes correctly when it is written
    // or loaded.
    rec[LED_REC_INDEX] = static_cast<uint8_t>(item.Slot);
    rec[LED_REC_SPEED] = speed;
    rec[LED_REC_BRIGHTNESS] = brightness;
    rec[LED_REC_EFFECT] = effect;
    rec[LED_REC_SHOWTIME] = showTime;
}

namespace {
int ListBit(const TItemRef &item)
{
    // Texts take bits 0 to LED_TEXT_COUNT − 1 and graphics follow them. Graphic slot 2 is bit
    // LED_TEXT_COUNT + 2.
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
    // Settings, or a slot out of range, gives bit −1 and so is never in the list.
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
    // These are the same tests isDifferent uses, but every differing item is collected. Settings
    // are reported with slot 0.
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
    // Every value of this layer is copied, the clock included. The loaded parameters and the base
    // state are not copied.
    DisplayMode = from.DisplayMode;
    DefaultSpeed = from.DefaultSpeed;
    DefaultBrightness = from.DefaultBrightness;
    ListMask = from.ListMask;
    Clock = from.Clock;
    Texts = from.Texts;
    Graphs = from.Graphs;
}

} // namespace lumeno
