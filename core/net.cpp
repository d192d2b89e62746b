// UDP sockets over BSD sockets. Error texts keep the WinSock names the client
// and its log lines have always shown, mapped from the matching errno values.
#include "core/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool net_started = false;
// Null means no error. Otherwise it points to a name in the table below or to net_error_number, so
// nothing is ever allocated or freed for it.
const char *net_error_text = nullptr;
// Holds the decimal text of a code without a name; the longest 32-bit value, -2147483648, takes 12
// bytes with its terminator.
char net_error_number[16];

struct NetErrorName {
    int code;
    const char *name;
};

// Searched from the top for an exact code. Several codes may share a name, as EACCES and EPERM do;
// a code that isn't listed is shown as its number.
const NetErrorName kNetErrorNames[] = {
    {EBADF, "WSAEBADF"},
    {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"},
    {ECANCELED, "WSA_OPERATION_ABORTED"},
    {EACCES, "WSAEACCES"},
    {EPERM, "WSAEACCES"},
    {EFAULT, "WSAEFAULT"},
    {EINVAL, "WSAEINVAL"},
    {EMFILE, "WSAEMFILE"},
    {ENFILE, "WSAEMFILE"},
    {EINPROGRESS, "WSAEINPROGRESS"},
    {EALREADY, "WSAEALREADY"},
    {ENOTSOCK, "WSAENOTSOCK"},
    {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, "WSAEMSGSIZE"},
    {EPROTOTYPE, "WSAEPROTOTYPE"},
    {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {ENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, "WSAENETUNREACH"},
    {ENETRESET, "WSAENETRESET"},
    {ECONNABORTED, "WSAECONNABORTED"},
    {ECONNRESET, "WSAECONNRESET"},
    {ENOBUFS, "WSAENOBUFS"},
    {EISCONN, "WSAEISCONN"},
    {ENOTCONN, "WSAENOTCONN"},
    {ESHUTDOWN, "WSAESHUTDOWN"},
    {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {ETIMEDOUT, "WSAETIMEDOUT"},
    {ECONNREFUSED, "WSAECONNREFUSED"},
    {ELOOP, "WSAELOOP"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"},
    {EHOSTDOWN, "WSAEHOSTDOWN"},
    {EHOSTUNREACH, "WSAEHOSTUNREACH"},
    {ENOTEMPTY, "WSAENOTEMPTY"},
    {EUSERS, "WSAEUSERS"},
    {EDQUOT, "WSAEDQUOT"},
    {ESTALE, "WSAESTALE"},
    {EREMOTE, "WSAEREMOTE"},
};

void net_start() { net_started = true; }

// Interrupted calls and an empty non-blocking socket are not errors: the
// client's receive loop ends on a null text.
void net_set_error_from(int code) {
    if (code == EINTR || code == EAGAIN || code == EWOULDBLOCK) {
        net_error_text = nullptr;
        return;
    }
    for (const NetErrorName &e : kNetErrorNames) {
        if (e.code == code) {
            net_error_text = e.name;
            return;
        }
    }
    snprintf(net_error_number, sizeof net_error_number, "%d", code);
    net_error_text = net_error_number;
}

// The port text after the last ':' when it is a plain decimal number;
// -1 when it is not a number at all, 0 when it is one out of range.
long net_parse_port(const char *text) {
    // This also catches an empty text, so a trailing ':' counts as no port.
    if (*text < '0' || *text > '9') return -1;
    long value = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        // Growth stops once the value passes 65535, so it can't exceed 655359 however many digits
        // follow. The loop still reads on to the end: "99999999" gives 0, but "99999x" gives -1.
        if (value <= 65535) value = value * 10 + (*p - '0');
    }
    return (value >= 1 && value <= 65535) ? value : 0;
}

}  // namespace

// Returns 1 with the address filled, or 0. A failure leaves the error text null, so the result is
// the only sign of it, and the address may then be partly filled.
int net_resolve(NetAddress *address, const char *text, int default_port) {
    net_start();
    net_error_text = nullptr;
    memset(address, 0, sizeof *address);
    address->length = (int)sizeof(sockaddr_in);
    address->addr.sin_family = AF_INET;
    if (!text) return 0;

    std::string host = text;
    long port = default_port;
    const char *colon = strrchr(text, ':');
    if (colon) {
        // "server:5000" splits into host and port, "server:70000" fails, and "server:abc" is
        // looked up whole with the default port.
        long parsed = net_parse_port(colon + 1);
        if (parsed == 0) return 0;  // a number, but not a port
        if (parsed > 0) {
            host.assign(text, (size_t)(colon - text));
            port = parsed;
        }
    }
    if (port < 1 || port > 65535) return 0;
    address->addr.sin_port = htons((uint16_t)port);

    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    // An empty host, as in ":5000", is refused before the lookup. The lookup gets no service name,
    // so the port comes only from the value stored above.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    int ok = 0;
    for (addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            // The first IPv4 result wins. Its address is copied out because the list is freed
            // below.
            address->addr.sin_addr = reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr;
            ok = 1;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

// Returns a non-blocking socket that the caller closes with net_close, or -1 with the error text
// set.
NetSocket net_open_udp() {
    net_start();
    net_error_text = nullptr;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        net_set_error_from(errno);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        // The error is recorded before close, which may change errno.
        net_set_error_from(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Returns the bytes sent or -1. When the socket would block, the result is -1 with a null error
// text, so callers need both to tell a real error from a retry.
int net_send(NetSocket socket, const void *data, int n, const NetAddress *address) {
    net_error_text = nullptr;
    // A negative size would turn into a huge one in the cast to size_t.
    if (n < 0) {
        net_set_error_from(EINVAL);
        return -1;
    }
    ssize_t sent = sendto(socket, data, (size_t)n, MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr *>(&address->addr), sizeof(sockaddr_in));
    if (sent < 0) {
        net_set_error_from(errno);
        return -1;
    }
    return (int)sent;
}

// Returns the datagram's size, where 0 is an empty datagram and not a closed connection, or -1. A
// datagram larger than the buffer is cut to `size` and the rest is lost. `from` may be null and is
// written only on success.
int net_receive(NetSocket socket, void *buffer, int size, NetAddress *from) {
    net_error_text = nullptr;
    if (size < 0) {
        net_set_error_from(EINVAL);
        return -1;
    }
    sockaddr_in sender;
    memset(&sender, 0, sizeof sender);
    socklen_t length = sizeof sender;
    ssize_t got = recvfrom(socket, buffer, (size_t)size, 0, reinterpret_cast<sockaddr *>(&sender), &length);
    if (got < 0) {
        net_set_error_from(errno);
        return -1;
    }
    if (from) {
        memset(from, 0, sizeof *from);
        from->addr = sender;
        // recvfrom can report a length larger than the space it was given, so the stored one is
        // capped at the structure's size.
        from->length = (int)(length < sizeof sender ? length : sizeof sender);
    }
    return (int)got;
}

void net_close(NetSocket socket) {
    net_error_text = nullptr;
    // Negative values are ignored, so the -1 of a failed net_open_udp may be passed here.
    if (socket >= 0) close(socket);
}

// Closes no sockets; each one still needs its own net_close.
void net_cleanup() {
    net_error_text = nullptr;
    net_started = false;
}

// Describes the latest call only, because the other public functions clear the text when they
// start; read it before making another one.
const char *net_last_error() { return net_error_text; }
