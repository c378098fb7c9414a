/*
 * Packs and unpacks the fixed-size settings record. DefaultConfigData builds the starting values,
 * SetShortString and GetShortString move the two texts in and out of their length-prefixed byte
 * fields, and ConfigToBlob and ConfigFromBlob copy the whole packed record to and from a byte
 * array.
 */
#include "IDataBaseModule.h"

#include <cstring>

namespace lumeno {

TConfigData DefaultConfigData()
{
    TConfigData c{}; // every byte of the texts zeroed
    c.SetLang(QStringLiteral("en"));
    c.FRM_MAIN = TFormParameters(); // -1, -1, -1, -1, not maximized
    c.SetComPort(QString());
    c.CONN_COM_SPEED = DefaultComSpeed;
    return c;
}

void SetShortString(uint8_t *Dest, int Capacity, const QString &Value)
{
    QByteArray bytes = Value.toUtf8();
    // Example with Capacity 5: "abcdé" is six bytes, and bytes.at(5) is é's second byte (0xA9), so
    // cut steps back to 4 and "abcd" is stored with length 4.
    if (bytes.size() > Capacity) {
        qsizetype cut = Capacity;
        // Step back over continuation bytes so no character is split.
        while (cut > 0 && (static_cast<uint8_t>(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    // Zeroes the length byte and the whole text area, so the unused tail is always zero and equal
    // records give equal images.
    std::memset(Dest, 0, static_cast<size_t>(Capacity) + 1);
    Dest[0] = static_cast<uint8_t>(bytes.size());
    std::memcpy(Dest + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString GetShortString(const uint8_t *Source, int Capacity)
{
    int len = Source[0];
    // Clamps a length byte that exceeds the field, as can happen in an image read from elsewhere.
    if (len > Capacity)
        len = Capacity;
    return QString::fromUtf8(reinterpret_cast<const char *>(Source + 1), len);
}

QString TConfigData::Lang() const
{
    return GetShortString(APP_Lang, 5);
}
void TConfigData::SetLang(const QString &Value)
{
    SetShortString(APP_Lang, 5, Value);
}
QString TConfigData::ComPort() const
{
    return GetShortString(CONN_COM_PORT, 255);
}
void TConfigData::SetComPort(const QString &Value)
{
    SetShortString(CONN_COM_PORT, 255, Value);
}

QByteArray ConfigToBlob(const TConfigData &Config)
{
    return QByteArray(reinterpret_cast<const char *>(&Config), ConfigDataSize);
}

TConfigData ConfigFromBlob(const QByteArray &Blob)
{
    // Any wrong-sized image is dropped whole rather than copied in part.
    if (Blob.size() != ConfigDataSize)
        return DefaultConfigData();
    TConfigData c;
    std::memcpy(&c, Blob.constData(), sizeof c);
    return c;
}

} // namespace lumeno
