#pragma once
// What the action bar needs from the window that hosts it: the connection, the
// device model, the status bar, the settings record and the window's read,
// write and view routines. The main window implements it; tests may host the
// bar in a small window of their own.

#include "DataValidator.h"

#include <QString>

class QWidget;

namespace lumeno {

class TCOMConn;
class TSignController;
class TStatusBarUpdater;
struct TConfigData;

class IActionsHost {
public:
    virtual ~IActionsHost() = default;

    virtual TCOMConn *COM() = 0;               // null while the window is being torn down
    virtual THWDataValidator *HWDV() = 0;      // the model of the connected sign
    virtual TSignController *Controller() = 0; // runs the operations on the sign; null while torn down
    virtual TStatusBarUpdater *StatusBar() = 0;
    virtual TConfigData &Config() = 0; // the settings record written at close

    virtual void RefreshCOM() = 0;                               // rebuilds the bar's port list
    virtual void RenewValidator() = 0;                           // queues the complete read of the sign
    virtual void ExecuteCommand(const TDVCommandList *list) = 0; // queues the writes of a change list

    // The window's populate and collect handlers, given to temporary models.
    virtual void OnDVPopulate(TDataValidator &validator, int id) = 0;
    virtual void OnDVCollect(TDataValidator &validator, int id) = 0;

    // The top-level window (parent for dialogs).
    virtual QWidget *HostWindow() = 0;

    // The settings file that keeps a TLS address's files (empty: the default
    // location).
    virtual QString SettingsFileName() const { return QString(); }

    // A warning the operator confirms before a save goes on (empty: none),
    // e.g. texts with characters the sign cannot show.
    virtual QString SaveWarning() { return QString(); }

    // Ends an edit still open in a cell editor, so that it counts as an edit
    // before the bar asks whether edits would be lost.
    virtual void CommitEdits() {}

    // Whether the last read ended complete (every command answered, every
    // value received), and how many of its commands failed.
    virtual bool LastReadComplete() const = 0;
    virtual int LastReadFailures() const = 0;
};

} // namespace lumeno
