#pragma once
// Serial port discovery: the serial devices the system announces, in the
// order it yields them, with their names as the system gives them (ttyUSB0,
// ttyACM0, ttyS0), followed by the running virtual signs, listed by the path
// of the link each one publishes. Nothing is sorted or de-duplicated, and no
// failure escapes: a device that cannot be examined is simply left out.
// Window thread (or any single thread); keeps no state.

#include <QList>
#include <QString>
#include <QStringList>

namespace lumeno {

struct TSerialPortEntry {
    QString Name;        // what the port list shows and the driver opens
    QString Description; // a readable line for a tool tip (may be empty)
};

// Every discovered port; with OnlyOpenable only those that can be opened for
// reading and writing right now (not held by another program).
QList<TSerialPortEntry> ListSerialPortEntries(bool OnlyOpenable);
// The names of ListSerialPortEntries.
QStringList ListSerialPorts(bool OnlyOpenable);

// Folder where running virtual signs publish their links:
// $XDG_RUNTIME_DIR/lumeno, or /tmp/lumeno-<uid> when XDG_RUNTIME_DIR is unset.
QString VirtualSignLinkFolder();
// The links in that folder whose target exists, by name, as absolute paths.
QList<TSerialPortEntry> ListVirtualSignPorts();

// The device path of a port name: a name starting with '/' is a path already,
// and so is a network port (socket://..., rfc2217://...); anything else lives
// in /dev.
QString SerialPortDevicePath(const QString &Name);
// Opens the port for reading and writing without waiting and without making
// it the controlling terminal, checks that no other program holds its lock,
// and closes it again. False for a network port, which is never opened here.
bool IsSerialPortOpenable(const QString &Name);

} // namespace lumeno
