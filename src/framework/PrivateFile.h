#pragma once
// Files that hold secrets (the service's token file and TLS key, the client
// keys of TLS ports): read only when nobody but their owner can write them
// and others cannot read them. Group-readable is fine (root:lumeno 0640 is
// the service's usual set-up).
//
// Pure functions; any thread.

#include <string>

namespace lumeno {

enum TPrivateFileError {
    pfOk,
    pfCannotOpen,   // errno tells (ErrnoValue)
    pfNotRegular,   // not a regular file
    pfOthersRead,   // others can read it
    pfOthersWrite,  // group or others can write it
    pfTooLarge,     // more than the limit
    pfReadFailed,   // errno tells
};

struct TPrivateFileResult {
    TPrivateFileError Error = pfOk;
    int ErrnoValue = 0;
};

// Reads `path` (at most `maxBytes`) after checking its permissions through
// the opened descriptor.
TPrivateFileResult ReadPrivateFile(const std::string &path, std::string &content, size_t maxBytes = 1 << 20);
// One line naming the file and the reason, in English (for logs and the
// service): "PATH: other users can read it (chmod o-r)".
std::string PrivateFileErrorText(const std::string &path, const TPrivateFileResult &r);

} // namespace lumeno
