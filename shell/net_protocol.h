// The race server's wire format: every datagram in both directions as a
// record, encoded into and decoded from byte buffers (no sockets here), the
// payloads of the reliable messages, the rider information text, the text
// commands and the password proof. Decoders never trust a peer: every read
// is checked against the datagram's length, counts are bounded by that
// length and by the 160 slots, and texts come out terminated and limited.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/state_frame.h"
#include "terrain/track_digest.h"

enum {
    NET_DEFAULT_PORT = 19800,
    NET_CLIENT_VERSION = 16,  // sent in the connect request
    NET_SERVER_VERSION = 6,   // the only server version a client accepts
    NET_MAX_DATAGRAM = 1023,  // the most the client reads of one datagram
    NET_SLOTS = 160,          // also "no slot"
    NET_STATE_ENTRY_BYTES = 8 + STATE_FRAME_BYTES,
    NET_RELIABLE_PAYLOAD_MAX = 466,  // client to server
    NET_RELIABLE_PACKET_MAX = 14 + NET_RELIABLE_PAYLOAD_MAX,
    NET_RIDER_INFO_MAX = 465,  // the rider information text the client sends
    NET_RIDER_FIELD_MAX = 255, // one name of a received rider information text
    NET_GATE_TIME_BYTES = 12,
    NET_FILE_PART_MAX = 256,
};

// Datagram kinds. The same number means different things in the two
// directions, hence the two sets.
enum NetClientKind {
    NET_C_CONNECT = 0,
    NET_C_CLIENT_INFO = 3,
    NET_C_TRACK_ACK = 5,
    NET_C_RIDER_INFO_ACK = 7,
    NET_C_RACE_START_ACK = 9,
    NET_C_STATE = 11,
    NET_C_RESTART_REQUEST = 13,
    NET_C_RESTART_ACK = 14,
    NET_C_DISCONNECT = 15,
    NET_C_RELIABLE = 17,
    NET_C_RELIABLE_ACK = 18,
};
enum NetServerKind {
    NET_S_FULL = 1,
    NET_S_HELLO = 2,
    NET_S_TRACK = 4,
    NET_S_RIDER_INFO = 6,
    NET_S_RACE_START = 8,
    NET_S_CLOCK = 10,
    NET_S_STATE = 11,
    NET_S_VALUE = 13,
    NET_S_RESTART = 14,
    NET_S_DISCONNECT = 15,
    NET_S_KICK = 16,
    NET_S_RELIABLE = 17,
    NET_S_RELIABLE_ACK = 18,
};

// Reliable sub-kinds.
enum {
    NET_SUB_RIDER_INFO = 3,
    NET_SUB_CHAT = 19,
    NET_SUB_GATE_TIME = 21,
    NET_SUB_COMMAND = 24,
};

// The size of a client datagram without its text or payload, and the size
// of a server datagram's fixed part (what must be present for the client to
// look at it); 0 for a kind the direction does not have.
int net_client_fixed_size(int kind);
int net_server_fixed_size(int kind);

// One datagram from the client. Only the fields of its kind are written or
// read; reserved bytes go out as 0 and are not read back.
struct NetClientDatagram {
    int kind = 0;
    uint32_t slot = 0, cookie = 0;  // every kind but the connect request
    uint32_t race_id = 0;           // 5, 7, 9, 11, 14
    uint8_t password_flag = 0;      // 0: 1 when a password is given
    uint32_t version = 0;           // 0: NET_CLIENT_VERSION
    uint32_t password_proof = 0;    // 3 (net_password_proof)
    uint32_t last_rider_slot = 0;   // 7: NET_SLOTS for none
    uint32_t server_tick = 0;       // 11: the newest server tick received
    uint32_t local_tick = 0;        // 11
    BikeStateFrame frame = {};      // 11, version 5
    uint32_t restart_value = 0;     // 13: always 1
    uint32_t sequence = 0;          // 17, 18
    uint8_t sub_kind = 0;           // 17
    std::string text;               // 3: rider information; 17: payload (raw bytes)
};

struct NetStateEntry {
    uint16_t slot = 0;
    uint16_t ping = 0;  // ticks
    uint32_t tick = 0;  // of the frame
    BikeStateFrame frame = {};
};

// One datagram from the server.
struct NetServerDatagram {
    int kind = 0;
    uint32_t slot = 0, cookie = 0, version = 0;      // 2
    uint32_t race_id = 0;                            // 4, 6, 8, 10, 11, 14
    uint32_t duration = 0, laps = 0, gate_drop = 0;  // 4; duration 0: by laps
    TrackDigest digest = {};                         // 4
    uint32_t rider_slot = 0;                         // 6
    uint32_t start_gate = 0;                         // 8
    uint32_t server_tick = 0, echo_tick = 0;         // 10, 11; echo 0 = none
    // 11: the count the datagram declares, and the entries that are really
    // in it (at most NET_SLOTS). too_small is set when the datagram ends
    // before a declared entry does: the entries before it still count.
    uint32_t entry_count = 0;
    std::vector<NetStateEntry> entries;
    int too_small = 0;
    uint32_t value = 0;     // 13
    uint32_t sequence = 0;  // 17, 18
    uint8_t sub_kind = 0;   // 17
    // 4: the track folder; 6, 8: rider information; 16: the kick reason
    // (each cut at a NUL byte); 17: the payload as raw bytes.
    std::string text;
};

