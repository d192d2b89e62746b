// The race server's wire format: every datagram of both directions through
// its encoder and decoder, the exact bytes of a few, datagrams cut short or
// grown too long, counts that lie about the datagram's length, the reliable
// payloads, the rider information text, the text commands and the password
// proof against a digest computed outside the game.
#include "shell/net_protocol.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Fills a state frame with a pattern that exposes shifted or swapped bytes. Steps of 7 modulo 256
// do not repeat within a frame, so a copy that starts one byte off fails the memcmp. With seed 5
// the bytes run 5, 12, 19 and wrap at index 36, where 5 + 252 = 257 becomes 1.
BikeStateFrame frame_with(uint8_t seed) {
    BikeStateFrame f;
    for (int i = 0; i < STATE_FRAME_BYTES; i++) f.bytes[i] = (uint8_t)(seed + 7 * i);
    return f;
}

// Encodes into a buffer larger than any datagram these tests build, then trims it to the returned
// length. A refusal (0) gives an empty vector, so callers notice it through their size check.
Bytes encode_client(const NetClientDatagram &d) {
    Bytes b(2048);
    int n = net_client_encode(&d, b.data(), (int)b.size());
    b.resize(n > 0 ? n : 0);
    return b;
}

Bytes encode_server(const NetServerDatagram &d) {
    Bytes b(2048);
    int n = net_server_encode(&d, b.data(), (int)b.size());
    b.resize(n > 0 ? n : 0);
    return b;
}

// Compares every field, also those the datagram's kind does not carry. Those must still hold their
// defaults after decoding, so a decoder that writes into a field of another kind is caught as
// well.
void expect_same(const NetClientDatagram &a, const NetClientDatagram &b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(a.cookie, b.cookie);
    EXPECT_EQ(a.race_id, b.race_id);
    EXPECT_EQ(a.password_flag, b.password_flag);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.password_proof, b.password_proof);
    EXPECT_EQ(a.last_rider_slot, b.last_rider_slot);
    EXPECT_EQ(a.server_tick, b.server_tick);
    EXPECT_EQ(a.local_tick, b.local_tick);
    EXPECT_EQ(0, memcmp(a.frame.bytes, b.frame.bytes, STATE_FRAME_BYTES));
    EXPECT_EQ(a.restart_value, b.restart_value);
    EXPECT_EQ(a.sequence, b.sequence);
    EXPECT_EQ(a.sub_kind, b.sub_kind);
    EXPECT_EQ(a.text, b.text);
}

// Like the client version, but it leaves out entry_count and too_small. These describe what the
// decoder found, and the tests check them on their own.
void expect_same(const NetServerDatagram &a, const NetServerDatagram &b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(a.cookie, b.cookie);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.race_id, b.race_id);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.laps, b.laps);
    EXPECT_EQ(a.gate_drop, b.gate_drop);
    EXPECT_EQ(0, memcmp(a.digest.bytes, b.digest.bytes, 20));
    EXPECT_EQ(a.rider_slot, b.rider_slot);
    EXPECT_EQ(a.start_gate, b.start_gate);
    EXPECT_EQ(a.server_tick, b.server_tick);
    EXPECT_EQ(a.echo_tick, b.echo_tick);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.sequence, b.sequence);
    EXPECT_EQ(a.sub_kind, b.sub_kind);
    EXPECT_EQ(a.text, b.text);
    // The loop below indexes both vectors by the size of the first, so a mismatch has to leave
    // this function here. ASSERT only returns from the helper; the calling test goes on.
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (size_t i = 0; i < a.entries.size(); i++) {
        EXPECT_EQ(a.entries[i].slot, b.entries[i].slot);
        EXPECT_EQ(a.entries[i].ping, b.entries[i].ping);
        EXPECT_EQ(a.entries[i].tick, b.entries[i].tick);
        EXPECT_EQ(0, memcmp(a.entries[i].frame.bytes, b.entries[i].frame.bytes, STATE_FRAME_BYTES));
    }
}

