// The race server's wire format: byte layouts of every datagram, the
// reliable payloads, the rider information text, the text commands and the
// password proof. Pure functions over buffers; the connection logic that
// uses them lives with the network client.
#include "shell/net_protocol.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ripemd160.h"

namespace {

// Turns race server datagrams and reliable payloads into records and back, with every number
// stored lowest byte first whatever the host's own byte order. A datagram encoder works out the
// whole length and checks it against the buffer before it writes; a datagram decoder checks the
// length before it reads a field and resets the record only once those checks pass. The payload of
// a reliable datagram travels as raw bytes in its text, which the gate time and command functions
// further down build or take apart. No state is kept between calls.
void put_u32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
void put_u16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
uint32_t get_u32(const uint8_t *p) {
    // Each byte is widened to 32 unsigned bits before its shift. Left as it is, p[3] would be
    // promoted to a signed int, and a value of 128 or more shifted by 24 would run into the sign
    // bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint16_t get_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Per kind: the size without text or payload, and the most text or payload
// that may follow (0: a fixed-size datagram).
struct KindSize {
    int fixed;
    int tail_max;
};

// The sizes count the kind byte. A state datagram's 21 is 1 for the kind and five 4-byte numbers
// (slot, cookie, race, server tick, local tick), with the frame behind them. A fixed size of 0
// marks an unknown kind, which the encoder and the decoder both test for, so a new kind needs a
// row here before either will handle it.
KindSize client_kind_size(int kind) {
    switch (kind) {
    case NET_C_CONNECT: return {13, 0};
    // Kind, slot, cookie and proof fill 13 bytes; the other 28 before the text are reserved.
    case NET_C_CLIENT_INFO: return {41, NET_RIDER_INFO_MAX};
    case NET_C_TRACK_ACK: return {13, 0};
    case NET_C_RIDER_INFO_ACK: return {17, 0};
    case NET_C_RACE_START_ACK: return {13, 0};
    case NET_C_STATE: return {21 + STATE_FRAME_BYTES, 0};
    case NET_C_RESTART_REQUEST: return {13, 0};
    case NET_C_RESTART_ACK: return {13, 0};
    case NET_C_DISCONNECT: return {9, 0};
    case NET_C_RELIABLE: return {14, NET_RELIABLE_PAYLOAD_MAX};
    case NET_C_RELIABLE_ACK: return {13, 0};
    default: return {0, 0};
    }
}

}  // namespace

int net_client_fixed_size(int kind) { return client_kind_size(kind).fixed; }

// Unlike the client's table this one has no tail limits: the text or entries behind the fixed part
// are bounded only by NET_MAX_DATAGRAM. As with the client, 0 means an unknown kind.
int net_server_fixed_size(int kind) {
    switch (kind) {
    case NET_S_FULL: return 1;
    case NET_S_HELLO: return 13;
    // Kind and four numbers take 17 bytes, which leaves 20 for the digest. Its copies use sizeof
    // digest.bytes, so this number must change together with the digest's size.
    case NET_S_TRACK: return 37;
    case NET_S_RIDER_INFO: return 9;
    case NET_S_RACE_START: return 9;
    case NET_S_CLOCK: return 13;
    case NET_S_STATE: return 17;
    case NET_S_VALUE: return 5;
    case NET_S_RESTART: return 5;
    case NET_S_DISCONNECT: return 1;
    case NET_S_KICK: return 1;
    case NET_S_RELIABLE: return 6;
    case NET_S_RELIABLE_ACK: return 5;
    default: return 0;
    }
}

// The bytes need no terminator, because the search for a NUL stays within the first n. The six
// bytes "abc", NUL, "de" give "abc"; without a NUL the text is all n bytes, after n has been cut
// to max. Null data or a length of 0 or less gives an empty text, so decoders can pass an empty
// tail without a test.
std::string net_text_from_bytes(const uint8_t *data, int n, int max) {
    if (!data || n <= 0 || max <= 0) return std::string();
    if (n > max) n = max;
    const void *nul = memchr(data, 0, (size_t)n);
    size_t len = nul ? (size_t)((const uint8_t *)nul - data) : (size_t)n;
    return std::string((const char *)data, len);
}

// Checks come first, then the fields go to fixed offsets and the text goes last, right behind the
// fixed part. A return of 0 leaves the buffer untouched.
int net_client_encode(const NetClientDatagram *d, uint8_t *out, int size) {
    KindSize ks = client_kind_size(d->kind);
    if (ks.fixed == 0 || !out) return 0;
    int tail = 0;
    // An overlong text is cut here, not refused. The comparison is made in size_t, before the
    // narrowing to int, so a huge text cannot turn into a negative length.
    if (ks.tail_max > 0) tail = d->text.size() < (size_t)ks.tail_max ? (int)d->text.size() : ks.tail_max;
    int n = ks.fixed + tail;
    if (size < n) return 0;
    // Clearing the fixed part makes reserved bytes go out as 0 instead of whatever the buffer held
    // before. It must come before the field writes.
    memset(out, 0, (size_t)ks.fixed);
    out[0] = (uint8_t)d->kind;
    // The connect request is the one kind without slot and cookie, which the client first learns
    // from the server's hello. Bytes 2 to 8 stay 0 and the version sits at offset 9, so this kind
    // has to return before the common header is written over the flag.
    if (d->kind == NET_C_CONNECT) {
        out[1] = d->password_flag;
        put_u32(out + 9, d->version);
        return n;
    }
    put_u32(out + 1, d->slot);
    put_u32(out + 5, d->cookie);
    switch (d->kind) {
    case NET_C_CLIENT_INFO:
        put_u32(out + 9, d->password_proof);
        break;
    case NET_C_TRACK_ACK:
    case NET_C_RACE_START_ACK:
    case NET_C_RESTART_ACK:
        put_u32(out + 9, d->race_id);
        break;
    case NET_C_RIDER_INFO_ACK:
        put_u32(out + 9, d->race_id);
        put_u32(out + 13, d->last_rider_slot);
        break;
    case NET_C_STATE:
        put_u32(out + 9, d->race_id);
        put_u32(out + 13, d->server_tick);
        put_u32(out + 17, d->local_tick);
        memcpy(out + 21, d->frame.bytes, STATE_FRAME_BYTES);
        break;
    case NET_C_RESTART_REQUEST:
        put_u32(out + 9, d->restart_value);
        break;
    case NET_C_RELIABLE:
        put_u32(out + 9, d->sequence);
        out[13] = d->sub_kind;
        break;
    case NET_C_RELIABLE_ACK:
        put_u32(out + 9, d->sequence);
        break;
    default: break;
    }
    if (tail > 0) memcpy(out + ks.fixed, d->text.data(), (size_t)tail);
    return n;
}

// Mirrors net_client_encode offset by offset; a change to a layout has to be made in both, and in
// client_kind_size.
int net_client_decode(const uint8_t *data, int n, NetClientDatagram *d) {
    // The test for n < 1 has to come before data[0] is read as the kind.
    if (!data || n < 1 || n > NET_MAX_DATAGRAM) return 0;
    KindSize ks = client_kind_size(data[0]);
    // With a tail limit of 0 the two comparisons together demand the exact size. Client info may
    // be 41 to 41 + 465 = 506 bytes long. Once this holds, every fixed offset read below lies
    // inside the datagram.
    if (ks.fixed == 0 || n < ks.fixed || n > ks.fixed + ks.tail_max) return 0;
    *d = NetClientDatagram();
    // The record was reset only after the length checks, so a refused datagram leaves the caller's
    // record as it was, and fields that do not belong to the kind read as their defaults.
    d->kind = data[0];
    if (d->kind == NET_C_CONNECT) {
        d->password_flag = data[1];
        d->version = get_u32(data + 9);
        return 1;
    }
    d->slot = get_u32(data + 1);
    d->cookie = get_u32(data + 5);
    switch (d->kind) {
    case NET_C_CLIENT_INFO:
        d->password_proof = get_u32(data + 9);
        d->text = net_text_from_bytes(data + ks.fixed, n - ks.fixed, ks.tail_max);
        break;
    case NET_C_TRACK_ACK:
    case NET_C_RACE_START_ACK:
    case NET_C_RESTART_ACK:
        d->race_id = get_u32(data + 9);
        break;
    case NET_C_RIDER_INFO_ACK:
        d->race_id = get_u32(data + 9);
        d->last_rider_slot = get_u32(data + 13);
        break;
    case NET_C_STATE:
        d->race_id = get_u32(data + 9);
        d->server_tick = get_u32(data + 13);
        d->local_tick = get_u32(data + 17);
        memcpy(d->frame.bytes, data + 21, STATE_FRAME_BYTES);
        break;
    case NET_C_RESTART_REQUEST:
        d->restart_value = get_u32(data + 9);
        break;
    case NET_C_RELIABLE:
        d->sequence = get_u32(data + 9);
        d->sub_kind = data[13];
        // Raw bytes: file parts are binary.
        d->text.assign((const char *)data + ks.fixed, (size_t)(n - ks.fixed));
        break;
    case NET_C_RELIABLE_ACK:
        d->sequence = get_u32(data + 9);
        break;
    default: break;
    }
    return 1;
}

// Texts are not cut here as they are on the client's side: a tail that does not fit makes the
// whole call return 0. Text set on a kind that carries none is left out without an error.
int net_server_encode(const NetServerDatagram *d, uint8_t *out, int size) {
    int fixed = net_server_fixed_size(d->kind);
    if (fixed == 0 || !out) return 0;
    // This list must match the kinds whose text net_server_decode reads. A kind missing from it
    // would go out with its fixed part only.
    const int has_text = d->kind == NET_S_TRACK || d->kind == NET_S_RIDER_INFO || d->kind == NET_S_RACE_START ||
                         d->kind == NET_S_KICK || d->kind == NET_S_RELIABLE;
    size_t tail = has_text ? d->text.size() : 0;
    // For a state datagram the tail is the entries, not the text, so its length comes from their
    // number.
    if (d->kind == NET_S_STATE) {
        if (d->entries.size() > NET_SLOTS) return 0;
        tail = d->entries.size() * NET_STATE_ENTRY_BYTES;
    }
    // The fixed part counts towards the limit: a state datagram has 1023 - 17 = 1006 bytes left
    // for its entries. Tail is a size_t, so an enormous text is compared as it is before n is
    // narrowed to int.
    if (tail > (size_t)(NET_MAX_DATAGRAM - fixed) || (size_t)size < fixed + tail) return 0;
    int n = fixed + (int)tail;
    memset(out, 0, (size_t)fixed);
    out[0] = (uint8_t)d->kind;
    switch (d->kind) {
    case NET_S_HELLO:
        put_u32(out + 1, d->slot);
        put_u32(out + 5, d->cookie);
        put_u32(out + 9, d->version);
        break;
    case NET_S_TRACK:
        put_u32(out + 1, d->race_id);
        put_u32(out + 5, d->duration);
        put_u32(out + 9, d->laps);
        put_u32(out + 13, d->gate_drop);
        memcpy(out + 17, d->digest.bytes, sizeof d->digest.bytes);
        break;
    case NET_S_RIDER_INFO:
        put_u32(out + 1, d->race_id);
        put_u32(out + 5, d->rider_slot);
        break;
    case NET_S_RACE_START:
        put_u32(out + 1, d->race_id);
        put_u32(out + 5, d->start_gate);
        break;
    case NET_S_CLOCK:
        put_u32(out + 1, d->race_id);
        put_u32(out + 5, d->server_tick);
        put_u32(out + 9, d->echo_tick);
        break;
    case NET_S_STATE: {
        put_u32(out + 1, d->race_id);
        put_u32(out + 5, d->server_tick);
        put_u32(out + 9, d->echo_tick);
        // The count written is the number of entries that follow, so the decoder finds them all
        // present and leaves too_small at 0.
        put_u32(out + 13, (uint32_t)d->entries.size());
        uint8_t *p = out + fixed;
        for (const NetStateEntry &e : d->entries) {
            put_u16(p, e.slot);
            put_u16(p + 2, e.ping);
            put_u32(p + 4, e.tick);
            memcpy(p + 8, e.frame.bytes, STATE_FRAME_BYTES);
            p += NET_STATE_ENTRY_BYTES;
        }
        break;
    }
    case NET_S_VALUE:
        put_u32(out + 1, d->value);
        break;
    case NET_S_RESTART:
        put_u32(out + 1, d->race_id);
        break;
    case NET_S_RELIABLE:
        put_u32(out + 1, d->sequence);
        out[5] = d->sub_kind;
        break;
    case NET_S_RELIABLE_ACK:
        put_u32(out + 1, d->sequence);
        break;
    default: break;
    }
    if (has_text && tail > 0) memcpy(out + fixed, d->text.data(), tail);
    return n;
}

// The kind byte picks the fixed size, the fields come from fixed offsets, and what is left becomes
// text, entries or payload.
int net_server_decode(const uint8_t *data, int n, NetServerDatagram *d) {
    if (!data || n < 1 || n > NET_MAX_DATAGRAM) return 0;
    int fixed = net_server_fixed_size(data[0]);
    // Only a lower bound is tested. Bytes behind a kind that has no tail are ignored: a clock
    // datagram of 20 bytes decodes like one of 13.
    if (fixed == 0 || n < fixed) return 0;
    *d = NetServerDatagram();
    d->kind = data[0];
    const uint8_t *tail = data + fixed;
    int tail_n = n - fixed;
    switch (d->kind) {
    case NET_S_HELLO:
        d->slot = get_u32(data + 1);
        d->cookie = get_u32(data + 5);
        d->version = get_u32(data + 9);
        break;
    case NET_S_TRACK:
        d->race_id = get_u32(data + 1);
        d->duration = get_u32(data + 5);
        d->laps = get_u32(data + 9);
        d->gate_drop = get_u32(data + 13);
        memcpy(d->digest.bytes, data + 17, sizeof d->digest.bytes);
        d->text = net_text_from_bytes(tail, tail_n, tail_n);
        break;
    case NET_S_RIDER_INFO:
        d->race_id = get_u32(data + 1);
        d->rider_slot = get_u32(data + 5);
        d->text = net_text_from_bytes(tail, tail_n, tail_n);
        break;
    case NET_S_RACE_START:
        d->race_id = get_u32(data + 1);
        d->start_gate = get_u32(data + 5);
        d->text = net_text_from_bytes(tail, tail_n, tail_n);
        break;
    case NET_S_CLOCK:
        d->race_id = get_u32(data + 1);
        d->server_tick = get_u32(data + 5);
        d->echo_tick = get_u32(data + 9);
        break;
    case NET_S_STATE: {
        d->race_id = get_u32(data + 1);
        d->server_tick = get_u32(data + 5);
        d->echo_tick = get_u32(data + 9);
        d->entry_count = get_u32(data + 13);
        // The declared count is the peer's word: only what the datagram
        // really holds is read, and never more than there are slots.
        uint32_t wanted = d->entry_count < NET_SLOTS ? d->entry_count : (uint32_t)NET_SLOTS;
        // The division drops an entry that is cut off in the middle. If 5 entries are declared and
        // the tail holds 3 and a few bytes, present and take are 3 and too_small is set, while
        // entry_count still says 5.
        uint32_t present = (uint32_t)(tail_n / NET_STATE_ENTRY_BYTES);
        uint32_t take = wanted < present ? wanted : present;
        d->too_small = wanted > present;
        d->entries.resize(take);
        for (uint32_t i = 0; i < take; i++) {
            // Since take is at most present, the last entry read ends inside the tail.
            const uint8_t *p = tail + (size_t)i * NET_STATE_ENTRY_BYTES;
            NetStateEntry &e = d->entries[i];
            e.slot = get_u16(p);
            e.ping = get_u16(p + 2);
            e.tick = get_u32(p + 4);
            memcpy(e.frame.bytes, p + 8, STATE_FRAME_BYTES);
        }
        break;
    }
    case NET_S_VALUE:
        d->value = get_u32(data + 1);
        break;
    case NET_S_RESTART:
        d->race_id = get_u32(data + 1);
        break;
    case NET_S_KICK:
        d->text = net_text_from_bytes(tail, tail_n, tail_n);
        break;
    case NET_S_RELIABLE:
        d->sequence = get_u32(data + 1);
        d->sub_kind = data[5];
        // Kept as raw bytes, because a binary payload such as the gate times is full of 0 bytes
        // that would end a text early.
        d->text.assign((const char *)tail, (size_t)tail_n);
        break;
    case NET_S_RELIABLE_ACK:
        d->sequence = get_u32(data + 1);
        break;
    default: break;
    }
    return 1;
}

// The cookie is hashed behind the password, so the proof depends on the cookie as well and one
// recorded under another cookie does not fit. Both ends must feed the same bytes in the same order
// to agree.
uint32_t net_password_proof(const char *password, uint32_t cookie) {
    if (!password || !password[0]) return 0;
    // Hashed in place: the password is never copied, and the hash state that
    // saw its bytes is wiped before returning.
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, password, strlen(password));
    uint8_t c[4];
    // The cookie goes in as little-endian bytes instead of its memory image, so hosts of either
    // byte order get the same proof.
    put_u32(c, cookie);
    ripemd160_update(&ctx, c, 4);
    ripemd160_final(&ctx);
    const uint8_t *dg = ctx.digest;
    // Reversing the first four digest bytes and reading them lowest first makes dg[0] the top
    // byte: a digest that starts 01 02 03 04 gives 0x01020304.
    uint8_t proof[4] = {dg[3], dg[2], dg[1], dg[0]};
    uint32_t v = get_u32(proof);
    // A plain memset of a local that is not read again may be optimised away; explicit_bzero is
    // not. The proof has to be in v by now, because dg points at the context's digest.
    explicit_bzero(&ctx, sizeof ctx);
    return v;
}

