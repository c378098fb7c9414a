/*
 * Opens a file that holds secrets, checks its type, permissions and size on the open descriptor,
 * reads it whole, and turns each outcome into one log line.
 */
#include "PrivateFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno {

TPrivateFileResult ReadPrivateFile(const std::string &path, std::string &content, size_t maxBytes)
{
    TPrivateFileResult r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        r.Error = pfCannotOpen;
        r.ErrnoValue = errno;
        return r;
    }
    struct stat st {};
    // Checked through fstat on the descriptor, so the checks apply to the very file being read;
    // the first failing check is the one reported.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        r.Error = pfNotRegular;
    else if (st.st_mode & S_IROTH)
        r.Error = pfOthersRead;
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        r.Error = pfOthersWrite;
    else if (static_cast<uint64_t>(st.st_size) > maxBytes)
        r.Error = pfTooLarge;
    if (r.Error != pfOk) {
        ::close(fd);
        return r;
    }
    content.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Reads interrupted by a signal are retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.Error = pfReadFailed;
            r.ErrnoValue = errno;
            break;
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
        // Checked again while reading, as the file can grow after fstat.
        if (content.size() > maxBytes) {
            r.Error = pfTooLarge;
            break;
        }
    }
    ::close(fd);
    // On any error the buffer is emptied, so a caller gets the whole file or nothing.
    if (r.Error != pfOk)
        content.clear();
    return r;
}

std::string PrivateFileErrorText(const std::string &path, const TPrivateFileResult &r)
{
    switch (r.Error) {
    case pfOk: return std::string();
    case pfCannotOpen:
    case pfReadFailed: return path + ": " + std::strerror(r.ErrnoValue);
    case pfNotRegular: return path + ": not a regular file";
    case pfOthersRead: return path + ": other users can read it (chmod o-r; root:lumeno 0640 is the usual set-up)";
    case pfOthersWrite: return path + ": users other than its owner can write it (chmod go-w)";
    case pfTooLarge: return path + ": larger than 1 MB";
    }
    return path;
}

} // namespace lumeno