// One of every client datagram, with every field of its kind set to a value
// whose bytes differ, and the size it must have.
std::vector<std::pair<NetClientDatagram, int>> client_table() {
    std::vector<std::pair<NetClientDatagram, int>> t;
    // Starts a datagram with the nine bytes that all client kinds but the connect share: kind, u32
    // slot and u32 cookie. The cookie's four bytes all differ, so a wrong byte order cannot pass.
    auto ids = [](int kind) {
        NetClientDatagram d;
        d.kind = kind;
        d.slot = 159;
        d.cookie = 0xA1B2C3D4;
        return d;
    };
    NetClientDatagram d;
    // The connect is built without ids: it carries a password flag and a version, and its slot and
    // cookie stay at their defaults for expect_same.
    d.kind = NET_C_CONNECT, d.password_flag = 1, d.version = NET_CLIENT_VERSION;
    t.push_back({d, 13});
    // 41 fixed bytes and 17 of text: 11 for the first line, then a newline, the 7, a newline and
    // the three letters of the name.
    d = ids(NET_C_CLIENT_INFO), d.password_proof = 0x01020304, d.text = "crf|g|b|w|h\n7\nAda";
    t.push_back({d, 41 + 17});
    d = ids(NET_C_TRACK_ACK), d.race_id = 0x11223344;
    t.push_back({d, 13});
    d = ids(NET_C_RIDER_INFO_ACK), d.race_id = 9, d.last_rider_slot = NET_SLOTS;
    t.push_back({d, 17});
    d = ids(NET_C_RACE_START_ACK), d.race_id = 0xFFFFFFFF;
    t.push_back({d, 13});
    // 60 bytes: the shared 9, the race id, two ticks of 4 bytes each and the 39-byte frame.
    d = ids(NET_C_STATE), d.race_id = 3, d.server_tick = 0x00ABCDEF, d.local_tick = 70000, d.frame = frame_with(5);
    t.push_back({d, 60});
    d = ids(NET_C_RESTART_REQUEST), d.restart_value = 1;
    t.push_back({d, 13});
    d = ids(NET_C_RESTART_ACK), d.race_id = 4;
    t.push_back({d, 13});
    d = ids(NET_C_DISCONNECT);
    t.push_back({d, 9});
    // The explicit length 8 keeps the NUL inside the text; built from the bare literal, the string
    // would end after "hi". The fixed 14 bytes are the shared 9, a u32 sequence and one byte of
    // sub kind.
    d = ids(NET_C_RELIABLE), d.sequence = 0x01000002, d.sub_kind = NET_SUB_CHAT, d.text = std::string("hi\0there", 8);
    t.push_back({d, 14 + 8});
    d = ids(NET_C_RELIABLE_ACK), d.sequence = 77;
    t.push_back({d, 13});
    return t;
}

// The server's counterpart, one row per kind plus a state without entries. Server datagrams have
// no shared slot and cookie header; after the kind byte each has its own layout. The order of the
// rows matters: StateCountIsBoundedByTheDatagram takes the state with three entries by its index,
// 6.
std::vector<std::pair<NetServerDatagram, int>> server_table() {
    std::vector<std::pair<NetServerDatagram, int>> t;
    NetServerDatagram d;
    d.kind = NET_S_FULL;
    t.push_back({d, 1});
    // Resetting d before each row keeps fields of the previous kind from leaking into this one,
    // which expect_same would report as a difference.
    d = {}, d.kind = NET_S_HELLO, d.slot = 12, d.cookie = 0xDEADBEEF, d.version = NET_SERVER_VERSION;
    t.push_back({d, 13});
    // The duration is 76800, too large for 16 bits, so a field written too narrow would not
    // survive the round trip.
    d = {}, d.kind = NET_S_TRACK, d.race_id = 2, d.duration = 128 * 600, d.laps = 3, d.gate_drop = 640;
    for (int i = 0; i < 20; i++) d.digest.bytes[i] = (uint8_t)(0xF0 - i);
    d.text = "hillside";
    t.push_back({d, 37 + 8});
    d = {}, d.kind = NET_S_RIDER_INFO, d.race_id = 2, d.rider_slot = 158, d.text = "m\n12\nBo";
    t.push_back({d, 9 + 7});
    d = {}, d.kind = NET_S_RACE_START, d.race_id = 2, d.start_gate = 7, d.text = "m|a|b|c|d\n1\nMe";
    t.push_back({d, 9 + 14});
    d = {}, d.kind = NET_S_CLOCK, d.race_id = 2, d.server_tick = 1000, d.echo_tick = 996;
    t.push_back({d, 13});
    d = {}, d.kind = NET_S_STATE, d.race_id = 2, d.server_tick = 5000, d.echo_tick = 4990;
    for (int i = 0; i < 3; i++) {
        NetStateEntry e;
        // The pings start at 300 so that both bytes of the u16 are in use, and each entry gets its
        // own slot, tick and frame, so that entries read in the wrong order or at the wrong stride
        // are noticed.
        e.slot = (uint16_t)(i * 50 + 1), e.ping = (uint16_t)(300 + i), e.tick = 4000u + i, e.frame = frame_with((uint8_t)i);
        d.entries.push_back(e);
    }
    d.entry_count = 3;
    // Each entry takes 47 bytes: 2 for the slot, 2 for the ping, 4 for the tick and 39 for the
    // frame.
    t.push_back({d, 17 + 3 * 47});
    // A state without entries is valid and consists of the 17 fixed bytes alone.
    d = {}, d.kind = NET_S_STATE, d.race_id = 2;
    t.push_back({d, 17});
    // With the top bit set, a value squeezed through a narrower type on the way would come back
    // different.
    d = {}, d.kind = NET_S_VALUE, d.value = 0x80000001;
    t.push_back({d, 5});
    d = {}, d.kind = NET_S_RESTART, d.race_id = 3;
    t.push_back({d, 5});
    d = {}, d.kind = NET_S_DISCONNECT;
    t.push_back({d, 1});
    d = {}, d.kind = NET_S_KICK, d.text = "cheating";
    t.push_back({d, 1 + 8});
    d = {}, d.kind = NET_S_RELIABLE, d.sequence = 6, d.sub_kind = NET_SUB_COMMAND, d.text = "sendready";
    t.push_back({d, 6 + 9});
    d = {}, d.kind = NET_S_RELIABLE_ACK, d.sequence = 0xFFFFFFFE;
    t.push_back({d, 5});
    return t;
}