// The first number is the race here, but the slot in a relayed entry, where the race stands once
// in the head. Both are 12 bytes long, so a mix-up would not show in the length.
int net_gate_time_encode(uint8_t out[NET_GATE_TIME_BYTES], uint32_t race_id, uint32_t gate, uint32_t tick) {
    put_u32(out, race_id);
    put_u32(out + 4, gate);
    put_u32(out + 8, tick);
    return NET_GATE_TIME_BYTES;
}

int net_gate_time_decode(const uint8_t *payload, int n, uint32_t *race_id, uint32_t *gate, uint32_t *tick) {
    if (!payload || n != NET_GATE_TIME_BYTES) return 0;
    *race_id = get_u32(payload);
    *gate = get_u32(payload + 4);
    *tick = get_u32(payload + 8);
    return 1;
}

// An 8-byte head of race and count, then 12 bytes an entry: 3 entries need 8 + 36 = 44 bytes.
int net_gate_times_encode(const NetGateTimes *times, uint8_t *out, int size) {
    size_t n = 8 + times->entries.size() * NET_GATE_TIME_BYTES;
    // A negative size has to be caught before the cast, which would turn it into a huge one.
    if (!out || size < 0 || n > (size_t)size) return 0;
    put_u32(out, times->race_id);
    put_u32(out + 4, (uint32_t)times->entries.size());
    uint8_t *p = out + 8;
    for (const NetGateTime &g : times->entries) {
        put_u32(p, g.slot);
        put_u32(p + 4, g.gate);
        put_u32(p + 8, g.tick);
        p += NET_GATE_TIME_BYTES;
    }
    return (int)n;
}

