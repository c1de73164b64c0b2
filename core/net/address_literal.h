#pragma once

#include <arpa/inet.h>

#include <string>

namespace textrel {

// An IPv4 or IPv6 address as the system reads one, not a name: such a host
// gets no SNI, is checked as an address in a certificate, and no cookie
// domain matches it but itself.
inline bool isAddressLiteral(const std::string& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace textrel