TEST(NetProtocol, EveryClientDatagramRoundTrips) {
    for (auto &[d, size] : client_table()) {
        // Failures inside the loop name the kind's number, since the rows share the same lines of
        // code.
        SCOPED_TRACE(d.kind);
        Bytes b = encode_client(d);
        ASSERT_EQ((int)b.size(), size);
        EXPECT_EQ(b[0], d.kind);
        // The tables give total sizes, so taking the text off leaves the fixed part that
        // net_client_fixed_size has to report.
        EXPECT_EQ(net_client_fixed_size(d.kind), size - (int)d.text.size());
        NetClientDatagram back;
        // The decoder must replace old text even for kinds that have none. Without this line a
        // decoder that leaves the text alone would pass.
        back.text = "stale";
        ASSERT_EQ(net_client_decode(b.data(), (int)b.size(), &back), 1);
        expect_same(d, back);
        // Too small a buffer is refused, not overrun.
        Bytes small(size - 1);
        EXPECT_EQ(net_client_encode(&d, small.data(), (int)small.size()), 0);
    }
}

TEST(NetProtocol, EveryServerDatagramRoundTrips) {
    for (auto &[d, size] : server_table()) {
        SCOPED_TRACE(d.kind);
        Bytes b = encode_server(d);
        ASSERT_EQ((int)b.size(), size);
        EXPECT_EQ(b[0], d.kind);
        NetServerDatagram back;
        ASSERT_EQ(net_server_decode(b.data(), (int)b.size(), &back), 1);
        expect_same(d, back);
        EXPECT_EQ(back.too_small, 0);
        EXPECT_EQ(back.entry_count, d.entries.size());
        // For the one-byte kinds this is an empty buffer, which has to be refused before even the
        // kind byte is written.
        Bytes small(size - 1);
        EXPECT_EQ(net_server_encode(&d, small.data(), (int)small.size()), 0);
    }
}