int net_gate_times_decode(const uint8_t *payload, int n, NetGateTimes *times) {
    if (!payload || n < 8) return 0;
    *times = NetGateTimes();
    times->race_id = get_u32(payload);
    times->count = get_u32(payload + 4);
    // The same bounding as for state entries: at most NET_SLOTS, and at most the whole entries
    // that the n - 8 bytes behind the head can hold.
    uint32_t wanted = times->count < NET_SLOTS ? times->count : (uint32_t)NET_SLOTS;
    uint32_t present = (uint32_t)((n - 8) / NET_GATE_TIME_BYTES);
    uint32_t take = wanted < present ? wanted : present;
    times->too_small = wanted > present;
    times->entries.resize(take);
    for (uint32_t i = 0; i < take; i++) {
        const uint8_t *p = payload + 8 + (size_t)i * NET_GATE_TIME_BYTES;
        times->entries[i] = {get_u32(p), get_u32(p + 4), get_u32(p + 8)};
    }
    return 1;
}

// The + 1 keeps room for a terminator that the returned text does not contain. With size 466 the
// long form may have 465 bytes. The short form gives up gear, bike, wheels and helmet; if it is
// still too long, the cut falls at its end, so the name loses bytes first.
std::string net_rider_info_text(const NetRiderInfo *info, int size) {
    if (size <= 0) return std::string();
    std::string text = info->model + "|" + info->gear + "|" + info->bike + "|" + info->wheels + "|" + info->helmet +
                       "\n" + info->number + "\n" + info->name;
    if (text.size() + 1 > (size_t)size) text = info->model + "\n" + info->number + "\n" + info->name;
    if (text.size() + 1 > (size_t)size) text.resize((size_t)size - 1);
    return text;
}

