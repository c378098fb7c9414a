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

} // namespace lumeno