TEST(NetProtocol, ShortAndLongDatagramsAreRefused) {
    NetClientDatagram c;
    for (auto &[d, size] : client_table()) {
        SCOPED_TRACE(d.kind);
        Bytes b = encode_client(d);
        int fixed = net_client_fixed_size(d.kind);
        // The buffer still holds the whole datagram; only the length passed in is short. The
        // decoder has to go by that length.
        EXPECT_EQ(net_client_decode(b.data(), fixed - 1, &c), 0);
        if (fixed == size) {
            // A fixed-size datagram with a byte more is not that datagram.
            b.push_back(0);
            EXPECT_EQ(net_client_decode(b.data(), (int)b.size(), &c), 0);
        }
    }
    NetServerDatagram s;
    for (auto &[d, size] : server_table()) {
        SCOPED_TRACE(d.kind);
        Bytes b = encode_server(d);
        int fixed = net_server_fixed_size(d.kind);
        // For a one-byte kind, fixed - 1 is the empty datagram, which is checked once for both
        // directions below.
        if (fixed > 1) {
            EXPECT_EQ(net_server_decode(b.data(), fixed - 1, &s), 0);
        }
        // What follows the fixed part is tolerated up to the client's limit.
        b.resize(NET_MAX_DATAGRAM);
        // The padding is zero and leaves the fixed part as it was, so a state still declares its
        // own number of entries. One byte past NET_MAX_DATAGRAM the whole datagram is refused,
        // whatever its kind.
        EXPECT_EQ(net_server_decode(b.data(), (int)b.size(), &s), 1);
        b.push_back(0);
        EXPECT_EQ(net_server_decode(b.data(), (int)b.size(), &s), 0);
    }
    // Empty datagrams and kinds a direction does not have.
    uint8_t kinds[] = {1, 2, 4, 12, 16, 19, 255};
    // 64 bytes are more than the longest fixed part of a server datagram, the track's 37, so a
    // refusal in the server loop below comes from the kind and not from the length.
    Bytes big(64, 0);
    EXPECT_EQ(net_client_decode(big.data(), 0, &c), 0);
    EXPECT_EQ(net_server_decode(big.data(), 0, &s), 0);
    for (uint8_t k : kinds) {
        big[0] = k;
        EXPECT_EQ(net_client_decode(big.data(), (int)big.size(), &c), 0) << (int)k;
    }
    uint8_t server_missing[] = {0, 3, 5, 7, 9, 12, 19, 200};
    for (uint8_t k : server_missing) {
        big[0] = k;
        EXPECT_EQ(net_server_decode(big.data(), (int)big.size(), &s), 0) << (int)k;
    }
    // A client payload longer than a reliable packet holds.
    Bytes r(NET_RELIABLE_PACKET_MAX + 1, 0);
    r[0] = NET_C_RELIABLE;
    // The longest packet is accepted and one byte more is refused, which pins the limit from both
    // sides.
    EXPECT_EQ(net_client_decode(r.data(), NET_RELIABLE_PACKET_MAX, &c), 1);
    EXPECT_EQ(net_client_decode(r.data(), (int)r.size(), &c), 0);
}

// Round trips cannot see a mistake that encoder and decoder share, such as both using the wrong
// byte order. These checks compare with bytes written out by hand.
TEST(NetProtocol, ExactBytes) {
    NetClientDatagram connect;
    connect.kind = NET_C_CONNECT, connect.password_flag = 1, connect.version = NET_CLIENT_VERSION;
    // The flag is at byte 1 and the version at byte 9, both with the low byte first; the four
    // bytes between them are zero.
    EXPECT_EQ(encode_client(connect), (Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}));

    NetClientDatagram ack;
    ack.kind = NET_C_RIDER_INFO_ACK, ack.slot = 3, ack.cookie = 0x04030201, ack.race_id = 0x0100, ack.last_rider_slot = 160;
    // Low byte first throughout: slot 3 at byte 1, the cookie at 5, race id 0x0100 as 0, 1, 0, 0
    // at 9, and the last rider slot as a u32 at 13.
    EXPECT_EQ(encode_client(ack), (Bytes{7, 3, 0, 0, 0, 1, 2, 3, 4, 0, 1, 0, 0, 160, 0, 0, 0}));

    // The client's state: ticks at 13 and 17, the frame from byte 21 on.
    NetClientDatagram st;
    st.kind = NET_C_STATE, st.slot = 1, st.cookie = 2, st.race_id = 3, st.server_tick = 0x0A0B0C0D,
    st.local_tick = 0x01020304, st.frame = frame_with(9);
    Bytes b = encode_client(st);
    ASSERT_EQ(b.size(), 60u);
    EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 21), (Bytes{0x0D, 0x0C, 0x0B, 0x0A, 4, 3, 2, 1}));
    EXPECT_EQ(0, memcmp(b.data() + 21, st.frame.bytes, STATE_FRAME_BYTES));

    // The client info: proof at 9..12, reserved bytes 13..40 zero, text at 41.
    NetClientDatagram info;
    info.kind = NET_C_CLIENT_INFO, info.slot = 1, info.cookie = 2, info.password_proof = 0xdc6f875c, info.text = "x";
    b = encode_client(info);
    ASSERT_EQ(b.size(), 42u);
    EXPECT_EQ(Bytes(b.begin() + 9, b.begin() + 13), (Bytes{0x5c, 0x87, 0x6f, 0xdc}));
    // The 28 bytes are 41 - 13, the gap between the proof and the text.
    EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 41), Bytes(28, 0));
    EXPECT_EQ(b[41], 'x');

    // A server state entry: u16 slot, u16 ping, u32 tick, then the frame.
    Bytes s(17 + 47, 0);
    // Built by hand so that the decoder is tested without the encoder. The count stands at 13,
    // after the kind, the race id and two ticks, and the first entry starts at 17.
    s[0] = NET_S_STATE;
    s[1] = 2;                            // race id
    s[13] = 1;                           // one entry
    s[17] = 0x9F, s[18] = 0;             // slot 159
    s[19] = 0x34, s[20] = 0x12;          // ping 0x1234
    s[21] = 1, s[22] = 2, s[23] = 3, s[24] = 4;  // tick
    // The first and last bytes of the frame: 17 + 8 = 25 and 25 + 38 = 63, the end of the
    // datagram.
    s[25] = 0xAB, s[63] = 0xCD;
    NetServerDatagram d;
    ASSERT_EQ(net_server_decode(s.data(), (int)s.size(), &d), 1);
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.race_id, 2u);
    EXPECT_EQ(d.entries[0].slot, 159);
    EXPECT_EQ(d.entries[0].ping, 0x1234);
    EXPECT_EQ(d.entries[0].tick, 0x04030201u);
    EXPECT_EQ(d.entries[0].frame.bytes[0], 0xAB);
    EXPECT_EQ(d.entries[0].frame.bytes[38], 0xCD);
}

