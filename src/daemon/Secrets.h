#pragma once
// Secret files (the token file, the TLS key) and the tokens they hold.
//
// A secret file that others can read, or that anyone but its owner can
// write, is refused: group-readable is fine (root:lumeno 0640 is the normal
// set-up). A relative name is looked up in systemd's credentials folder
// ($CREDENTIALS_DIRECTORY) when the service runs with one.
//
// Tokens: one per line, at least 32 characters (printable ASCII without
// blanks), optionally followed by "read-only"; '#' starts a comment. A
// request's token is compared with every token in constant time. Tokens are
// never logged nor put into messages.
//
// Pure functions and a read-only table; any thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>

namespace lumeno {

// The path a secret file's name stands for (see above).
std::string SecretPath(const std::string &name);
// Reads a secret file (at most 1 MB) after checking its permissions through
// the opened descriptor. False with `error` naming the file and the reason.
bool ReadSecretFile(const std::string &name, QByteArray &content, std::string &error);

enum class TTokenRole { None, ReadOnly, ReadWrite };

class TTokenTable {
public:
    // Parses a token file's content; false with `error` naming the line.
    bool Parse(const QByteArray &content, std::string &error);
    bool Empty() const { return FTokens.empty(); }
    size_t Size() const { return FTokens.size(); }
    // The role of the token an "Authorization: Bearer TOKEN" header carries;
    // None for a missing, malformed or unknown token.
    TTokenRole RoleOf(const std::string &authorization) const;

private:
    struct TEntry {
        std::array<uint8_t, 32> Digest{};
        TTokenRole Role = TTokenRole::ReadWrite;
    };
    std::vector<TEntry> FTokens;
};

} // namespace lumeno
