// Fuzzes the datagram decoders: the bytes are one datagram as a peer may
// send it, read as a server datagram and as a client one. What decodes must
// stay within the datagram (entries, texts), re-encode, and decode again to
// the same thing; every reliable payload also goes through the gate-time,
// rider-information and command readers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/net_protocol.h"

namespace {

// Decodes the same bytes first as a server datagram, then as a client one, and finally hands them
// raw to the payload readers. Each successful decode is bounds-checked, encoded into a local
// buffer and decoded again for comparison. check_payload serves all three routes and does not need
// its readers to accept the bytes: it inspects what they leave behind.
void check_payload(const uint8_t *p, int n) {
    NetGateTimes times;
    if (net_gate_times_decode(p, n, &times)) {
        if (times.entries.size() > NET_SLOTS) abort();
        if (8 + times.entries.size() * NET_GATE_TIME_BYTES > (size_t)n) abort();
    }
    // These outputs and the return value go unchecked; the call only exercises the reader's own
    // memory accesses.
    uint32_t race, gate, tick;
    net_gate_time_decode(p, n, &race, &gate, &tick);
    NetRiderInfo info;
    net_rider_info_parse(p, n, &info);
    const std::string *fields[] = {&info.model, &info.gear, &info.bike, &info.wheels, &info.helmet, &info.name};
    for (const std::string *f : fields)
        if (f->size() > NET_RIDER_FIELD_MAX || f->find('\0') != std::string::npos) abort();
    if (info.number.size() > 3) abort();
    float value = 0;
    net_server_command_parse(p, n, &value);
    std::string data;
    if (net_client_command_parse(p, n, &data) == NET_CMD_SEND_PART && data.size() > NET_FILE_PART_MAX) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int n = size > 4096 ? 4096 : (int)size;
    uint8_t out[2048];

    NetServerDatagram s;
    if (net_server_decode(data, n, &s)) {
        // data[0] is read only once the decode has succeeded. An input may be up to 4096 bytes
        // here, so the decoder itself has to refuse anything above NET_MAX_DATAGRAM.
        if (n > NET_MAX_DATAGRAM || s.kind != data[0]) abort();
        if (s.entries.size() > NET_SLOTS) abort();
        if (net_server_fixed_size(s.kind) + s.entries.size() * NET_STATE_ENTRY_BYTES > (size_t)n) abort();
        if (s.text.size() > (size_t)n) abort();
        // A reliable text carries a binary payload, so zero bytes are allowed in it; in the other
        // kinds they are not.
        if (s.kind != NET_S_RELIABLE && s.text.find('\0') != std::string::npos) abort();
        int m = net_server_encode(&s, out, sizeof out);
        NetServerDatagram again;
        if (m <= 0 || !net_server_decode(out, m, &again)) abort();
        if (again.kind != s.kind || again.text != s.text || again.entries.size() != s.entries.size()) abort();
        if (again.race_id != s.race_id || again.server_tick != s.server_tick || again.sequence != s.sequence) abort();
        for (size_t i = 0; i < s.entries.size(); i++)
            if (memcmp(&again.entries[i].frame, &s.entries[i].frame, STATE_FRAME_BYTES) != 0 ||
                again.entries[i].tick != s.entries[i].tick)
                abort();
        if (s.kind == NET_S_RELIABLE) check_payload((const uint8_t *)s.text.data(), (int)s.text.size());
        if (s.kind == NET_S_RIDER_INFO || s.kind == NET_S_RACE_START)
            check_payload((const uint8_t *)s.text.data(), (int)s.text.size());
    }

    NetClientDatagram c;
    if (net_client_decode(data, n, &c)) {
        if (c.kind != data[0] || c.text.size() > (size_t)n) abort();
        int m = net_client_encode(&c, out, sizeof out);
        NetClientDatagram again;
        // The client encoding may not be longer than the input it came from: a 40-byte datagram
        // must re-encode to between 1 and 40 bytes.
        if (m <= 0 || m > n || !net_client_decode(out, m, &again)) abort();
        if (again.kind != c.kind || again.text != c.text || again.slot != c.slot || again.cookie != c.cookie ||
            again.sequence != c.sequence || memcmp(&again.frame, &c.frame, STATE_FRAME_BYTES) != 0)
            abort();
        if (c.kind == NET_C_RELIABLE) check_payload((const uint8_t *)c.text.data(), (int)c.text.size());
    }
    // Skipping the datagram layer lets inputs reach the payload readers without a valid header.
    check_payload(data, n);
    return 0;
}
