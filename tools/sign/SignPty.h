#pragma once
// The virtual sign's end of a pseudo-terminal. The sign reads and writes the
// master side; the tool opens the slave side by its path like a serial port.
//
// The sign keeps one descriptor of the slave side open for its whole life,
// so the master never sees a hang-up when the tool closes and reopens the
// port. An inotify watch on the slave path reports the tool's opens and
// closes; when no other process holds the port any more the sign clears the exclusive-use flag
// the tool set (TIOCEXCL stays on a terminal as long as anyone holds it open,
// which would lock every later open by a normal user out), puts the line back
// to raw mode and drops any answer bytes the tool did not read.
//
// Single-threaded: used by the sign's poll loop only.

#include <cstdint>
#include <string>

namespace lumeno {

class TSignPty {
public:
    TSignPty() = default;
    ~TSignPty();
    TSignPty(const TSignPty &) = delete;
    TSignPty &operator=(const TSignPty &) = delete;

    // Creates the pair; false with a reason.
    bool Open(std::string &error);
    // Closes both sides: the tool sees its port vanish (EIO / hang-up).
    void Close();

    int MasterFd() const { return FMaster; }
    // Descriptor to poll for the tool's opens and closes (-1 without inotify).
    int WatchFd() const { return FWatch; }
    const std::string &SlavePath() const { return FSlavePath; }

    enum class TEvent { None, ToolOpened, ToolClosed };
    // Reads the pending open/close notes. ToolClosed when no other process
    // holds the port any more (the line is already cleaned up then),
    // ToolOpened when one holds it again.
    TEvent ReadWatch();
    // False when the watch shows that no program holds the port open; true
    // when someone does, or when opens cannot be watched.
    bool ToolPresent() const { return FWatch < 0 || FToolPresent; }
    // Bytes the sign sent that the tool has not read yet.
    int PendingForTool() const;
    // The line speed the tool set on its side, in bits per second (free
    // rates included); 0 when it cannot be read.
    uint32_t LineSpeed() const;

private:
    void MakeRaw();
    // True when another process holds a descriptor of the slave side.
    bool OthersHoldSlave() const;

    int FMaster = -1;
    int FSlave = -1;
    int FWatch = -1;
    bool FToolPresent = false;
    std::string FSlavePath;
};

// Symbolic link `link` -> `target`. An existing symbolic link is replaced;
// any other existing file is left alone and reported.
bool MakeSignLink(const std::string &target, const std::string &link, std::string &error);
// Removes `link` when it is a symbolic link to `target`.
void RemoveSignLink(const std::string &target, const std::string &link);
// Folder where running virtual signs publish their links:
// $XDG_RUNTIME_DIR/lumeno, or /tmp/lumeno-<uid> without XDG_RUNTIME_DIR.
std::string SignLinkFolder();
// Creates the folder (mode 0700) when needed, refusing one that is not a
// folder of this user, and removes links "sign-<pid>" of processes that no
// longer run. False with a reason.
bool PrepareSignLinkFolder(const std::string &folder, std::string &error);

} // namespace lumeno
