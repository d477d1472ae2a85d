#pragma once

#include <string>

namespace montrelle::test {

// A CA, a server certificate for "localhost" only and a client
// certificate, made fresh with the openssl command once per test program.
struct Certificates {
    std::string dir;
    bool ok = false;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    static const Certificates& shared();
};

}
