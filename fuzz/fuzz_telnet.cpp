// Feeds arbitrary server bytes to the Telnet / COM Port Control codec in
// chunkings chosen by the input and checks what it gives back:
//   - the same stream cut differently gives the same data, the same replies
//     and the same negotiated state;
//   - data and replies never outgrow the input; replies are whole
//     negotiation answers (IAC, WILL/WONT/DO/DONT, option), at most one per
//     three input bytes;
//   - a stream without IAC is data as it stands;
//   - the input taken as data, escaped and fed to a codec, comes back exactly.
#include "TelnetCodec.h"

#include "fuzz_check.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using lumeno::TTelnetCodec;
namespace tn = lumeno::telnet;

namespace {

struct TRun {
    std::vector<uint8_t> Data;
    std::vector<uint8_t> Replies;
    TTelnetCodec::TComPortAnswer Answer;
    uint32_t Settings;
    uint32_t Baud;
    bool Mid;
};

TRun Run(const uint8_t *data, size_t size, const std::vector<size_t> &chunks, bool comPort)
{
    TTelnetCodec codec(comPort);
    const std::vector<uint8_t> greeting = codec.Greeting();
    FUZZ_CHECK(greeting.size() == (comPort ? 9u : 6u));
    TRun r;
    size_t pos = 0, k = 0;
    while (pos < size) {
        const size_t n = std::min(chunks.empty() ? size : chunks[k++ % chunks.size()], size - pos);
        codec.Feed(data + pos, n, r.Data, r.Replies);
        pos += n;
    }
    codec.Feed(nullptr, 3, r.Data, r.Replies); // a null chunk changes nothing
    r.Answer = codec.ComPortAnswer();
    r.Settings = codec.SettingAnswers();
    r.Baud = codec.ServerBaudRate();
    r.Mid = codec.MidCommand();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // Byte 0: bit 3 offers COM port control; bits 0-2 how many chunk-size
    // bytes follow, each a chunk of 1..256 bytes.
    const bool comPort = (data[0] & 8) != 0;
    const size_t nSizes = std::min<size_t>(data[0] & 7, size - 1);
    std::vector<size_t> chunks;
    for (size_t i = 0; i < nSizes; ++i)
        chunks.push_back(size_t(data[1 + i]) + 1);
    if (chunks.empty())
        chunks.push_back(1);
    const uint8_t *stream = data + 1 + nSizes;
    const size_t len = size - 1 - nSizes;

    const TRun whole = Run(stream, len, {}, comPort);
    const TRun cut = Run(stream, len, chunks, comPort);
    FUZZ_CHECK(whole.Data == cut.Data);
    FUZZ_CHECK(whole.Replies == cut.Replies);
    FUZZ_CHECK(whole.Answer == cut.Answer && whole.Settings == cut.Settings && whole.Baud == cut.Baud &&
               whole.Mid == cut.Mid);
    FUZZ_CHECK(whole.Data.size() <= len && whole.Replies.size() <= len);
    FUZZ_CHECK(whole.Replies.size() % 3 == 0);
    for (size_t i = 0; i < whole.Replies.size(); i += 3) {
        const uint8_t verb = whole.Replies[i + 1];
        FUZZ_CHECK(whole.Replies[i] == tn::IAC);
        FUZZ_CHECK(verb == tn::WILL || verb == tn::WONT || verb == tn::DO || verb == tn::DONT);
    }
    if (!comPort)
        FUZZ_CHECK(whole.Answer == TTelnetCodec::cpRefused);
    if (std::find(stream, stream + len, tn::IAC) == stream + len) {
        FUZZ_CHECK(whole.Replies.empty() && !whole.Mid);
        FUZZ_CHECK(whole.Data.size() == len && std::equal(stream, stream + len, whole.Data.begin()));
    }

    // The input as data: escaped, then cut the same way, it comes back as it was.
    std::vector<uint8_t> wire;
    TTelnetCodec::Escape(stream, len, wire);
    const TRun back = Run(wire.data(), wire.size(), chunks, comPort);
    FUZZ_CHECK(back.Data.size() == len && std::equal(stream, stream + len, back.Data.begin()));
    FUZZ_CHECK(back.Replies.empty() && !back.Mid);
    return 0;
}
