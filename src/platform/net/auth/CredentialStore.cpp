/*
 * Keeps one default credential per protection space in memory, guarded by a mutex, and mirrors the
 * permanent credentials to a property-list file. The constructor loads the file once. Each change
 * that adds, replaces or removes a permanent entry rewrites the whole file through save, while
 * changes to session credentials stay in memory. A file that exists but does not hold an array is
 * not overwritten: load marks it, and the next save first renames it beside the new file. Entries
 * read back from the file are all permanent.
 */
#include "platform/net/auth/CredentialStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <plist/plist.h>

#include "platform/core/FileSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/SystemError.h"

namespace montrelle {

namespace {

// Lets a unique_ptr own a plist tree, so every return in load and save frees it.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHolder = std::unique_ptr<void, PlistDeleter>;

// A missing key and a non-string value both read as "", the same as an empty string.
std::string stringItem(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, length) : std::string();
}

// A missing or non-integer value reads as 0, so an entry without "port" gets port 0.
uint64_t numberItem(plist_t dict, const char* key)
{
    uint64_t value = 0;
    plist_t node = plist_dict_get_item(dict, key);
    if (node && plist_get_node_type(node) == PLIST_UINT)
        plist_get_uint_val(node, &value);
    return value;
}

bool boolItem(plist_t dict, const char* key)
{
    uint8_t value = 0;
    plist_t node = plist_dict_get_item(dict, key);
    if (node && plist_get_node_type(node) == PLIST_BOOLEAN)
        plist_get_bool_val(node, &value);
    return value != 0;
}

// "a/b/c" gives "a/b", "/x" gives "/", and a bare name gives ".".
std::string parentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}

CredentialStore::CredentialStore(std::string filePath)
    : m_filePath(std::move(filePath))
{
    // Runs before any other thread can reach the object, so load takes no lock.
    load();
}

CredentialStore& CredentialStore::shared()
{
    // A function-local static is built once, even with threads racing to the first call, and lives
    // until the process exits.
    static CredentialStore store(defaultFilePath());
    return store;
}

std::string CredentialStore::defaultFilePath()
{
    // Empty when no home folder is known: nothing is then stored.
    std::string folder = Paths::applicationSupport();
    return folder.empty() ? folder : folder + "/credentials.plist";
}

void CredentialStore::load()
{
    // A few hundred credentials take kilobytes.
    auto bytes = FileSystem::readFile(m_filePath, 16u << 20);
    // A missing file, or one refused by permissions, leaves the store empty without marking the
    // file as unreadable.
    if (bytes.isError() && (bytes.error().code == ENOENT || bytes.error().code == EACCES))
        return;
    // Unread is unreadable: kept aside at the next save, as below.
    std::string text = bytes.isError() ? std::string() : std::string(bytes->begin(), bytes->end());
    plist_t root = nullptr;
    // An empty file leaves root null and is therefore treated as unreadable, so it is renamed
    // aside at the next save.
    if (!text.empty())
        plist_from_xml(text.data(), uint32_t(text.size()), &root);
    PlistHolder holder(root);
    if (!root || plist_get_node_type(root) != PLIST_ARRAY) {
        // Kept aside at the next save rather than overwritten: whatever it
        // holds is not ours to destroy.
        m_fileUnreadable = true;
        logWarning("The credential file " + m_filePath + " cannot be read; it will be kept beside a new one");
        return;
    }
    // Stepped through with libplist's iterator: its size and indexing walk
    // the list from the start each time, which a long file would pay for
    // quadratically.
    plist_array_iter it = nullptr;
    plist_array_new_iter(root, &it);
    std::unique_ptr<void, void (*)(void*)> iterator(it, std::free);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(root, it, &item);
        if (!item)
            break;
        // Items that are not dictionaries are skipped without marking the file as unreadable.
        if (plist_get_node_type(item) != PLIST_DICT)
            continue;
        Entry entry;
        entry.space.host = stringItem(item, "host");
        entry.space.port = int(numberItem(item, "port"));
        entry.space.protocol = stringItem(item, "protocol");
        entry.space.realm = stringItem(item, "realm");
        entry.space.authenticationMethod = stringItem(item, "authenticationMethod");
        entry.space.isProxy = boolItem(item, "proxy");
        entry.credential.user = stringItem(item, "user");
        entry.credential.password = stringItem(item, "password");
        // Only permanent entries are ever written, so everything read back is marked Permanent.
        entry.credential.persistence = CredentialPersistence::Permanent;
        m_entries.push_back(std::move(entry));
    }
}

