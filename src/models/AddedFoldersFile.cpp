#include "models/AddedFoldersFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/core/Assert.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/MainThread.h"
#include "platform/core/Paths.h"

namespace montrelle {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "montrelle.addedfolders";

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
        default:
            out += c;
        }
    }
    return out;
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
        out += "\n\t<path>" + escaped(path) + "</path>";
    out += paths.empty() ? "</xmeml>\n" : "\n</xmeml>\n";
    return out;
}

ErrorOr<std::vector<std::string>> AddedFoldersFile::parse(const std::string& bytes)
{
    // No network, no external entities: the file is ours, but a file that
    // is not must not reach anything else.
    xmlDocPtr document = xmlReadMemory(bytes.data(), int(bytes.size()), "filefolder.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document) {
        const xmlError* failure = xmlGetLastError();
        std::string reason = failure && failure->message ? failure->message : "not well-formed XML";
        while (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        return Error { kDomain, 1, "The added folders file is not well-formed XML: " + reason };
    }
    std::vector<std::string> paths;
    xmlNodePtr root = xmlDocGetRootElement(document);
    if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), "xmeml") != 0) {
        xmlFreeDoc(document);
        return Error { kDomain, 2, "The added folders file has no \"xmeml\" root element." };
    }
    for (xmlNodePtr child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(child->name), "path") != 0)
            continue;
        xmlChar* text = xmlNodeGetContent(child);
        paths.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
    }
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
    auto parsed = parse(bytes);
    if (parsed) {
        m_paths = std::move(parsed.value());
        return {};
    }
    // Keep what the user had, so nothing is lost, and start again so that
    // folders added from now on are kept.
    std::string aside = m_path + ".damaged";
    fs::rename(m_path, aside, error);
    m_notice = parsed.error().message + (error ? " It was left as it is." : " It was kept as " + aside + "; the list of added folders starts empty.");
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