// Encoders return the datagram's length, or 0 when the kind is unknown or
// the datagram does not fit `size` (a server datagram also never exceeds
// NET_MAX_DATAGRAM, nor a state datagram NET_SLOTS entries). A client
// reliable payload is cut to NET_RELIABLE_PAYLOAD_MAX and a client info
// text to NET_RIDER_INFO_MAX bytes.
int net_client_encode(const NetClientDatagram *d, uint8_t *out, int size);
int net_server_encode(const NetServerDatagram *d, uint8_t *out, int size);

// Decoders return 1 and fill `d`, or 0 for a datagram that is too short or
// too long for its kind, of an unknown kind, or longer than
// NET_MAX_DATAGRAM. A client datagram of a fixed kind must have exactly its
// size; a server datagram needs its fixed part, the rest is its text.
int net_client_decode(const uint8_t *data, int n, NetClientDatagram *d);
int net_server_decode(const uint8_t *data, int n, NetServerDatagram *d);

// A peer's text: at most `max` bytes, ending at the first NUL byte.
std::string net_text_from_bytes(const uint8_t *data, int n, int max);

// The proof sent for a server password: 0 without a password (null or
// empty); otherwise d = RIPEMD-160 of the password's bytes and the cookie
// as 4 little-endian bytes, and the u32 whose little-endian bytes are d[3],
// d[2], d[1], d[0]. Nothing of the password is kept.
uint32_t net_password_proof(const char *password, uint32_t cookie);

// Reliable payloads of gate times. The client's: one gate passed.
struct NetGateTime {
    uint32_t slot = 0;  // server to client only
    uint32_t gate = 0;  // gate position index
    uint32_t tick = 0;
};
int net_gate_time_encode(uint8_t out[NET_GATE_TIME_BYTES], uint32_t race_id, uint32_t gate, uint32_t tick);
// 1 for a payload of exactly 12 bytes.
int net_gate_time_decode(const uint8_t *payload, int n, uint32_t *race_id, uint32_t *gate, uint32_t *tick);

// The server's relayed gate times.
struct NetGateTimes {
    uint32_t race_id = 0;
    uint32_t count = 0;  // as declared
    std::vector<NetGateTime> entries;  // those present, at most NET_SLOTS
    int too_small = 0;                 // the payload ended before a declared entry
};
// The payload's length, 0 when it does not fit `size`.
int net_gate_times_encode(const NetGateTimes *times, uint8_t *out, int size);
// 0 when the payload is shorter than its 8-byte head.
int net_gate_times_decode(const uint8_t *payload, int n, NetGateTimes *times);

// Rider information: "%s|%s|%s|%s|%s\n%s\n%s" (model, gear, bike, wheels,
// helmet, race number, name), or the short form "%s\n%s\n%s" (model, race
// number, name).
struct NetRiderInfo {
    std::string model, gear, bike, wheels, helmet, number, name;
};
// The long form when it and a terminator fit `size` bytes, else the short
// form, cut to size - 1 bytes. Absent names are empty texts.
std::string net_rider_info_text(const NetRiderInfo *info, int size);
// Splits a received text: the first line at '|' into model, gear, bike,
// wheels and helmet (fields that are missing keep their value; the model is
// always set), the second line's first 3 characters as the race number and
// the third line as the name, when those lines exist. Every field ends at
// a NUL byte and is cut to NET_RIDER_FIELD_MAX bytes.
void net_rider_info_parse(const uint8_t *text, int n, NetRiderInfo *info);

// Text commands (reliable sub-kind 24).
enum NetServerCommand {
    NET_CMD_NONE,  // anything else: ignored
    NET_CMD_NO_ARCADE,
    NET_CMD_OFF_COURSE_BIAS,
    NET_CMD_OFF_COURSE_SCALE,
    NET_CMD_SEND_READY,
    NET_CMD_SEND_DENIED,
};
// The command a server text names; the off-course commands give their
// number in `value` and count only with a finite one.
NetServerCommand net_server_command_parse(const uint8_t *payload, int n, float *value);

enum NetClientCommand {
    NET_CMD_UNKNOWN,
    NET_CMD_SEND_FILE,  // "sendfile"
    NET_CMD_SEND_PART,  // "sendpart -" and up to 256 bytes of the file
    NET_CMD_NAME_FILE,  // "namefile " and the file name
};
// Payloads of the file transfer; their length, or 0 when they do not fit
// NET_RELIABLE_PAYLOAD_MAX (a part is at most NET_FILE_PART_MAX bytes).
int net_send_part_payload(uint8_t out[NET_RELIABLE_PAYLOAD_MAX], const uint8_t *bytes, int n);
int net_name_file_payload(uint8_t out[NET_RELIABLE_PAYLOAD_MAX], const char *name);
// What a client's text command asks; `data` gets the part's bytes or the
// file name (a name cut at a NUL byte).
NetClientCommand net_client_command_parse(const uint8_t *payload, int n, std::string *data);
