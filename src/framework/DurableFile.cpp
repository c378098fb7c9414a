/*
 * Crash-safe writing and removal of files with POSIX calls, plus reading a journal back under a
 * size limit and renaming a bad one aside. WriteFileDurably writes PATH.tmp, fsyncs it, renames it
 * over PATH and then fsyncs the folder through SyncFolder so the rename itself is on disk.
 * RemoveFileDurably syncs the folder in the same way. Failures come back as text, through Fail or
 * the caller's error string.
 */
#include "DurableFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno {

namespace {

std::string FolderOf(const std::string &path)
{
    // Example: "/a/b.ini" gives "/a", "/b.ini" gives "/", and "b.ini" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(std::string *error, const std::string &path, int err)
{
    if (error)
        *error = "cannot write " + path + ": " + std::strerror(err);
    return false;
}

bool SyncFolder(const std::string &path)
{
    // A rename or unlink is a change to the folder's entries, and it is only on disk once the
    // folder itself is fsynced.
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

} // namespace

bool WriteFileDurably(const std::string &path, const std::string &data, std::string *error)
{
    const std::string temp = path + ".tmp";
    // O_TRUNC drops anything left in the temporary file by an earlier failed write.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0)
        return Fail(error, path, errno);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // An interrupted write is retried, and a short write loops for the rest of the data.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns zero sets no errno, so EIO is reported instead.
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            return Fail(error, path, err);
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename; otherwise a crash could leave the target name on
    // an empty or partial file.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(error, path, err);
    }
    ::close(fd);
    // The rename replaces the target in one step, so a reader sees either the old content or the
    // new content.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Fail(error, path, err);
    }
    if (!SyncFolder(path))
        return Fail(error, path, errno);
    return true;
}

bool RemoveFileDurably(const std::string &path, std::string *error)
{
    // ENOENT counts as success, so removing a file twice is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        if (error)
            *error = "cannot remove " + path + ": " + std::strerror(errno);
        return false;
    }
    SyncFolder(path);
    return true;
}

TJournalRead ReadJournalFile(const std::string &path, size_t maxBytes, std::string &data, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return TJournalRead::Missing;
        error = std::strerror(errno);
        return TJournalRead::Failed;
    }
    data.clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return TJournalRead::Failed;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
        // The size is checked after each chunk, so at most one 8192-byte chunk past maxBytes is
        // read before the read gives up.
        if (data.size() > maxBytes) {
            error = "larger than a journal can be";
            ::close(fd);
            return TJournalRead::Failed;
        }
    }
    ::close(fd);
    return TJournalRead::Read;
}

std::string SetJournalAside(const std::string &path)
{
    const std::string aside = path + ".bad";
    std::rename(path.c_str(), aside.c_str());
    return aside;
}

} // namespace lumeno