TEST(NetProtocol, StateCountIsBoundedByTheDatagram) {
    // Depends on the order of server_table; the next line stops the test if another row has moved
    // to this place.
    NetServerDatagram full = server_table()[6].first;
    ASSERT_EQ(full.kind, NET_S_STATE);
    Bytes b = encode_server(full);
    NetServerDatagram d;
    // Three declared, two present: two are read and the datagram is too small.
    ASSERT_EQ(net_server_decode(b.data(), 17 + 2 * 47, &d), 1);
    // entry_count reports what the datagram declares, while entries holds what was really read.
    // The two differ exactly when too_small is set.
    EXPECT_EQ(d.entry_count, 3u);
    EXPECT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.too_small, 1);
    // A partial entry does not count.
    ASSERT_EQ(net_server_decode(b.data(), 17 + 2 * 47 + 46, &d), 1);
    // Still two, although d already held two from the decode before: the entries are replaced, not
    // appended to.
    EXPECT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.too_small, 1);
    // A count far beyond what is there, or beyond the slots.
    Bytes big(NET_MAX_DATAGRAM, 0);
    big[0] = NET_S_STATE;
    big[13] = big[14] = big[15] = big[16] = 0xFF;
    // The number of entries read has to come from the length received. Multiplying this count by
    // 47 in 32 bits would wrap and could make the datagram look long enough.
    ASSERT_EQ(net_server_decode(big.data(), (int)big.size(), &d), 1);
    EXPECT_EQ(d.entry_count, 0xFFFFFFFFu);
    EXPECT_EQ(d.entries.size(), (size_t)((NET_MAX_DATAGRAM - 17) / 47));
    EXPECT_EQ(d.too_small, 1);
    // Fewer declared than present: the rest is ignored.
    b[13] = 1;
    // The datagram still holds three entries in 158 bytes. One is read, the other 94 bytes are
    // skipped, and that is not an error.
    ASSERT_EQ(net_server_decode(b.data(), (int)b.size(), &d), 1);
    EXPECT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.too_small, 0);
    // A server state with more than 160 entries or beyond the client's
    // datagram size is not produced.
    NetServerDatagram many;
    many.kind = NET_S_STATE;
    // 22 entries would need 17 + 22 * 47 = 1051 bytes, while 21 need 1004. The output buffer has
    // 4096, so it is the datagram limit that refuses the first.
    many.entries.resize(22);
    Bytes out(4096);
    EXPECT_EQ(net_server_encode(&many, out.data(), (int)out.size()), 0);
    many.entries.resize(21);
    EXPECT_EQ(net_server_encode(&many, out.data(), (int)out.size()), 17 + 21 * 47);
}

