#pragma once
// The journal of a sign's urgent message: what the sign held in the
// message's item and display mode before the message went up, what the
// message wrote, and when it comes down. It is written before anything is
// sent to the sign and removed only after the sign holds the operator's
// values again, so a service killed at any moment finishes the job when it
// starts again. One file per sign under the state folder, written durably
// (temporary file, sync, rename, folder sync).
//
// Not thread-safe: one object per sign, on the service's main thread.

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "DataValidator.h"

namespace lumeno {

struct TUrgentMessage {
    bool Picture = false;           // shown in the message graphic (else in the message text)
    QString Text;                   // the message's text (a picture's: the text it was drawn from, or empty)
    int Slot = 0;                   // 0-based item slot the message uses
    int64_t StartedMs = 0;          // UTC, milliseconds since the epoch
    int64_t UntilMs = 0;            // when it comes down
    uint8_t SavedMode = 0;          // the operator's display mode
    std::vector<uint8_t> SavedItem; // the operator's record of the item
    uint8_t MessageMode = 0;        // the display mode the message set
    std::vector<uint8_t> MessageItem; // the record the message wrote

    TItemRef Item() const { return TItemRef{Picture ? TItemRef::Graphic : TItemRef::Text, Slot}; }
};

class TMessageJournal {
public:
    explicit TMessageJournal(std::string path) : FPath(std::move(path)) {}
    const std::string &Path() const { return FPath; }

    enum class TLoad { None, Loaded, Unreadable };
    // Reads the journal. Unreadable: the file was damaged and has been set
    // aside as PATH.bad (the caller reads the sign again); `error` says why.
    TLoad Load(TUrgentMessage &message, std::string &error);
    bool Save(const TUrgentMessage &message, std::string &error);
    bool Clear(std::string &error);

    // The journal's content as bytes and back (pure; exposed for tests and fuzzing).
    static QByteArray Encode(const TUrgentMessage &message);
    static bool Decode(const QByteArray &data, TUrgentMessage &message, std::string &error);

private:
    std::string FPath;
};

} // namespace lumeno
