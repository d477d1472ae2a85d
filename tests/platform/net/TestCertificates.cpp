#include "TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/TestServer.h"
#include "support/TemporaryFolder.h"

namespace montrelle::test {

namespace {

bool newKey(const Certificates& c, const std::string& name, const std::string& subject, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv { "openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        c.path(name + ".key"), "-subj", subject };
    argv.insert(argv.end(), extra.begin(), extra.end());
    return runCommand(argv);
}

bool sign(const Certificates& c, const std::string& name, const std::string& extensions)
{
    std::ofstream(c.path(name + ".ext")) << extensions << "\n";
    return runCommand({ "openssl", "x509", "-req", "-in", c.path(name + ".csr"), "-CA", c.path("ca.pem"), "-CAkey", c.path("ca.key"),
        "-CAcreateserial", "-days", "2", "-out", c.path(name + ".pem"), "-extfile", c.path(name + ".ext") });
}

Certificates make()
{
    Certificates c;
    c.dir = makeTemporaryFolder("montrelle-net");
    c.ok = newKey(c, "ca", "/CN=Montrelle Test CA",
               { "-x509", "-days", "2", "-out", c.path("ca.pem"), "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign" })
        && newKey(c, "server", "/CN=localhost", { "-out", c.path("server.csr") })
        && sign(c, "server", "subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth")
        && newKey(c, "client", "/CN=Montrelle Client", { "-out", c.path("client.csr") })
        && sign(c, "client", "extendedKeyUsage=clientAuth");
    return c;
}

}

const Certificates& Certificates::shared()
{
    static Certificates made = [] {
        Certificates c = make();
        static std::string dir = c.dir;
        std::atexit([] { std::filesystem::remove_all(dir); });
        return c;
    }();
    return made;
}

}
