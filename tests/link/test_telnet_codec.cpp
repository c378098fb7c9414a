// The Telnet / COM Port Control codec: data out of a server stream cut in any
// way, negotiation answers that never loop, subnegotiations across chunks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TelnetCodec.h"

using namespace lumeno;
using namespace lumeno::telnet;
using Bytes = std::vector<uint8_t>;

namespace {

// TOutput collects the data and reply bytes appended by every Feed call of one run.
struct TOutput {
    Bytes Data;
    Bytes Replies;
};

// Feeds `stream` cut after the given positions (ascending).
TOutput FeedCut(TTelnetCodec &codec, const Bytes &stream, const std::vector<size_t> &cuts)
{
    // FeedCut sends chunks running from each cut to the next, and a final chunk to the end. For
    // example, cuts {2, 5} on 8 bytes give 0–2, 2–5 and 5–8. A cut at 0 or at the end makes an
    // empty chunk, which Feed must accept.
    TOutput out;
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t to = i < cuts.size() ? cuts[i] : stream.size();
        codec.Feed(stream.data() + from, to - from, out.Data, out.Replies);
        from = to;
    }
    return out;
}

TOutput FeedWhole(TTelnetCodec &codec, const Bytes &stream)
{
    return FeedCut(codec, stream, {});
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct TCase {
    const char *Name;
    bool Greeted;  // the client sent its greeting first
    Bytes Stream;  // server bytes
    Bytes Data;    // expected data
    Bytes Replies; // expected replies
};

const std::vector<TCase> &Cases()
{
    // Each case gives the server bytes and exactly what the codec must produce. A doubled IAC is
    // one 0xFF data byte. Options already agreed or offered are not answered again, which is why
    // the second WILL SGA and the answers to the greeting give no reply. Refused options get DONT
    // or WONT.
    static const std::vector<TCase> cases = {
        {"plain data", true, {'a', 0, 0x1B, 0xFE}, {'a', 0, 0x1B, 0xFE}, {}},
        {"doubled IAC first", true, {IAC, IAC, 1, 2}, {0xFF, 1, 2}, {}},
        {"doubled IAC in the middle", true, {1, IAC, IAC, 2}, {1, 0xFF, 2}, {}},
        {"doubled IAC last", true, {1, 2, IAC, IAC}, {1, 2, 0xFF}, {}},
        {"four IAC are two data bytes", true, {IAC, IAC, IAC, IAC}, {0xFF, 0xFF}, {}},
        {"negotiation alone gives no data",
         true,
         {IAC, DO, OPT_COM_PORT, IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY},
         {},
         {}},
        {"echo refused", true, {IAC, WILL, OPT_ECHO, 'x'}, {'x'}, {IAC, DONT, OPT_ECHO}},
        {"terminal type refused", true, {IAC, DO, 24}, {}, {IAC, WONT, 24}},
        {"unknown option both ways", true, {IAC, WILL, 200, IAC, DO, 201}, {}, {IAC, DONT, 200, IAC, WONT, 201}},
        {"go-ahead suppression agreed once",
         true,
         {IAC, WILL, OPT_SGA, IAC, WILL, OPT_SGA, IAC, DO, OPT_SGA},
         {},
         {IAC, DO, OPT_SGA, IAC, WILL, OPT_SGA}},
        {"binary taken back",
         true,
         {IAC, WILL, OPT_BINARY, IAC, WONT, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, DONT, OPT_BINARY},
         {},
         {IAC, DONT, OPT_BINARY, IAC, WONT, OPT_BINARY}},
        {"unasked COM port request refused without the option",
         false,
         {IAC, WILL, OPT_COM_PORT},
         {},
         {IAC, DONT, OPT_COM_PORT}},
        {"commands without meaning", true, {IAC, 241, 'a', IAC, 249, IAC, SE, 'b', IAC, 246}, {'a', 'b'}, {}},
        {"baud answer between data",
         true,
         {'a', IAC, SB, OPT_COM_PORT, 101, 0, 0, 0x4B, 0, IAC, SE, 'b'},
         {'a', 'b'},
         {}},
        {"escaped IAC inside a subnegotiation is no data",
         true,
         {IAC, SB, OPT_COM_PORT, 101, 0, 0, IAC, IAC, IAC, IAC, IAC, SE, 'z'},
         {'z'},
         {}},
        {"command inside a subnegotiation ends it",
         true,
         {IAC, SB, OPT_COM_PORT, 101, 1, IAC, WILL, OPT_ECHO, 'q'},
         {'q'},
         {IAC, DONT, OPT_ECHO}},
        {"other option's subnegotiation skipped", true, {IAC, SB, 24, 1, IAC, SE, 'k'}, {'k'}, {}},
    };
    return cases;
}

// When greeted, the greeting is taken and discarded so the codec records its own offers as
// outstanding; the server's answers to them then produce no reply.
TTelnetCodec Fresh(bool greeted)
{
    TTelnetCodec c(greeted);
    if (greeted)
        (void)c.Greeting();
    return c;
}

} // namespace

