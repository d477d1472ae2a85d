#include "models/AddedFoldersFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/core/Assert.h"
#include "platform/core/Base64.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"
#include "platform/core/Utf8.h"

namespace montrelle {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "montrelle.addedfolders";

// Whether XML 1.0 can carry the name as text: UTF-8 of characters it
// allows. A folder name may hold any byte but '/' and NUL, and control
// characters or invalid UTF-8 would make the whole file unreadable.
bool fitsXmlText(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        size_t length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        auto byte = static_cast<unsigned char>(*p);
        if (length == 1 && byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return false;
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (length == 3 && byte == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF && static_cast<unsigned char>(p[2]) >= 0xBE)
            return false;
        p += length;
    }
    return true;
}

std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            // A reader turns a bare carriage return into a line feed; a
            // character reference comes back as it was.
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Names XML cannot carry go as Base64, marked so: a file that holds none
// reads as it always did.
std::string element(const std::string& path)
{
    if (fitsXmlText(path))
        return "<path>" + escaped(path) + "</path>";
    return "<path encoding=\"base64\">" + Base64::encode({ reinterpret_cast<const uint8_t*>(path.data()), path.size() }) + "</path>";
}

}

std::string AddedFoldersFile::defaultPath()
{
    return (fs::path(Paths::applicationSupport()) / kFileName).string();
}

AddedFoldersFile::AddedFoldersFile(std::string path)
    : m_path(std::move(path))
{
}

std::string AddedFoldersFile::serialize(const std::vector<std::string>& paths)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmeml version=\"1\">";
    for (const auto& path : paths)
        out += "\n\t" + element(path);
    out += paths.empty() ? "</xmeml>\n" : "\n</xmeml>\n";
    return out;
}

namespace {

// The "path" elements under an "xmeml" root, as far as the tree goes.
std::vector<std::string> pathsUnder(xmlNodePtr root)
{
    std::vector<std::string> paths;
    if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), "xmeml") != 0)
        return paths;
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(child->name), "path") != 0)
            continue;
        xmlChar* text = xmlNodeGetContent(child);
        std::string value = text ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
        xmlChar* encoding = xmlGetProp(child, reinterpret_cast<const xmlChar*>("encoding"));
        bool base64 = encoding && std::strcmp(reinterpret_cast<const char*>(encoding), "base64") == 0;
        xmlFree(encoding);
        if (base64) {
            auto bytes = Base64::decode(value);
            // A name that does not decode is no folder of ours; the others stay.
            if (!bytes)
                continue;
            value.assign(bytes->begin(), bytes->end());
        }
        paths.push_back(std::move(value));
    }
    return paths;
}

}

ErrorOr<std::vector<std::string>> AddedFoldersFile::parse(const std::string& bytes, std::vector<std::string>* salvaged)
{
    // No network, no external entities: the file is ours, but a file that
    // is not must not reach anything else.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr document = xmlReadMemory(bytes.data(), int(bytes.size()), "filefolder.xml", nullptr, options);
    if (!document) {
        const xmlError* failure = xmlGetLastError();
        std::string reason = failure && failure->message ? failure->message : "not well-formed XML";
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        if (salvaged) {
            // What still reads is the user's list.
            if (xmlDocPtr partial = xmlReadMemory(bytes.data(), int(bytes.size()), "filefolder.xml", nullptr, options | XML_PARSE_RECOVER)) {
                // The reader's repairs can make up a name: only those that
                // stand in the file exactly as written are kept.
                for (auto& path : pathsUnder(xmlDocGetRootElement(partial))) {
                    if (bytes.find(element(path)) != std::string::npos)
                        salvaged->push_back(std::move(path));
                }
                xmlFreeDoc(partial);
            }
        }
        return Error { kDomain, 1, "The added folders file is not well-formed XML: " + reason };
    }
    xmlNodePtr root = xmlDocGetRootElement(document);
    if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), "xmeml") != 0) {
        xmlFreeDoc(document);
        return Error { kDomain, 2, "The added folders file has no \"xmeml\" root element." };
    }
    std::vector<std::string> paths = pathsUnder(root);
    xmlFreeDoc(document);
    return paths;
}

ErrorOr<void> AddedFoldersFile::open()
{
    std::error_code error;
    std::string bytes;
    if (fs::exists(m_path, error)) {
        std::ifstream in(m_path, std::ios::binary);
        if (!in)
            return Error { kDomain, 3, "The added folders file " + m_path + " cannot be read." };
        std::ostringstream text;
        text << in.rdbuf();
        bytes = text.str();
    }
    m_paths.clear();
    if (bytes.empty())
        return write();
    std::vector<std::string> salvaged;
    auto parsed = parse(bytes, &salvaged);
    if (parsed) {
        m_paths = std::move(parsed.value());
        return {};
    }
    // Keep what the user had, so nothing is lost, and go on with the folders
    // that could be read, so that those added from now on are kept too.
    std::string aside = m_path + ".damaged";
    fs::rename(m_path, aside, error);
    m_paths = std::move(salvaged);
    std::string kept = m_paths.empty() ? "the list of added folders starts empty."
        : m_paths.size() == 1             ? "the one folder that could be read is kept."
                                          : "the " + std::to_string(m_paths.size()) + " folders that could be read are kept.";
    m_notice = parsed.error().message + (error ? " It was left as it is." : " It was kept as " + aside + "; " + kept);
    logWarning(m_notice);
    return write();
}

ErrorOr<void> AddedFoldersFile::appendPath(std::string folder)
{
    m_paths.push_back(std::move(folder));
    return write();
}

bool AddedFoldersFile::removeFirstPath(const std::string& folder, ErrorOr<void>* written)
{
    auto found = std::find(m_paths.begin(), m_paths.end(), folder);
    if (found == m_paths.end())
        return false;
    m_paths.erase(found);
    auto result = write();
    if (written)
        *written = result;
    return true;
}

ErrorOr<void> AddedFoldersFile::write() const
{
    MONTRELLE_ASSERT(MainThread::isMainThread(), "the added folders file is written on the main thread only");
    std::string bytes = serialize(m_paths);
    auto written = FileSystem::makePrivateFolder(fs::path(m_path).parent_path().string());
    if (written)
        written = FileSystem::writeAtomically(m_path, { reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() });
    if (!written)
        logError("Could not write document out... (" + written.error().message + ")");
    return written;
}

}
