// UDP sockets on the loopback interface and the address text rules.
#include "core/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a socket to 127.0.0.1 on a free port and returns that port.
int bind_loopback(NetSocket s) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the memset, which asks the system to pick a free one; getsockname
    // below reads back the choice. A failed bind returns -1, which the caller's ASSERT_GT on the
    // port catches.
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// Loopback delivery is immediate in practice; allow a short bounded wait.
int receive_within(NetSocket s, char *buffer, int size, NetAddress *from) {
    // Polls up to 200 times with a 5 ms pause, so for about one second at the longest. A result of
    // 0 or more, or a -1 with an error text, ends the wait at once; -1 without an error text means
    // nothing has arrived yet.
    for (int tries = 0; tries < 200; tries++) {
        int n = net_receive(s, buffer, size, from);
        if (n >= 0 || net_last_error()) return n;
        timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return -1;
}

TEST(Net, LoopbackExchangeWithoutBlocking) {
    NetSocket server = net_open_udp();
    NetSocket client = net_open_udp();
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    int port = bind_loopback(server);
    ASSERT_GT(port, 0);

    char buffer[64];
    // Nothing waiting: -1 at once, and no error text.
    EXPECT_EQ(net_receive(server, buffer, sizeof buffer, nullptr), -1);
    EXPECT_EQ(net_last_error(), nullptr);

    NetAddress to;
    std::string text = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(net_resolve(&to, text.c_str(), 19800), 1);
    // The client was not bound, so the system gives it a port on this first send. That is why the
    // sender's port is checked below just for being nonzero.
    ASSERT_EQ(net_send(client, "hello", 5, &to), 5);

    NetAddress from;
    int n = receive_within(server, buffer, sizeof buffer, &from);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(from.length, 16);
    EXPECT_EQ(from.addr.sin_family, AF_INET);
    EXPECT_EQ(ntohl(from.addr.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_NE(from.addr.sin_port, 0);

    // The reported sender is where the reply goes.
    ASSERT_EQ(net_send(server, "re", 2, &from), 2);
    NetAddress back;
    n = receive_within(client, buffer, sizeof buffer, &back);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(buffer, 2), "re");
    // The reply leaves through the bound server socket, so its source port is the one
    // bind_loopback returned.
    EXPECT_EQ(ntohs(back.addr.sin_port), port);

    // Drained again.
    EXPECT_EQ(net_receive(client, buffer, sizeof buffer, nullptr), -1);
    EXPECT_EQ(net_last_error(), nullptr);
    net_close(server);
    net_close(client);
    net_cleanup();
}

TEST(Net, FailedCallsNameTheError) {
    NetAddress to;
    ASSERT_EQ(net_resolve(&to, "127.0.0.1:9", 19800), 1);
    char buffer[8];
    // A closed handle.
    NetSocket s = net_open_udp();
    ASSERT_GE(s, 0);
    net_close(s);
    // No descriptor may be opened between net_close and these two calls, because the system could
    // hand out the same number again and s would name a live socket. That is why t is opened after
    // them.
    EXPECT_EQ(net_send(s, "x", 1, &to), -1);
    ASSERT_NE(net_last_error(), nullptr);
    EXPECT_STREQ(net_last_error(), "WSAEBADF");
    EXPECT_EQ(net_receive(s, buffer, sizeof buffer, nullptr), -1);
    EXPECT_STREQ(net_last_error(), "WSAEBADF");
    // The next successful call clears it.
    NetSocket t = net_open_udp();
    EXPECT_EQ(net_last_error(), nullptr);
    // Not a socket at all.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The read end of a pipe is an open descriptor, so the error differs from the closed handle's.
    EXPECT_EQ(net_receive(pipe_fds[0], buffer, sizeof buffer, nullptr), -1);
    EXPECT_STREQ(net_last_error(), "WSAENOTSOCK");
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    net_close(t);
}

TEST(Net, ResolveAddressTexts) {
    struct Case {
        const char *text;
        int ok;
        int port;
        uint32_t host;  // host byte order, checked when ok
    } cases[] = {
        {"localhost:1234", 1, 1234, INADDR_LOOPBACK},
        {"127.0.0.1", 1, 19800, INADDR_LOOPBACK},
        {"127.0.0.1:19800", 1, 19800, INADDR_LOOPBACK},
        {"127.0.0.2:1", 1, 1, 0x7f000002u},
        {"127.0.0.1:65535", 1, 65535, INADDR_LOOPBACK},
        {"127.0.0.1:0", 0, 0, 0},
        {"127.0.0.1:65536", 0, 0, 0},
        {"127.0.0.1:99999999999999999999", 0, 0, 0},
        {"127.0.0.1:", 0, 0, 0},      // no number: the whole text is the host
        {"127.0.0.1:abc", 0, 0, 0},
        {":1234", 0, 0, 0},
        {"", 0, 0, 0},
        {"no-such-host.invalid", 0, 0, 0},
    };
    for (const Case &c : cases) {
        NetAddress a;
        int ok = net_resolve(&a, c.text, 19800);
        EXPECT_EQ(ok, c.ok) << c.text;
        // A refused text is reported by the return value 0 alone; the error text stays null even
        // for a host that does not resolve.
        EXPECT_EQ(net_last_error(), nullptr) << c.text;
        // a starts uninitialised, so its fields are compared only after a call that succeeded as
        // expected.
        if (ok && c.ok) {
            EXPECT_EQ(a.length, 16);
            EXPECT_EQ(a.addr.sin_family, AF_INET);
            EXPECT_EQ(ntohs(a.addr.sin_port), c.port) << c.text;
            EXPECT_EQ(ntohl(a.addr.sin_addr.s_addr), c.host) << c.text;
        }
    }
    NetAddress a;
    // The default port is used when the text has none, and it must itself lie in 1..65535: 0 and
    // 70000 both make the call fail.
    EXPECT_EQ(net_resolve(&a, "127.0.0.1", 0), 0);  // no usable default
    EXPECT_EQ(net_resolve(&a, "127.0.0.1", 70000), 0);
}

}  // namespace