TEST(TelnetCodec, TableWholeAndCutAtEveryPosition)
{
    // Each case is fed whole, in two chunks split at every position (empty chunks included), and
    // one byte at a time. The results must agree, so the codec must carry partial commands across
    // Feed calls.
    for (const TCase &t : Cases()) {
        SCOPED_TRACE(t.Name);
        TTelnetCodec whole = Fresh(t.Greeted);
        const TOutput w = FeedWhole(whole, t.Stream);
        EXPECT_EQ(w.Data, t.Data);
        EXPECT_EQ(w.Replies, t.Replies);
        // None of the table streams ends inside a command, so a whole feed leaves nothing pending.
        EXPECT_FALSE(whole.MidCommand());
        // Two chunks cut at every position, and one byte at a time.
        for (size_t cut = 0; cut <= t.Stream.size(); ++cut) {
            TTelnetCodec c = Fresh(t.Greeted);
            const TOutput o = FeedCut(c, t.Stream, {cut});
            EXPECT_EQ(o.Data, t.Data) << "cut at " << cut;
            EXPECT_EQ(o.Replies, t.Replies) << "cut at " << cut;
        }
        std::vector<size_t> every;
        for (size_t i = 1; i < t.Stream.size(); ++i)
            every.push_back(i);
        TTelnetCodec bytewise = Fresh(t.Greeted);
        const TOutput b = FeedCut(bytewise, t.Stream, every);
        EXPECT_EQ(b.Data, t.Data);
        EXPECT_EQ(b.Replies, t.Replies);
    }
}

TEST(TelnetCodec, IacAtEveryPositionOfEscapedData)
{
    // Every data byte value, with 0xFF placed at each position in turn, comes
    // back unchanged after escaping, however the escaped stream is cut.
    for (size_t at = 0; at < 6; ++at) {
        // 0xFF is inserted before each of the six data bytes in turn. Escaping doubles that single
        // 0xFF, so the wire carries one byte more than the data.
        Bytes data = {0x1B, 0x00, 0x41, 0xFE, 0x0D, 0x0A};
        data.insert(data.begin() + static_cast<long>(at), 0xFF);
        Bytes wire;
        TTelnetCodec::Escape(data.data(), data.size(), wire);
        EXPECT_EQ(wire.size(), data.size() + 1);
        for (size_t cut = 0; cut <= wire.size(); ++cut) {
            TTelnetCodec c = Fresh(true);
            const TOutput o = FeedCut(c, wire, {cut});
            EXPECT_EQ(o.Data, data) << "IAC at " << at << ", cut at " << cut;
            EXPECT_TRUE(o.Replies.empty());
        }
    }
}

