/*
 * Fixture shared by the form tests: SetUp makes a temporary folder that writeFile fills and
 * TearDown deletes, form builds a request that reports to the fixture's delegate, boundaryOf reads
 * back the boundary a request announced, and fromHex turns a server's hex dump back into bytes.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/RequestFixture.h"
#include "support/TemporaryFolder.h"
#include "http/HttpFormDataRequest.h"

namespace montrelle::test {

// Forms posted to a server of tests/servers, with a temporary folder for
// the files they send.
class FormTest : public RequestTest {
protected:
    void SetUp() override { m_dir = makeTemporaryFolder("montrelle-form"); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::shared_ptr<HttpFormDataRequest> form(const std::string& path)
    {
        auto made = HttpFormDataRequest::requestWithURL(url(path));
        made->setDelegate(&m_delegate);
        return made;
    }

    std::string writeFile(const std::string& name, const std::string& contents)
    {
        auto path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // The boundary the request announced in its Content-Type.
    static std::string boundaryOf(HttpRequest& request)
    {
        auto type = request.requestHeaders()["Content-Type"];
        auto at = type.find("boundary=");
        // The boundary is everything after "boundary=", which is 9 characters long; a type without
        // one gives an empty string.
        return at == std::string::npos ? std::string() : type.substr(at + 9);
    }

    std::string m_dir;
};

inline std::string fromHex(const std::string& hex)
{
    std::string out;
    // Reads two digits at a time; an odd last digit is dropped, so three digits give one byte.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}
