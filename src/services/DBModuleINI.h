#pragma once
// The settings module: keeps the application settings record in the INI file
// "led.ini", section "Application", one key per field:
//   Lang, X, Y, W, H, M, ComPort, ComSpeed (written in this order);
// a TLS address's files in a section of its own, "Secure ADDRESS", keys CA,
// Cert, Key (empty values: the system's trust store, no client certificate).
// A missing file, a missing key or a value that cannot be read gives that
// field's default. The file is opened only for one read or write.
// Window thread only.

#include "IDataBaseModule.h"
#include "PortAddress.h"

#include <QString>

namespace lumeno {

// Where the settings file lives: "conf/led.ini" beside the program when that
// folder already exists and is writable (portable use), or when the program
// runs from its CMake build tree (the folder is made there when missing);
// otherwise, as for every installed program and for root too,
// $XDG_CONFIG_HOME/lumeno/led.ini (~/.config/lumeno/led.ini when unset or
// relative). Nothing is ever created beside an installed program.
// ProgramDir empty means the folder of the running program.
QString DefaultSettingsFile(const QString &ProgramDir = QString());

class TDBMINI : public ICustomDataBaseModule {
public:
    // FileName empty: the default location, worked out at each read and write.
    explicit TDBMINI(const QString &FileName = QString());

    // The file this module reads and writes.
    QString FileName() const;

    bool Compatible() override { return true; }
    bool OpenDB() override { return true; }
    void CloseDB() override {}

    // Replaces DBC->FBlob with the 283-byte record read from the file.
    void ReadConfig(TDBConfig *DBC) override;
    // Writes the record held by the first 283 bytes of DBC->FBlob.
    bool WriteConfig(const TDBConfig *DBC) override;

    // The same, on a record directly.
    TConfigData ReadSettings();
    void WriteSettings(const TConfigData &Config);

    // The placement of a further window in a section of its own (the record
    // above keeps its fixed layout); unset fields are -1.
    TFormParameters ReadWindowPlacement(const std::string &Section);
    void WriteWindowPlacement(const std::string &Section, const TFormParameters &Placement);

    // The files kept for a TLS address; false when none are kept.
    bool ReadTlsFiles(const QString &Address, TTlsFiles &Files);
    void WriteTlsFiles(const QString &Address, const TTlsFiles &Files);

private:
    QString FFileName;
};

} // namespace lumeno
