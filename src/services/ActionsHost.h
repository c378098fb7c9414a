#pragma once
// What the action bar needs from the window that hosts it: the connection, the
// device model, the status bar, the settings record and the window's read,
// write and view routines. The main window implements it; tests may host the
// bar in a small window of their own.

#include "DataValidator.h"

class QWidget;

namespace lumeno {

class TCOMConn;
class TStatusBarUpdater;
struct TConfigData;

class IActionsHost {
public:
    virtual ~IActionsHost() = default;

    virtual TCOMConn *COM() = 0;                 // null while the window is being torn down
    virtual THWDataValidator *HWDV() = 0;        // the model of the connected sign
    virtual TStatusBarUpdater *StatusBar() = 0;
    virtual TConfigData &Config() = 0;           // the settings record written at close

    virtual void RefreshCOM() = 0;               // rebuilds the bar's port list
    virtual void RenewValidator() = 0;           // queues the complete read of the sign
    virtual void ExecuteCommand(const TDVCommandList *list) = 0; // queues the writes of a change list

    // The window's populate and collect handlers, given to temporary models.
    virtual void OnDVPopulate(TDataValidator &validator, int id) = 0;
    virtual void OnDVCollect(TDataValidator &validator, int id) = 0;

    // The top-level window (parent for dialogs).
    virtual QWidget *HostWindow() = 0;

    // Whether every command of the last read sequence (from its start marker
    // to its end marker) was answered: no time-out and no error acknowledge.
    // A backup is written only after a complete read.
    virtual bool LastReadComplete() const = 0;
    // How many commands of the last read failed (time-outs and error
    // acknowledges); words the message when a backup is not written.
    virtual int LastReadFailures() const = 0;
};

} // namespace lumeno