// Takes both forms. "a|b", "12" and "Jo" on three lines set model, gear, number and name, and
// leave bike, wheels and helmet as the caller had them. An empty text sets the model to empty and
// nothing else.
void net_rider_info_parse(const uint8_t *text, int n, NetRiderInfo *info) {
    std::string s = net_text_from_bytes(text, n, n);
    size_t line_end = s.find('\n');
    std::string first = s.substr(0, line_end);
    auto field = [](const std::string &t) { return t.substr(0, NET_RIDER_FIELD_MAX); };

    std::string *names[5] = {&info->model, &info->gear, &info->bike, &info->wheels, &info->helmet};
    size_t start = 0;
    for (int i = 0; i < 5; i++) {
        size_t bar = first.find('|', start);
        *names[i] = field(first.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        // The break comes after the store, so the last field present is kept too. A '|' at the
        // very end gives one more, empty field, since start may equal the length. Anything behind
        // a fifth '|' is dropped.
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (line_end == std::string::npos) return;

    size_t second_end = s.find('\n', line_end + 1);
    std::string second = s.substr(line_end + 1, second_end == std::string::npos ? std::string::npos
                                                                                : second_end - line_end - 1);
    info->number = second.substr(0, 3);
    if (second_end == std::string::npos) return;
    size_t third_end = s.find('\n', second_end + 1);
    info->name = field(s.substr(second_end + 1, third_end == std::string::npos ? std::string::npos
                                                                              : third_end - second_end - 1));
}

// The first two commands must match the whole text. The off-course ones may have more text behind
// the number, and sscanf lets the blank before it be missing or repeated. The caller's value is
// written only when one of these two is returned.
NetServerCommand net_server_command_parse(const uint8_t *payload, int n, float *value) {
    std::string s = net_text_from_bytes(payload, n, n);
    if (s == "no_arcade") return NET_CMD_NO_ARCADE;
    if (s == "sendready") return NET_CMD_SEND_READY;
    float v = 0;
    if (sscanf(s.c_str(), "off_course_bias %f", &v) == 1) {
        if (!std::isfinite(v)) return NET_CMD_NONE;
        *value = v;
        return NET_CMD_OFF_COURSE_BIAS;
    }
    if (sscanf(s.c_str(), "off_course_scale %f", &v) == 1) {
        if (!std::isfinite(v)) return NET_CMD_NONE;
        *value = v;
        return NET_CMD_OFF_COURSE_SCALE;
    }
    size_t i = 0;
    while (i < s.size() && isspace((unsigned char)s[i])) i++;
    // Blanks may stand before the word, but it must end the text or be followed by one:
    // "senddenied now" counts, "senddeniedx" does not.
    if (s.compare(i, 10, "senddenied") == 0 && (i + 10 == s.size() || isspace((unsigned char)s[i + 10])))
        return NET_CMD_SEND_DENIED;
    return NET_CMD_NONE;
}

// The 10-byte head and at most 256 bytes of data make 266, well within the payload. A part of 0
// bytes is valid and gives just the head; bytes may then be null, as it is not touched.
int net_send_part_payload(uint8_t out[NET_RELIABLE_PAYLOAD_MAX], const uint8_t *bytes, int n) {
    static const char head[] = "sendpart -";
    const int head_n = (int)sizeof head - 1;
    if (n < 0 || n > NET_FILE_PART_MAX) return 0;
    memcpy(out, head, (size_t)head_n);
    if (n > 0) memcpy(out + head_n, bytes, (size_t)n);
    return head_n + n;
}

// The name goes out without a terminator and may have at most 466 - 9 = 457 bytes. A longer one is
// refused, because a cut name would be a different file's.
int net_name_file_payload(uint8_t out[NET_RELIABLE_PAYLOAD_MAX], const char *name) {
    static const char head[] = "namefile ";
    const size_t head_n = sizeof head - 1;
    size_t len = strlen(name);
    if (head_n + len > NET_RELIABLE_PAYLOAD_MAX) return 0;
    memcpy(out, head, head_n);
    memcpy(out + head_n, name, len);
    return (int)(head_n + len);
}

// Clearing data first means it is empty for every result but a part or a name.
NetClientCommand net_client_command_parse(const uint8_t *payload, int n, std::string *data) {
    data->clear();
    if (!payload || n <= 0) return NET_CMD_UNKNOWN;
    auto starts = [&](const char *head) {
        // The length is compared before the bytes, so a short payload is not read past its end.
        size_t k = strlen(head);
        return (size_t)n >= k && memcmp(payload, head, k) == 0;
    };
    // "sendfile" must be the whole payload; the other two commands are prefixes with data behind
    // them.
    if (n == 8 && starts("sendfile")) return NET_CMD_SEND_FILE;
    if (starts("sendpart -")) {
        if (n - 10 > NET_FILE_PART_MAX) return NET_CMD_UNKNOWN;
        // Copied by length, not as text, since a file part may contain 0 bytes.
        data->assign((const char *)payload + 10, (size_t)(n - 10));
        return NET_CMD_SEND_PART;
    }
    if (starts("namefile ")) {
        *data = net_text_from_bytes(payload + 9, n - 9, n - 9);
        return NET_CMD_NAME_FILE;
    }
    return NET_CMD_UNKNOWN;
}
