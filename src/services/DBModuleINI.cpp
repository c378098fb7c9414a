#include "DBModuleINI.h"

#include "FormParameters.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumeno {

namespace {

const std::string SectionApplication = "Application";

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // No application object (command-line helpers, tests): ask the system.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

// The folder of the file, created with its parents when missing.
bool EnsureFolder(const QString &fileName)
{
    return QDir().mkpath(QFileInfo(fileName).absolutePath());
}

// A program built but not installed: its folder (or the folder above, for
// the build's bin/) holds the build's CMakeCache.txt.
bool InBuildTree(const QString &ProgramDir)
{
    const QDir dir(ProgramDir);
    return QFileInfo::exists(dir.filePath(QStringLiteral("CMakeCache.txt"))) ||
           QFileInfo::exists(dir.filePath(QStringLiteral("../CMakeCache.txt")));
}

} // namespace

QString DefaultSettingsFile(const QString &ProgramDir)
{
    const QString base = ProgramDir.isEmpty() ? ProgramFolder() : ProgramDir;
    const QString portable = QDir(base).filePath(QStringLiteral("conf"));
    const QFileInfo info(portable);
    // Only a portable folder that already holds conf/, or the build tree, keeps
    // its settings beside the program; nothing is ever made beside an
    // installed one (not even by root, who could write there).
    const bool besideProgram = info.isDir() ? info.isWritable() : InBuildTree(base) && QDir().mkpath(portable);
    if (besideProgram)
        return QDir(portable).filePath(QStringLiteral("led.ini"));

    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("lumeno/led.ini"));
}

TDBMINI::TDBMINI(const QString &FileName) : FFileName(FileName) {}

QString TDBMINI::FileName() const
{
    return FFileName.isEmpty() ? DefaultSettingsFile() : FFileName;
}

TConfigData TDBMINI::ReadSettings()
{
    const QString file = FileName();
    EnsureFolder(file); // a folder that cannot be made just gives the defaults
    TIniFile ini(file);
    const TConfigData d = DefaultConfigData();
    TConfigData c = d;

    const QString lang = QString::fromStdString(ini.ReadString(SectionApplication, "Lang", d.Lang().toStdString()));
    c.SetLang(lang.left(5));
    c.FRM_MAIN = ReadFormParameters(ini, SectionApplication, d.FRM_MAIN);
    const QString port =
        QString::fromStdString(ini.ReadString(SectionApplication, "ComPort", d.ComPort().toStdString()));
    c.SetComPort(port.left(255));
    c.CONN_COM_SPEED = ini.ReadInteger(SectionApplication, "ComSpeed", d.CONN_COM_SPEED);
    return c;
}

void TDBMINI::WriteSettings(const TConfigData &Config)
{
    const QString file = FileName();
    EnsureFolder(file); // a failure shows up as the write error below
    TIniFile ini(file);
    ini.WriteString(SectionApplication, "Lang", Config.Lang().toStdString());
    WriteFormParameters(ini, SectionApplication, Config.FRM_MAIN);
    ini.WriteString(SectionApplication, "ComPort", Config.ComPort().toStdString());
    ini.WriteInteger(SectionApplication, "ComSpeed", Config.CONN_COM_SPEED);
}

namespace {
std::string TlsSection(const QString &Address)
{
    return "Secure " + Address.trimmed().toStdString();
}
} // namespace

bool TDBMINI::ReadTlsFiles(const QString &Address, TTlsFiles &Files)
{
    TIniFile ini(FileName());
    const std::string section = TlsSection(Address);
    if (!ini.ValueExists(section, "CA") && !ini.ValueExists(section, "Cert") && !ini.ValueExists(section, "Key"))
        return false;
    Files.Ca = ini.ReadString(section, "CA", std::string());
    Files.Cert = ini.ReadString(section, "Cert", std::string());
    Files.Key = ini.ReadString(section, "Key", std::string());
    return true;
}

void TDBMINI::WriteTlsFiles(const QString &Address, const TTlsFiles &Files)
{
    const QString file = FileName();
    EnsureFolder(file);
    TIniFile ini(file);
    const std::string section = TlsSection(Address);
    ini.WriteString(section, "CA", Files.Ca);
    ini.WriteString(section, "Cert", Files.Cert);
    ini.WriteString(section, "Key", Files.Key);
}

TFormParameters TDBMINI::ReadWindowPlacement(const std::string &Section)
{
    TIniFile ini(FileName());
    return ReadFormParameters(ini, Section, TFormParameters{});
}

void TDBMINI::WriteWindowPlacement(const std::string &Section, const TFormParameters &Placement)
{
    const QString file = FileName();
    EnsureFolder(file);
    TIniFile ini(file);
    WriteFormParameters(ini, Section, Placement);
}

void TDBMINI::ReadConfig(TDBConfig *DBC)
{
    if (!DBC)
        return;
    DBC->FBlob.clear();
    DBC->FBlob = ConfigToBlob(ReadSettings());
}

bool TDBMINI::WriteConfig(const TDBConfig *DBC)
{
    if (!DBC || DBC->FBlob.size() < ConfigDataSize)
        return false;
    WriteSettings(ConfigFromBlob(DBC->FBlob.left(ConfigDataSize)));
    return true;
}

} // namespace lumeno
