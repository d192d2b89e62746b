// IPv4 UDP sockets for the multiplayer client: name resolution with a default
// port, non-blocking send and receive, and readable names for socket errors.
#pragma once
#include <netinet/in.h>

struct NetAddress {
    int length;  // 16 for IPv4
    sockaddr_in addr;
};

// A socket handle; -1 means none.
using NetSocket = int;

// "host", "host:port"; the port must be 1..65535. 1 on success, 0 when the
// text is not usable or the host cannot be resolved (no error text then).
int net_resolve(NetAddress *address, const char *text, int default_port);
NetSocket net_open_udp();
int net_send(NetSocket socket, const void *data, int n, const NetAddress *address);
// One datagram and its sender (from may be null); -1 on error or when nothing
// is waiting, in which case net_last_error() stays null.
int net_receive(NetSocket socket, void *buffer, int size, NetAddress *from);
void net_close(NetSocket socket);
void net_cleanup();
// The text of the last failed call ("WSAECONNRESET", ...), or null. Every
// network call clears it first.
const char *net_last_error();
