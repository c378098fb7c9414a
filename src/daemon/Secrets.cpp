/*
 * Finds secret files, reads them through ReadPrivateFile with a 1 MiB cap, and turns a token file
 * into a table of roles. The table keeps only the SHA-256 digest of each token, never the token
 * text. RoleOf hashes the bearer token from a header and compares that digest in full with every
 * entry.
 */
#include "Secrets.h"

#include "PrivateFile.h"

#include <cstdlib>
#include <cstring>

#include <QCryptographicHash>
#include <QList>

namespace lumeno {

namespace {

constexpr size_t kMaxSecretBytes = 1 << 20;
constexpr size_t kMinTokenLength = 32;

// SHA-256 always gives 32 bytes, which fills the array exactly and makes every comparison the same
// length whatever the token's length.
std::array<uint8_t, 32> Digest(const QByteArray &token)
{
    const QByteArray d = QCryptographicHash::hash(token, QCryptographicHash::Sha256);
    std::array<uint8_t, 32> out{};
    std::memcpy(out.data(), d.constData(), out.size());
    return out;
}

// Rejects blanks, control characters, DEL and any byte of 0x80 or above. Those bytes fall below
// 0x21 when char is signed and at or above 0x7F when it is unsigned.
bool Printable(const QByteArray &token)
{
    for (char c : token)
        if (c <= 0x20 || c >= 0x7F)
            return false;
    return true;
}

} // namespace

std::string SecretPath(const std::string &name)
{
    // An empty name, an absolute name, or an unset or empty variable returns the name unchanged.
    // Otherwise "tokens" becomes "$CREDENTIALS_DIRECTORY/tokens".
    if (!name.empty() && name[0] != '/') {
        const char *dir = std::getenv("CREDENTIALS_DIRECTORY");
        if (dir && *dir)
            return std::string(dir) + "/" + name;
    }
    return name;
}

bool ReadSecretFile(const std::string &name, QByteArray &content, std::string &error)
{
    const std::string path = SecretPath(name);
    std::string text;
    const TPrivateFileResult r = ReadPrivateFile(path, text, kMaxSecretBytes);
    if (r.Error != pfOk) {
        error = PrivateFileErrorText(path, r);
        return false;
    }
    content = QByteArray(text.data(), static_cast<int>(text.size()));
    return true;
}

bool TTokenTable::Parse(const QByteArray &content, std::string &error)
{
    // The table is cleared first. A failure returns with whichever entries preceded the bad line.
    FTokens.clear();
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // '#' anywhere starts a comment, so a token cannot contain '#'.
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        // simplified() trims and collapses whitespace, so a blank or comment-only line gives a
        // single empty word and is skipped.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 1 && words[0].isEmpty())
            continue;
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        const QByteArray &token = words[0];
        if (words.size() > 2 || (words.size() == 2 && words[1] != "read-only")) {
            error = where + "expected a token, optionally followed by \"read-only\"";
            return false;
        }
        if (static_cast<size_t>(token.size()) < kMinTokenLength || !Printable(token)) {
            error = where + "a token must be at least 32 printable characters without blanks";
            return false;
        }
        TEntry e;
        e.Digest = Digest(token);
        e.Role = words.size() == 2 ? TTokenRole::ReadOnly : TTokenRole::ReadWrite;
        FTokens.push_back(e);
    }
    if (FTokens.empty()) {
        error = "no token in the file";
        return false;
    }
    return true;
}

TTokenRole TTokenTable::RoleOf(const std::string &authorization) const
{
    static const std::string scheme = "Bearer ";
    // The scheme match is case-sensitive, and the header needs at least one character after
    // "Bearer ".
    if (authorization.size() <= scheme.size() || authorization.compare(0, scheme.size(), scheme) != 0)
        return TTokenRole::None;
    // Digests of equal length, compared in full against every entry: the
    // time taken says nothing about how much of a token was right.
    const std::array<uint8_t, 32> given =
        Digest(QByteArray::fromStdString(authorization.substr(scheme.size())));
    TTokenRole role = TTokenRole::None;
    for (const TEntry &e : FTokens) {
        uint8_t diff = 0;
        for (size_t k = 0; k < given.size(); ++k)
            diff |= static_cast<uint8_t>(given[k] ^ e.Digest[k]);
        const bool match = diff == 0;
        // The loop never breaks early. A token listed both with and without read-only gets
        // ReadWrite, because ReadWrite is never replaced.
        if (match && role != TTokenRole::ReadWrite)
            role = e.Role;
    }
    return role;
}

} // namespace lumeno
