#pragma once
// Files that must survive a power cut whole or not at all: the content goes
// into a temporary file beside the target, is synced, renamed over the
// target, and the folder is synced, so that after a crash the target holds
// either the old or the new content, never a mix. Plain POSIX, any thread
// (one writer per target).

#include <string>

namespace lumeno {

// Writes `data` to `path` as above, with mode 0640 for a new file. False with
// `error` set ("cannot write PATH: reason"); the target is then unchanged.
bool WriteFileDurably(const std::string &path, const std::string &data, std::string *error = nullptr);
// Removes `path` and syncs its folder; a missing file is fine.
bool RemoveFileDurably(const std::string &path, std::string *error = nullptr);

// Reads a journal written as above, at most `maxBytes` of it. Missing: there
// is none; Failed: `error` says why (it cannot be read, or it is larger).
enum class TJournalRead { Missing, Read, Failed };
TJournalRead ReadJournalFile(const std::string &path, size_t maxBytes, std::string &data, std::string &error);
// Moves a journal that could not be used to PATH.bad, for a person to look
// at; the name it now has.
std::string SetJournalAside(const std::string &path);

} // namespace lumeno
