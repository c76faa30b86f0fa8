// Loopback ports for the network clients' tests.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace mira::test {

// A loopback port nothing listens on: a connection to it is refused at once.
inline int ClosedLoopbackPort() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    int len;
#else
    int s = socket(AF_INET, SOCK_STREAM, 0);
    socklen_t len;
#endif
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
#ifdef _WIN32
    closesocket(s);
    WSACleanup();
#else
    close(s);
#endif
    return ntohs(a.sin_port);
}

}  // namespace mira::test