TEST(NetProtocol, ClientTextsAreCutToTheirLimits) {
    struct Case {
        int kind;
        size_t length;
        size_t sent;
    } cases[] = {
        {NET_C_RELIABLE, 466, 466}, {NET_C_RELIABLE, 467, 466},      {NET_C_RELIABLE, 0, 0},
        {NET_C_CLIENT_INFO, 465, 465}, {NET_C_CLIENT_INFO, 2000, 465},
    };
    for (const Case &c : cases) {
        NetClientDatagram d;
        d.kind = c.kind;
        d.text.assign(c.length, 'a');
        // Marks the end of the text, so the comparison shows that the cut drops the tail: of 467
        // characters the first 466 arrive and the z is lost. The check guards back(), which is
        // undefined on an empty string.
        if (c.length) d.text.back() = 'z';
        Bytes b = encode_client(d);
        // Over-long text is shortened and still sent; the encoder does not refuse it as it refuses
        // a buffer that is too small.
        ASSERT_EQ(b.size(), net_client_fixed_size(c.kind) + c.sent) << c.length;
        NetClientDatagram back;
        ASSERT_EQ(net_client_decode(b.data(), (int)b.size(), &back), 1);
        EXPECT_EQ(back.text, d.text.substr(0, c.sent));
    }
}

TEST(NetProtocol, PeerTextsEndAtNulAndPayloadsStayRaw) {
    Bytes kick = {NET_S_KICK, 'b', 'y', 'e', 0, 'x', 'x'};
    NetServerDatagram d;
    ASSERT_EQ(net_server_decode(kick.data(), (int)kick.size(), &d), 1);
    EXPECT_EQ(d.text, "bye");
    // No NUL is left inside the string, so code that uses it as a C string sees the same text.
    EXPECT_EQ(strlen(d.text.c_str()), d.text.size());
    Bytes rel = {NET_S_RELIABLE, 0, 0, 0, 0, NET_SUB_CHAT, 'a', 0, 'b'};
    ASSERT_EQ(net_server_decode(rel.data(), (int)rel.size(), &d), 1);
    // The payload of a reliable packet may be binary, for example a part of a file, so it must not
    // end at a NUL.
    EXPECT_EQ(d.text, std::string("a\0b", 3));
    // The third argument caps the result even when more bytes are there.
    EXPECT_EQ(net_text_from_bytes((const uint8_t *)"abcdef", 6, 4), "abcd");
    EXPECT_EQ(net_text_from_bytes(nullptr, 5, 5), "");
}

TEST(NetProtocol, PasswordProof) {
    // RIPEMD-160("secret" + 78 56 34 12) = dc6f875c...; bytes 9..12 carry
    // d[3] d[2] d[1] d[0], that is the u32 0xdc6f875c.
    EXPECT_EQ(net_password_proof("secret", 0x12345678), 0xdc6f875cu);
    EXPECT_EQ(net_password_proof(nullptr, 0x12345678), 0u);
    EXPECT_EQ(net_password_proof("", 0x12345678), 0u);
    // A change of one bit in the number hashed after the password gives another proof, so a proof
    // made for one number does not fit the next.
    EXPECT_NE(net_password_proof("secret", 0x12345679), net_password_proof("secret", 0x12345678));
}

TEST(NetProtocol, GateTimes) {
    uint8_t one[NET_GATE_TIME_BYTES];
    // Three u32 values, low byte first: race id, gate and tick.
    ASSERT_EQ(net_gate_time_encode(one, 5, 0x0102, 0x0A0B0C0D), 12);
    EXPECT_EQ(Bytes(one, one + 12), (Bytes{5, 0, 0, 0, 2, 1, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}));
    uint32_t race = 0, gate = 0, tick = 0;
    ASSERT_EQ(net_gate_time_decode(one, 12, &race, &gate, &tick), 1);
    EXPECT_EQ(race, 5u);
    EXPECT_EQ(gate, 0x0102u);
    EXPECT_EQ(tick, 0x0A0B0C0Du);
    EXPECT_EQ(net_gate_time_decode(one, 11, &race, &gate, &tick), 0);

    NetGateTimes times;
    times.race_id = 9;
    times.entries = {{1, 2, 3}, {159, 40, 70000}};
    Bytes b(64);
    int n = net_gate_times_encode(&times, b.data(), (int)b.size());
    // A race id and a count of 4 bytes each, then 12 bytes for each of the two entries.
    ASSERT_EQ(n, 8 + 24);
    // The encoder writes the whole list or nothing. The decoder below is more lenient and keeps
    // the entries that are complete.
    EXPECT_EQ(net_gate_times_encode(&times, b.data(), n - 1), 0);
    NetGateTimes back;
    ASSERT_EQ(net_gate_times_decode(b.data(), n, &back), 1);
    EXPECT_EQ(back.race_id, 9u);
    EXPECT_EQ(back.count, 2u);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].slot, 159u);
    EXPECT_EQ(back.entries[1].gate, 40u);
    EXPECT_EQ(back.entries[1].tick, 70000u);
    EXPECT_EQ(back.too_small, 0);
    // A count the payload does not hold.
    ASSERT_EQ(net_gate_times_decode(b.data(), n - 1, &back), 1);
    // With 31 of 32 bytes, the second entry lacks its last byte and is dropped whole.
    EXPECT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.too_small, 1);
    b[4] = b[5] = b[6] = b[7] = 0xFF;
    ASSERT_EQ(net_gate_times_decode(b.data(), n, &back), 1);
    EXPECT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.too_small, 1);
    // Without the full 8-byte header there is no count to read, so this is a refusal and not an
    // empty list.
    EXPECT_EQ(net_gate_times_decode(b.data(), 7, &back), 0);
}

