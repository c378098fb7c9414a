#pragma once
// The application settings record and the carrier that moves it between the
// main window and the settings module, plus the data-module interface that
// the settings module implements.

#include "FormParameters.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace lumeno {

#pragma pack(push, 1)

// Application settings, carried as a fixed 283-byte image. The two texts are
// short strings: a length byte followed by the characters (UTF-8 bytes).
struct TConfigData {
    uint8_t APP_Lang[6];        // language code, at most 5 bytes
    TFormParameters FRM_MAIN;   // main window placement
    uint8_t CONN_COM_PORT[256]; // last serial port name, at most 255 bytes
    int32_t CONN_COM_SPEED;     // last speed in bits per second

    QString Lang() const;
    void SetLang(const QString &Value);
    QString ComPort() const;
    void SetComPort(const QString &Value);
};

#pragma pack(pop)

static_assert(sizeof(TConfigData) == 283, "settings record is 283 bytes");
static_assert(offsetof(TConfigData, FRM_MAIN) == 6, "placement at offset 6");
static_assert(offsetof(TConfigData, CONN_COM_PORT) == 23, "port at offset 23");
static_assert(offsetof(TConfigData, CONN_COM_SPEED) == 279, "speed at offset 279");

constexpr int ConfigDataSize = static_cast<int>(sizeof(TConfigData));
constexpr int DefaultComSpeed = 57600;

// Language "en", placement not set, no port, 57600 bits per second.
TConfigData DefaultConfigData();

// Short string helpers: the text is stored as UTF-8, cut at a character
// boundary so that it fits `Capacity` bytes. Reading never goes beyond the
// capacity, whatever the length byte says.
void SetShortString(uint8_t *Dest, int Capacity, const QString &Value);
QString GetShortString(const uint8_t *Source, int Capacity);

// The 283-byte image of a record and back. ConfigFromBlob gives the default
// record for any image that is not exactly 283 bytes long.
QByteArray ConfigToBlob(const TConfigData &Config);
TConfigData ConfigFromBlob(const QByteArray &Blob);

// The carrier exchanged with a data module. For the settings file only FBlob
// carries data: the 283-byte image of a TConfigData.
class TDBConfig {
public:
    explicit TDBConfig(int32_t ID) : FID(ID) {}

    int32_t FID;
    int32_t FInt = 0;
    int64_t FInt64 = 0;
    double FDouble = 0.0;
    QByteArray FBlob;
    QString FString;
};

// The part of the data-module interface that the settings module gives
// behaviour to. A null carrier makes ReadConfig and WriteConfig do nothing.
class ICustomDataBaseModule {
public:
    virtual ~ICustomDataBaseModule() = default;
    virtual bool Compatible() = 0;
    virtual bool OpenDB() = 0;
    virtual void CloseDB() = 0;
    virtual void ReadConfig(TDBConfig *DBC) = 0;
    // Returns false when nothing was written (no carrier, or a carrier whose
    // FBlob is shorter than a record). Throws EIniFileException when the file
    // cannot be written.
    virtual bool WriteConfig(const TDBConfig *DBC) = 0;
};

} // namespace lumeno
