#include "Secrets.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QList>

namespace lumeno {

namespace {

constexpr off_t kMaxSecretBytes = 1 << 20;
constexpr size_t kMinTokenLength = 32;

std::array<uint8_t, 32> Digest(const QByteArray &token)
{
    const QByteArray d = QCryptographicHash::hash(token, QCryptographicHash::Sha256);
    std::array<uint8_t, 32> out{};
    std::memcpy(out.data(), d.constData(), out.size());
    return out;
}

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    if (st.st_mode & S_IROTH) {
        ::close(fd);
        error = path + ": other users can read it (chmod o-r; root:lumeno 0640 is the usual set-up)";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        ::close(fd);
        error = path + ": users other than its owner can write it (chmod go-w)";
        return false;
    }
    if (st.st_size > kMaxSecretBytes) {
        ::close(fd);
        error = path + ": larger than 1 MB";
        return false;
    }
    content.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<int>(n));
        if (content.size() > kMaxSecretBytes) {
            ::close(fd);
            error = path + ": larger than 1 MB";
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool TTokenTable::Parse(const QByteArray &content, std::string &error)
{
    FTokens.clear();
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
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
        if (match && role != TTokenRole::ReadWrite)
            role = e.Role;
    }
    return role;
}

} // namespace lumeno