TEST(NetProtocol, RiderInfoText) {
    NetRiderInfo info{"crf450", "gear1", "bike1", "wheels1", "helmet1", "42", "Ada"};
    const std::string longer = "crf450|gear1|bike1|wheels1|helmet1\n42\nAda";
    EXPECT_EQ(net_rider_info_text(&info, 256), longer);
    // The limit counts a terminating byte. The long form has 41 characters and needs 42; with 41
    // the text falls back to the short form, which keeps only the model, the number and the name.
    // If that does not fit either, it is cut, so a limit of 5 leaves four characters.
    EXPECT_EQ(net_rider_info_text(&info, (int)longer.size() + 1), longer);
    EXPECT_EQ(net_rider_info_text(&info, (int)longer.size()), "crf450\n42\nAda");
    EXPECT_EQ(net_rider_info_text(&info, 5), "crf4");
    EXPECT_EQ(net_rider_info_text(&info, 0), "");

    struct Case {
        const char *text;
        NetRiderInfo want;
    } cases[] = {
        {"crf450|gear1|bike1|wheels1|helmet1\n42\nAda", info},
        // Short form: only the model of the first line.
        {"yz250\n7\nBo", {"yz250", "og", "ob", "ow", "oh", "7", "Bo"}},
        // Missing fields keep their value; an empty one is present.
        {"m|g||w", {"m", "g", "", "w", "oh", "on", "oname"}},
        // A fifth field ends at a further '|'.
        {"m|g|b|w|h|extra\n1\nC", {"m", "g", "b", "w", "h", "1", "C"}},
        // The race number is at most 3 characters; the name ends its line.
        {"m\n12345\nDee\nmore", {"m", "og", "ob", "ow", "oh", "123", "Dee"}},
        {"", {"", "og", "ob", "ow", "oh", "on", "oname"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The preset values show which fields the parser leaves alone. In the empty text the model
        // still counts as present and becomes empty, while everything after it keeps its preset.
        NetRiderInfo got{"om", "og", "ob", "ow", "oh", "on", "oname"};
        net_rider_info_parse((const uint8_t *)c.text, (int)strlen(c.text), &got);
        EXPECT_EQ(got.model, c.want.model);
        EXPECT_EQ(got.gear, c.want.gear);
        EXPECT_EQ(got.bike, c.want.bike);
        EXPECT_EQ(got.wheels, c.want.wheels);
        EXPECT_EQ(got.helmet, c.want.helmet);
        EXPECT_EQ(got.number, c.want.number);
        EXPECT_EQ(got.name, c.want.name);
    }
    // A peer's fields end at a NUL byte and are length-limited.
    std::string hostile = std::string(1000, 'x') + "\n1\n" + std::string(600, 'n');
    NetRiderInfo got;
    net_rider_info_parse((const uint8_t *)hostile.data(), (int)hostile.size(), &got);
    EXPECT_EQ(got.model.size(), (size_t)NET_RIDER_FIELD_MAX);
    // The model was cut as well, yet the name is found: the parser moves on to the real end of an
    // over-long field and does not take its remainder for the next one.
    EXPECT_EQ(got.name.size(), (size_t)NET_RIDER_FIELD_MAX);
    const char nul[] = "ab\0cd|e\n1\nZ";
    // sizeof counts the literal's own terminator, so one is taken off; strlen would stop at the
    // NUL under test.
    net_rider_info_parse((const uint8_t *)nul, (int)sizeof nul - 1, &got);
    EXPECT_EQ(got.model, "ab");
    // The name is still the one from the previous parse. The NUL ends the whole text, not just the
    // model, so the Z behind it is never reached.
    EXPECT_EQ(got.name, std::string(NET_RIDER_FIELD_MAX, 'n'));
}

TEST(NetProtocol, ServerCommands) {
    struct Case {
        const char *text;
        NetServerCommand want;
        float value;
    } cases[] = {
        {"no_arcade", NET_CMD_NO_ARCADE, 0},
        {"no_arcade ", NET_CMD_NONE, 0},
        {"sendready", NET_CMD_SEND_READY, 0},
        {"sendreadyx", NET_CMD_NONE, 0},
        {"off_course_bias 12.5", NET_CMD_OFF_COURSE_BIAS, 12.5f},
        {"off_course_scale 2", NET_CMD_OFF_COURSE_SCALE, 2},
        {"off_course_scale x", NET_CMD_NONE, 0},
        {"off_course_bias nan", NET_CMD_NONE, 0},
        {"off_course_bias inf", NET_CMD_NONE, 0},
        {"senddenied", NET_CMD_SEND_DENIED, 0},
        {"  senddenied too big", NET_CMD_SEND_DENIED, 0},
        {"senddeniedx", NET_CMD_NONE, 0},
        {"send", NET_CMD_NONE, 0},
        {"", NET_CMD_NONE, 0},
    };
    for (const Case &c : cases) {
        // -1 stands for "not written". Only the two off_course commands with a finite number may
        // change it; a rejected command must leave the caller's value as it was.
        float v = -1;
        EXPECT_EQ(net_server_command_parse((const uint8_t *)c.text, (int)strlen(c.text), &v), c.want) << c.text;
        float want = c.want == NET_CMD_OFF_COURSE_BIAS || c.want == NET_CMD_OFF_COURSE_SCALE ? c.value : -1;
        EXPECT_EQ(v, want) << c.text;
    }
    // Not terminated: the text ends where the payload does.
    const uint8_t cut[] = {'s', 'e', 'n', 'd', 'r', 'e', 'a', 'd', 'y'};
    float v = 0;
    EXPECT_EQ(net_server_command_parse(cut, 9, &v), NET_CMD_SEND_READY);
    // One byte less reads as "sendread". The parser must not look past the given length, where the
    // missing y still stands.
    EXPECT_EQ(net_server_command_parse(cut, 8, &v), NET_CMD_NONE);
}

TEST(NetProtocol, FileTransferCommands) {
    uint8_t out[NET_RELIABLE_PAYLOAD_MAX];
    std::string data;
    Bytes part(256);
    for (int i = 0; i < 256; i++) part[i] = (uint8_t)i;  // binary, NUL included
    int n = net_send_part_payload(out, part.data(), 256);
    // The prefix "sendpart -" takes 10 bytes and the data follows directly, without escaping or a
    // length of its own; the end of the payload is the end of the part.
    ASSERT_EQ(n, 10 + 256);
    EXPECT_EQ(0, memcmp(out, "sendpart -", 10));
    EXPECT_EQ(net_client_command_parse(out, n, &data), NET_CMD_SEND_PART);
    EXPECT_EQ(data, std::string((const char *)part.data(), 256));
    // 256 bytes is the most one part can hold. The buffer has no 257th byte, so the length must be
    // refused before anything is copied.
    EXPECT_EQ(net_send_part_payload(out, part.data(), 257), 0);

    n = net_name_file_payload(out, "lap.kvdemo");
    // A prefix of 9 bytes and the 10 characters of the name.
    ASSERT_EQ(n, 9 + 10);
    EXPECT_EQ(net_client_command_parse(out, n, &data), NET_CMD_NAME_FILE);
    EXPECT_EQ(data, "lap.kvdemo");
    // A name that is too long is refused, not cut as chat text is, since a shortened name would be
    // a different file name. The limit follows from the payload: 9 + 457 = 466.
    EXPECT_EQ(net_name_file_payload(out, std::string(458, 'a').c_str()), 0);
    EXPECT_EQ(net_name_file_payload(out, std::string(457, 'a').c_str()), 466);

    EXPECT_EQ(net_client_command_parse((const uint8_t *)"sendfile", 8, &data), NET_CMD_SEND_FILE);
    // The command has to match as a whole; a longer word that begins with it is unknown.
    EXPECT_EQ(net_client_command_parse((const uint8_t *)"sendfiles", 9, &data), NET_CMD_UNKNOWN);
    // A part command without its separator and data is unknown too, so it cannot pass for an empty
    // part.
    EXPECT_EQ(net_client_command_parse((const uint8_t *)"sendpart", 8, &data), NET_CMD_UNKNOWN);
    EXPECT_EQ(net_client_command_parse(nullptr, 0, &data), NET_CMD_UNKNOWN);
}

}  // namespace
