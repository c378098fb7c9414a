/*
 * Creates and owns the pseudo-terminal the virtual sign serves, and keeps track of whether a tool
 * holds its slave side. Open builds the pair and the sign's own slave descriptor, then sets an
 * inotify watch on the slave path. The poll loop calls ReadWatch when that watch is readable; a
 * close, or an open seen together with one, triggers a scan of /proc for other holders, and the
 * port is cleaned up once none remain. The free functions publish and tidy the symbolic links that
 * name a running sign's port in a per-user folder.
 */
#include "SignPty.h"

#include "CPDrv.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace lumeno {

TSignPty::~TSignPty()
{
    Close();
}

bool TSignPty::Open(std::string &error)
{
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[PATH_MAX];
    // The slave cannot be opened until grantpt and unlockpt have run; ptsname_r then gives its
    // path, such as /dev/pts/3.
    if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0 || ::ptsname_r(FMaster, name, sizeof name) != 0) {
        error = std::string("cannot prepare the pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    FSlavePath = name;
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    FSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FSlave < 0) {
        error = "cannot open " + FSlavePath + ": " + std::strerror(errno);
        Close();
        return false;
    }
    // The line starts raw at 57600 baud; CLOCAL makes the line ignore modem-control status and
    // CREAD lets it receive.
    MakeRaw();
    // Without inotify the sign still works; only the clean-up after the
    // tool's close is missing (see the header).
    FWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch is added after the sign opened its own slave descriptor, so that open is never
    // reported. If the watch cannot be added the sign runs without it, and ToolPresent then always
    // reads true.
    if (FWatch >= 0 && ::inotify_add_watch(FWatch, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(FWatch);
        FWatch = -1;
    }
    return true;
}

void TSignPty::MakeRaw()
{
    termios t{};
    if (::tcgetattr(FSlave, &t) != 0)
        return;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B57600);
    ::cfsetospeed(&t, B57600);
    ::tcsetattr(FSlave, TCSANOW, &t);
}

void TSignPty::Close()
{
    if (FWatch >= 0)
        ::close(FWatch);
    if (FSlave >= 0)
        ::close(FSlave);
    if (FMaster >= 0)
        ::close(FMaster);
    // Resetting the descriptors to -1 makes a second Close, and the destructor after a Close, do
    // nothing.
    FWatch = FSlave = FMaster = -1;
    FToolPresent = false;
}

bool TSignPty::OthersHoldSlave() const
{
    // inotify merges identical notes that follow each other (two opens in a
    // row read as one), so the notes only say when to look; who holds the
    // terminal is read from the processes' descriptor tables.
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    // An unreadable /proc counts as the port being held, so no clean-up follows.
    if (proc == nullptr)
        return true;
    bool found = false;
    while (const dirent *p = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        // Only numeric entries are processes; the sign's own process is skipped because it always
        // holds the slave.
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR *fds = ::opendir(fdDir.c_str());
        if (fds == nullptr)
            continue; // gone, or another user's (who cannot open our terminal anyway)
        while (const dirent *f = ::readdir(fds)) {
            char target[PATH_MAX];
            // readlink does not add a terminating zero, so one byte is kept free for it.
            const ssize_t n = ::readlink((fdDir + "/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = '\0';
            if (FSlavePath == target) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found)
            break;
    }
    ::closedir(proc);
    return found;
}

TSignPty::TEvent TSignPty::ReadWatch()
{
    bool opened = false, closed = false;
    if (FWatch < 0)
        return TEvent::None;
    // The buffer is aligned so that each event header can be read in place.
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(FWatch, buf, sizeof buf);
        // The watch is non-blocking, so reading stops once every pending note has been taken.
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            // Each note is its header followed by `len` bytes of name, so this steps to the next
            // note.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_OPEN)
                opened = true;
            // A queue overflow may have lost a close, so it is handled as one and sends ReadWatch
            // to the scan below.
            if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_Q_OVERFLOW))
                closed = true;
        }
    }
    const bool wasPresent = FToolPresent;
    if (!closed) {
        FToolPresent = FToolPresent || opened;
        // With no close among the notes an open can only add presence; ToolOpened is reported only
        // when the tool was not already present.
        return opened && !wasPresent ? TEvent::ToolOpened : TEvent::None;
    }
    FToolPresent = OthersHoldSlave();
    // If the scan finds nobody but an open was among the notes, the scan is repeated once after 5
    // ms.
    if (!FToolPresent && opened) {
        // An open is noted a moment before its descriptor shows in the
        // process's table; look once more before calling the port free.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        FToolPresent = OthersHoldSlave();
    }
    if (FToolPresent)
        return wasPresent ? TEvent::None : TEvent::ToolOpened;
    // Clears the exclusive-use flag, restores the raw settings the tool may have changed, and
    // discards the sign's answers still waiting to be read on the slave side.
    if (FSlave >= 0) {
        ::ioctl(FSlave, TIOCNXCL);
        MakeRaw();
        ::tcflush(FSlave, TCIFLUSH);
    }
    return TEvent::ToolClosed;
}

int TSignPty::PendingForTool() const
{
    int n = 0;
    // Counts the bytes waiting to be read on the slave side, which are the sign's unread answers;
    // 0 when there is no slave or the count cannot be read.
    if (FSlave < 0 || ::ioctl(FSlave, FIONREAD, &n) != 0)
        return 0;
    return n;
}

uint32_t TSignPty::LineSpeed() const
{
    // The master side reports the settings of the slave side, where the
    // tool sets its speed.
    return TCommPortDriver::LineSpeed(FMaster);
}

bool MakeSignLink(const std::string &target, const std::string &link, std::string &error)
{
    struct stat st {};
    // lstat looks at the link itself, so an existing link is replaced even when its target is
    // gone.
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a symbolic link; not replacing it";
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        error = "cannot create the link " + link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RemoveSignLink(const std::string &target, const std::string &link)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    // A missing path, or one that is not a symbolic link, makes readlink fail, and nothing is
    // removed.
    if (n < 0)
        return;
    buf[n] = '\0';
    // The link is removed only while it still points at this sign's port, so a link that now
    // points elsewhere stays.
    if (target == buf)
        ::unlink(link.c_str());
}

std::string SignLinkFolder()
{
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        return std::string(xdg) + "/lumeno";
    // The user id in the fallback name keeps different users' signs in separate folders.
    return "/tmp/lumeno-" + std::to_string(::getuid());
}

bool PrepareSignLinkFolder(const std::string &folder, std::string &error)
{
    // An existing entry is accepted here; the lstat below then decides whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat refuses a symbolic link that stands in place of the folder, and the owner must be the
    // current user.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = folder + " is not a folder of this user";
        return false;
    }
    if (DIR *d = ::opendir(folder.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("sign-", 0) != 0)
                continue;
            char *end = nullptr;
            const long pid = std::strtol(name.c_str() + 5, &end, 10);
            if (*end != '\0' || pid <= 0)
                continue;
            // Signal 0 only tests whether the process exists. Only ESRCH removes the link, so
            // "sign-1234" goes when no process 1234 exists, a link of another user's process
            // (EPERM) stays, and a name such as "sign-12x" was skipped above.
            if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                ::unlink((folder + "/" + name).c_str());
        }
        ::closedir(d);
    }
    return true;
}

} // namespace lumeno
