/*
 * Converts an urgent message to an indented JSON object and back, and keeps it in one file through
 * the durable-file helpers. Encode writes the slot 1-based and the byte records as hex. Decode
 * refuses anything whose version, kind, slot range, times, modes or record sizes differ from what
 * Encode produces. Load treats a missing file as no message and sets a damaged or unreadable one
 * aside.
 */
#include "MessageJournal.h"


#include <QJsonDocument>
#include <QJsonObject>

#include "DurableFile.h"
#include "LED_Commands.h"

namespace lumeno {

namespace {

constexpr int kJournalVersion = 1;
// The most bytes ReadJournalFile is asked to accept.
constexpr size_t kMaxJournalBytes = 64 * 1024;

QString Hex(const std::vector<uint8_t> &bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size())).toHex());
}

// Accepts only a string of exactly 2*size hex digits. The digit check is needed because
// QByteArray::fromHex skips invalid characters instead of failing.
bool FromHex(const QJsonValue &v, size_t size, std::vector<uint8_t> &out)
{
    if (!v.isString())
        return false;
    const QByteArray text = v.toString().toLatin1();
    if (static_cast<size_t>(text.size()) != 2 * size)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const QByteArray bytes = QByteArray::fromHex(text);
    out.assign(bytes.begin(), bytes.end());
    return out.size() == size;
}

// Accepts only a JSON number that is a whole value in 0..max. For example 3.0 gives 3, while 3.5,
// -1, 16 (with max 15) or a string fail.
bool Byte(const QJsonValue &v, int max, uint8_t &out)
{
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > max || d != static_cast<int>(d))
        return false;
    out = static_cast<uint8_t>(d);
    return true;
}

} // namespace

QByteArray TMessageJournal::Encode(const TUrgentMessage &m)
{
    QJsonObject o;
    o["version"] = kJournalVersion;
    o["kind"] = m.Picture ? "picture" : "text";
    o["text"] = m.Text;
    // Stored 1-based; Decode checks 1..count and then subtracts 1.
    o["slot"] = m.Slot + 1;
    // The milliseconds pass through a double, which holds integers exactly up to 2^53; Decode caps
    // both times at 1e15.
    o["started_ms"] = static_cast<double>(m.StartedMs);
    o["until_ms"] = static_cast<double>(m.UntilMs);
    o["saved_mode"] = m.SavedMode;
    o["saved_item"] = Hex(m.SavedItem);
    o["message_mode"] = m.MessageMode;
    o["message_item"] = Hex(m.MessageItem);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool TMessageJournal::Decode(const QByteArray &data, TUrgentMessage &m, std::string &error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    if (!doc.isObject()) {
        error = "not a JSON object (" + pe.errorString().toStdString() + ")";
        return false;
    }
    const QJsonObject o = doc.object();
    if (o.value("version").toInt(-1) != kJournalVersion) {
        error = "unknown version";
        return false;
    }
    const QString kind = o.value("kind").toString();
    if (kind != "text" && kind != "picture") {
        error = "unknown kind";
        return false;
    }
    TUrgentMessage r;
    r.Picture = kind == "picture";
    r.Text = o.value("text").toString();
    // The slot range and the record size depend on the kind: a picture uses the graphic table, a
    // text uses the text table.
    const int count = r.Picture ? LED_GRAPH_COUNT : LED_TEXT_COUNT;
    const size_t size = r.Picture ? LED_GRAPH_RECORD_SIZE : LED_TEXT_RECORD_SIZE;
    const int slot = o.value("slot").toInt(0);
    const double started = o.value("started_ms").toDouble(-1), until = o.value("until_ms").toDouble(-1);
    if (slot < 1 || slot > count || started < 0 || until < 0 || until > 1e15 || started > 1e15 ||
        !Byte(o.value("saved_mode"), 15, r.SavedMode) || !Byte(o.value("message_mode"), 15, r.MessageMode) ||
        !FromHex(o.value("saved_item"), size, r.SavedItem) || !FromHex(o.value("message_item"), size, r.MessageItem)) {
        error = "a field is missing or out of range";
        return false;
    }
    r.Slot = slot - 1;
    r.StartedMs = static_cast<int64_t>(started);
    r.UntilMs = static_cast<int64_t>(until);
    // Everything is decoded into a local first, so a failed check leaves the caller's message
    // untouched.
    m = r;
    return true;
}

TMessageJournal::TLoad TMessageJournal::Load(TUrgentMessage &message, std::string &error)
{
    std::string data;
    const TJournalRead read = ReadJournalFile(FPath, kMaxJournalBytes, data, error);
    if (read == TJournalRead::Missing)
        return TLoad::None;
    // A file that exists but could not be read also falls through to the set-aside path, the same
    // as one that failed to decode.
    if (read == TJournalRead::Read && Decode(QByteArray::fromStdString(data), message, error))
        return TLoad::Loaded;
    // Set aside for a person to look at; the sign is read again instead.
    error = FPath + ": " + error + "; set aside as " + SetJournalAside(FPath);
    return TLoad::Unreadable;
}

bool TMessageJournal::Save(const TUrgentMessage &message, std::string &error)
{
    const QByteArray data = Encode(message);
    return WriteFileDurably(FPath, data.toStdString(), &error);
}

bool TMessageJournal::Clear(std::string &error)
{
    return RemoveFileDurably(FPath, &error);
}

} // namespace lumeno
