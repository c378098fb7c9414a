// Parses arbitrary bytes as a fleet file and checks the result:
//   - a refusal has a message, names a line within the file (or 0) and
//     leaves no signs;
//   - an accepted file has signs with usable, distinct names, a port each
//     and a table rate; TLS files only with a TLS port, a certificate only
//     with its key; written out again as a fleet file it reads back the same.
#include "FleetFile.h"

#include "fuzz_check.h"

#include <QString>

#include <cstdint>

using lumeno::TFleetFile;
using lumeno::TFleetSign;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TFleetFile f;
    if (!f.Parse(text)) {
        FUZZ_CHECK(!f.Error().empty());
        FUZZ_CHECK(f.Signs().empty());
        FUZZ_CHECK(f.ErrorLine() >= 0 && f.ErrorLine() <= text.count('\n') + 1);
        return 0;
    }
    FUZZ_CHECK(!f.Signs().empty() && f.Error().empty());
    QByteArray again;
    for (size_t i = 0; i < f.Signs().size(); ++i) {
        const TFleetSign &s = f.Signs()[i];
        FUZZ_CHECK(TFleetFile::UsableAsFileName(s.Name));
        FUZZ_CHECK(!s.Port.empty());
        FUZZ_CHECK(lumeno::BaudRateToValue(s.Rate) != 0);
        FUZZ_CHECK(s.TimeoutMs >= 0 && s.TimeoutMs <= TFleetFile::kMaxTimeoutMs);
        FUZZ_CHECK(s.Tls.Empty() || lumeno::IsTlsPort(s.Port));
        FUZZ_CHECK(s.Tls.Cert.empty() == s.Tls.Key.empty());
        for (size_t j = 0; j < i; ++j)
            FUZZ_CHECK(QString::fromStdString(f.Signs()[j].Name)
                           .compare(QString::fromStdString(s.Name), Qt::CaseInsensitive) != 0);
        again += "[" + QByteArray::fromStdString(s.Name) + "]\n";
        again += "port=\"" + QByteArray::fromStdString(s.Port) + "\"\n";
        again += "baud=" + QByteArray::number(lumeno::BaudRateToValue(s.Rate)) + "\n";
        if (s.TimeoutMs > 0)
            again += "timeout=" + QByteArray::number(s.TimeoutMs) + "\n";
        if (!s.Tls.Ca.empty())
            again += "ca=\"" + QByteArray::fromStdString(s.Tls.Ca) + "\"\n";
        if (!s.Tls.Cert.empty())
            again += "cert=\"" + QByteArray::fromStdString(s.Tls.Cert) + "\"\nkey=\"" +
                     QByteArray::fromStdString(s.Tls.Key) + "\"\n";
    }
    TFleetFile g;
    FUZZ_CHECK(g.Parse(again));
    FUZZ_CHECK(g.Signs().size() == f.Signs().size());
    for (size_t i = 0; i < f.Signs().size(); ++i) {
        FUZZ_CHECK(g.Signs()[i].Name == f.Signs()[i].Name);
        FUZZ_CHECK(g.Signs()[i].Port == f.Signs()[i].Port);
        FUZZ_CHECK(g.Signs()[i].Rate == f.Signs()[i].Rate);
        FUZZ_CHECK(g.Signs()[i].TimeoutMs == f.Signs()[i].TimeoutMs);
        FUZZ_CHECK(g.Signs()[i].Tls == f.Signs()[i].Tls);
    }
    return 0;
}