TEST(TelnetCodec, ComPortAnswerAndGreeting)
{
    TTelnetCodec c(true);
    // With the COM port option the greeting offers BINARY both ways and the COM port option. The
    // answer stays pending until the server replies.
    EXPECT_EQ(c.Greeting(), (Bytes{IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, WILL, OPT_COM_PORT}));
    EXPECT_EQ(c.ComPortAnswer(), TTelnetCodec::cpPending);
    // The three-byte DO is split after each byte, and the state must change only once the whole
    // command has been seen.
    TOutput o = FeedCut(c, {IAC, DO, OPT_COM_PORT}, {1, 2});
    EXPECT_EQ(c.ComPortAnswer(), TTelnetCodec::cpAccepted);
    EXPECT_TRUE(o.Replies.empty()); // an answer to our own offer is not answered again

    TTelnetCodec refused(true);
    (void)refused.Greeting();
    // DONT on the offered option marks it refused, and it is not answered.
    o = FeedWhole(refused, {IAC, DONT, OPT_COM_PORT});
    EXPECT_EQ(refused.ComPortAnswer(), TTelnetCodec::cpRefused);
    EXPECT_TRUE(o.Replies.empty());

    // Without COM port control only BINARY is asked for.
    TTelnetCodec raw(false);
    EXPECT_EQ(raw.Greeting(), (Bytes{IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY}));
}

TEST(TelnetCodec, ServerAnswersSplitAnywhere)
{
    // Baud 65535 puts 0xFF twice into the value, doubled on the wire.
    const Bytes stream = Cat({{IAC, SB, OPT_COM_PORT, 101, 0, 0, IAC, IAC, IAC, IAC, IAC, SE},
                              {IAC, SB, OPT_COM_PORT, 102, 8, IAC, SE},
                              {IAC, SB, OPT_COM_PORT, 107, 0xB0, IAC, SE},
                              {'d'}});
    for (size_t a = 0; a <= stream.size(); ++a) {
        for (size_t b = a; b <= stream.size(); b += 3) {
            TTelnetCodec c = Fresh(true);
            const TOutput o = FeedCut(c, stream, {a, b});
            ASSERT_EQ(o.Data, Bytes{'d'}) << a << "/" << b;
            // 0x0000FFFF is 65535. Of these three answers, SettingAnswers counts 2, and the modem
            // state is reported on its own.
            EXPECT_EQ(c.ServerBaudRate(), 65535u);
            EXPECT_EQ(c.SettingAnswers(), 2u);
            EXPECT_TRUE(c.ModemStateKnown());
            EXPECT_EQ(c.ServerModemState(), 0xB0);
        }
    }
}

TEST(TelnetCodec, OverlongSubnegotiationIsSkippedWhole)
{
    // Values i % 200 never reach 0xFF, so no IAC appears before the final IAC SE. The 1000 bytes
    // must be skipped as a whole, neither buffered without limit nor passed on as data.
    Bytes stream = {IAC, SB, OPT_COM_PORT, 101};
    for (int i = 0; i < 1000; ++i)
        stream.push_back(static_cast<uint8_t>(i % 200));
    stream.insert(stream.end(), {IAC, SE, 'x'});
    TTelnetCodec c = Fresh(true);
    const TOutput o = FeedWhole(c, stream);
    EXPECT_EQ(o.Data, Bytes{'x'});
    EXPECT_EQ(c.SettingAnswers(), 0u); // a damaged answer counts for nothing
    EXPECT_FALSE(c.MidCommand());
}

TEST(TelnetCodec, ClientCommandsAreEscaped)
{
    // 57600 is 0x0000E100, sent as four bytes, high byte first, after suboption 1. In 0x0001FFFF
    // the two 0xFF bytes are each doubled.
    EXPECT_EQ(TTelnetCodec::ComBaudRate(57600), (Bytes{IAC, SB, OPT_COM_PORT, 1, 0, 0, 0xE1, 0x00, IAC, SE}));
    EXPECT_EQ(TTelnetCodec::ComBaudRate(0x0001FFFF),
              (Bytes{IAC, SB, OPT_COM_PORT, 1, 0, 1, IAC, IAC, IAC, IAC, IAC, SE}));
    EXPECT_EQ(TTelnetCodec::ComCommand(CPC_PURGE_DATA, PURGE_BOTH), (Bytes{IAC, SB, OPT_COM_PORT, 12, 3, IAC, SE}));
    Bytes out;
    // Escape doubles every 0xFF: four bytes with three 0xFF become seven.
    const Bytes data = {0xFF, 0x00, 0xFF, 0xFF};
    TTelnetCodec::Escape(data.data(), data.size(), out);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}
