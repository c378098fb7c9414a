/*
 * Recognises the network port schemes and takes a network port name apart into scheme kind, host
 * and port. SchemeOf matches a name against the scheme table without regard to case, and
 * IsNetworkPort, IsTlsPort and ParseNetworkPort all start from it. NetworkPortForms builds the
 * list of accepted forms from the same table, so a scheme added there shows up in messages too.
 */
#include "PortAddress.h"

#include "Translations.h"

#include <cctype>
#include <cstring>

namespace lumeno {

namespace {

struct TScheme {
    const char *Prefix; // lower case, with "://"
    TPortKind Kind;
};

// Every network scheme, in the order the messages list them.
constexpr TScheme kSchemes[] = {
    {"socket://", pkSocket},
    {"tcp://", pkSocket},
    {"rfc2217://", pkRfc2217},
    {"tls://", pkTls},
    {"rfc2217+tls://", pkRfc2217Tls},
};

// Only the name is lowered; the prefix must already be lower case, which every table entry is.
bool StartsWithNoCase(const std::string &s, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// The first matching entry wins; no prefix in the table is a prefix of another, so order does not
// change the result.
const TScheme *SchemeOf(const std::string &name)
{
    for (const TScheme &s : kSchemes)
        if (StartsWithNoCase(name, s.Prefix))
            return &s;
    return nullptr;
}

} // namespace

std::string TPortAddress::HostPort() const
{
    // A host with a colon can only be an IPv6 address, so it gets its brackets back: "::1" and
    // 8080 give "[::1]:8080".
    const std::string h = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    return h + ":" + std::to_string(Port);
}

bool IsNetworkPort(const std::string &name)
{
    return SchemeOf(name) != nullptr;
}

bool IsTlsPort(const std::string &name)
{
    const TScheme *s = SchemeOf(name);
    return s != nullptr && (s->Kind == pkTls || s->Kind == pkRfc2217Tls);
}

// out is written only on success, so a failed parse leaves the caller's value as it was.
bool ParseNetworkPort(const std::string &name, TPortAddress &out)
{
    const TScheme *scheme = SchemeOf(name);
    if (scheme == nullptr)
        return false;
    TPortAddress a;
    a.Kind = scheme->Kind;
    const std::string rest = name.substr(std::strlen(scheme->Prefix));
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close < 2 || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        a.Host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        // The last colon splits host from port, and a host still holding a colon is refused.
        colon = rest.rfind(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        a.Host = rest.substr(0, colon);
        if (a.Host.find(':') != std::string::npos)
            return false; // an IPv6 address needs its brackets
    }
    for (char c : a.Host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '/' || c == '[' || c == ']' || c == '@')
            return false;
    }
    const std::string port = rest.substr(colon + 1);
    // At most five digits keeps the value below 100000, so it cannot overflow; 0 and anything
    // above 65535 are then refused.
    if (port.empty() || port.size() > 5)
        return false;
    uint32_t value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    a.Port = static_cast<uint16_t>(value);
    out = a;
    return true;
}

std::string NetworkPortForms()
{
    // Every scheme but the last goes into the comma list; the last fills the "or" slot of the
    // translated text.
    constexpr size_t n = sizeof kSchemes / sizeof kSchemes[0];
    std::string list;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (!list.empty())
            list += ", ";
        list += std::string(kSchemes[i].Prefix) + "HOST:PORT";
    }
    return FillText(TrText("Link", "%1 or %2"), {list, std::string(kSchemes[n - 1].Prefix) + "HOST:PORT"});
}

} // namespace lumeno
