/*
 * Speaks a line protocol over one blocking loopback socket. The constructor connects, command
 * sends a line and waits for its answer, and reset and roundTrips interpret that answer. A failed
 * connection leaves m_fd at -1, and command then answers with an empty string, which both callers
 * take as failure.
 */
#include "ProxyControl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

ProxyControl::ProxyControl(int port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ProxyControl::~ProxyControl()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string ProxyControl::command(const std::string& line)
{
    if (m_fd < 0)
        return {};
    const std::string out = line + '\n';
    for (std::size_t sent = 0; sent < out.size();) {
        // One send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(m_fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        sent += std::size_t(n);
    }
    std::size_t end;
    while ((end = m_pending.find('\n')) == std::string::npos) {
        char buffer[512];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        m_pending.append(buffer, std::size_t(n));
    }
    std::string answer = m_pending.substr(0, end);
    m_pending.erase(0, end + 1);
    return answer;
}

bool ProxyControl::reset()
{
    return command("reset") == "ok";
}

int ProxyControl::roundTrips()
{
    // "counts total=T serial=S links=N c1=..."
    const std::string answer = command("counts");
    // The leading space makes the key match a whole field name; "counts total=9 serial=7 links=2"
    // gives 7.
    const std::string key = " serial=";
    const std::size_t at = answer.find(key);
    if (answer.rfind("counts", 0) != 0 || at == std::string::npos)
        return -1;
    return std::atoi(answer.c_str() + at + key.size());
}
