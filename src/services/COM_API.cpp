/*
 * Lists the ports a sign may be reached on: first the serial devices the system reports, when the
 * build has Qt's serial port module, then the links that running virtual signs publish in a
 * per-user folder. With OnlyOpenable each candidate is probed through the port driver and dropped
 * if it cannot be opened. ListSerialPorts keeps only the names, in the same order.
 */
#include "COM_API.h"

#include "CPDrv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "CPDrv.h"

#if defined(QT_SERIALPORT_LIB) && __has_include(<QSerialPortInfo>)
#include <QSerialPortInfo>
// Defined only when the serial port module is linked and its header is found; without it only
// virtual signs are listed.
#define LUMENO_HAVE_SERIALPORT 1
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno {

namespace {

#ifdef LUMENO_HAVE_SERIALPORT
// Description first, then the manufacturer unless the description already contains it, then the
// system location in parentheses. Description "USB Serial" with location "/dev/ttyUSB0" gives "USB
// Serial (/dev/ttyUSB0)"; with an empty description the result is just "/dev/ttyUSB0".
QString DescribeDevice(const QSerialPortInfo &info)
{
    QString text = info.description();
    if (!info.manufacturer().isEmpty() && !text.contains(info.manufacturer()))
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + info.manufacturer();
    const QString location = info.systemLocation();
    if (!location.isEmpty())
        text += text.isEmpty() ? location : QStringLiteral(" (") + location + u')';
    return text;
}
#endif

} // namespace

QString SerialPortDevicePath(const QString &Name)
{
    return QString::fromStdString(TCommPortDriver::DevicePath(Name.toStdString()));
}

bool IsSerialPortOpenable(const QString &Name)
{
    // Opened exactly as a connection would, and closed again; a sign server is
    // never connected to just to see whether it answers.
    return !Name.isEmpty() && !IsNetworkPort(Name.toStdString()) &&
           TCommPortDriver::ProbePort(SerialPortDevicePath(Name).toStdString()) == 0;
}

QString VirtualSignLinkFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("lumeno"));
    // The user id keeps each user's fallback folder apart; ListVirtualSignPorts still checks who
    // owns it.
    return QStringLiteral("/tmp/lumeno-%1").arg(::getuid());
}

QList<TSerialPortEntry> ListVirtualSignPorts()
{
    QList<TSerialPortEntry> result;
    const QString folder = VirtualSignLinkFolder();
    const QByteArray folderPath = QFile::encodeName(folder);
    struct stat st {};
    // A shared /tmp folder that another user made is not trusted.
    if (::lstat(folderPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return result;

    const QDir dir(folder);
    // System is included so that links to device nodes are listed; sorting by name gives a stable
    // order.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : entries) {
        if (!fi.isSymLink() || !fi.exists()) // stale link of a sign that is gone
            continue;
        // The absolute path of the link is the port name, so the driver opens the link itself.
        result.append({fi.absoluteFilePath(),
                       QCoreApplication::translate("COM_API", "Virtual sign (%1)").arg(fi.symLinkTarget())});
    }
    return result;
}

QList<TSerialPortEntry> ListSerialPortEntries(bool OnlyOpenable)
{
    QList<TSerialPortEntry> all;
#ifdef LUMENO_HAVE_SERIALPORT
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (info.portName().isEmpty())
            continue;
        all.append({info.portName(), DescribeDevice(info)});
    }
#endif
    all.append(ListVirtualSignPorts());
    if (!OnlyOpenable)
        return all;

    QList<TSerialPortEntry> openable;
    // Each candidate is opened and closed once here, so a port busy in another program drops out.
    for (const TSerialPortEntry &e : all)
        if (IsSerialPortOpenable(e.Name))
            openable.append(e);
    return openable;
}

QStringList ListSerialPorts(bool OnlyOpenable)
{
    QStringList names;
    for (const TSerialPortEntry &e : ListSerialPortEntries(OnlyOpenable))
        names.append(e.Name);
    return names;
}

} // namespace lumeno