// Both callers hold m_mutex, so m_entries and m_fileUnreadable are not changed while the file is
// built.
ErrorOr<void> CredentialStore::save()
{
    PlistHolder root(plist_new_array());
    for (const Entry& entry : m_entries) {
        if (entry.credential.persistence != CredentialPersistence::Permanent)
            continue;
        plist_t item = plist_new_dict();
        plist_dict_set_item(item, "host", plist_new_string(entry.space.host.c_str()));
        // A negative port is written as 0.
        plist_dict_set_item(item, "port", plist_new_uint(uint64_t(std::max(entry.space.port, 0))));
        plist_dict_set_item(item, "protocol", plist_new_string(entry.space.protocol.c_str()));
        plist_dict_set_item(item, "realm", plist_new_string(entry.space.realm.c_str()));
        plist_dict_set_item(item, "authenticationMethod", plist_new_string(entry.space.authenticationMethod.c_str()));
        plist_dict_set_item(item, "proxy", plist_new_bool(entry.space.isProxy));
        plist_dict_set_item(item, "user", plist_new_string(entry.credential.user.c_str()));
        plist_dict_set_item(item, "password", plist_new_string(entry.credential.password.c_str()));
        plist_array_append_item(root.get(), item);
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::unique_ptr<char, void (*)(char*)> xmlHolder(xml, plist_to_xml_free);

    const std::string folder = parentFolder(m_filePath);
    // The parent folder is made before the write, which needs it to exist.
    MONTRELLE_TRY(FileSystem::makePrivateFolder(folder));
    if (m_fileUnreadable) {
        // ENOENT means the file is already gone, which is accepted. The flag is cleared only after
        // a successful rename, so a failed rename returns before anything is written and is tried
        // again at the next save.
        if (::rename(m_filePath.c_str(), (m_filePath + ".unreadable").c_str()) != 0 && errno != ENOENT)
            return systemError(errno, "keeping the unreadable " + m_filePath + " aside");
        m_fileUnreadable = false;
    }
    // Never readable by others, not even between creation and rename, and
    // a reader sees the old file or the new one, never a part.
    return FileSystem::writeAtomically(m_filePath, { reinterpret_cast<const uint8_t*>(xml), length }, 0600);
}

// The first entry whose space matches in every field wins, including the authentication method and
// the proxy flag.
std::optional<Credential> CredentialStore::defaultCredential(const ProtectionSpace& space) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (entry.space == space)
            return entry.credential;
    }
    return std::nullopt;
}

ErrorOr<void> CredentialStore::setDefaultCredential(const Credential& credential, const ProtectionSpace& space)
{
    std::lock_guard lock(m_mutex);
    auto old = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.space == space; });
    // Computed before the entry is erased or overwritten. Replacing a permanent credential with a
    // session one must still rewrite the file so that the old one leaves it.
    bool wasPermanent = old != m_entries.end() && old->credential.persistence == CredentialPersistence::Permanent;
    if (credential.persistence == CredentialPersistence::None) {
        if (old != m_entries.end())
            m_entries.erase(old);
    } else if (old != m_entries.end()) {
        old->credential = credential;
    } else {
        m_entries.push_back({ space, credential });
    }
    // The file is touched only when the old or the new credential is permanent. The in-memory
    // change stays even if save fails.
    if (!wasPermanent && credential.persistence != CredentialPersistence::Permanent)
        return {};
    return save();
}

ErrorOr<void> CredentialStore::removeCredential(const Credential& credential, const ProtectionSpace& space)
{
    std::lock_guard lock(m_mutex);
    // The user name must match as well. A credential for another user removes nothing and still
    // reports success.
    auto old = std::find_if(m_entries.begin(), m_entries.end(),
        [&](const Entry& entry) { return entry.space == space && entry.credential.user == credential.user; });
    if (old == m_entries.end())
        return {};
    bool wasPermanent = old->credential.persistence == CredentialPersistence::Permanent;
    m_entries.erase(old);
    if (!wasPermanent)
        return {};
    return save();
}

}
