#pragma once

#include <string>

// The control line of the network proxy (tests/support/netproxy.py --control-port): resets
// and reads its round-trip counts around each measured action. One TCP connection to
// 127.0.0.1, one line out and one line back per command.
class ProxyControl {
public:
    explicit ProxyControl(int port);
    ~ProxyControl();
    ProxyControl(const ProxyControl&) = delete;
    ProxyControl& operator=(const ProxyControl&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool reset();
    // The round trips waited for since the last reset, all connections' waits together (a
    // send on one while another's answer is still on its way counts with it); -1 when the
    // proxy did not answer.
    int roundTrips();

private:
    std::string command(const std::string& line);

    int m_fd = -1;
    std::string m_pending;   // read past the last answer's end
};
