#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace montrelle {

enum class CredentialPersistence { None = 0,
    ForSession = 1,
    Permanent = 2 };

struct Credential {
    std::string user;
    std::string password;
    CredentialPersistence persistence = CredentialPersistence::ForSession;

    bool operator==(const Credential&) const = default;
};

inline constexpr const char* AuthenticationMethodDefault = "default";

// Where credentials apply: a server's host, port, protocol and realm, or a
// proxy's (whose protocol is its type, "http" for an HTTP proxy).
struct ProtectionSpace {
    std::string host;
    int port = 0;
    std::string protocol;
    std::string realm;
    std::string authenticationMethod = AuthenticationMethodDefault;
    bool isProxy = false;

    bool operator==(const ProtectionSpace&) const = default;
};

// One default credential per protection space. Session credentials live in
// memory only; permanent ones are also kept in a file that only the user can
// read, rewritten whole and atomically on every change. Any thread may use it.
class CredentialStore {
public:
    explicit CredentialStore(std::string filePath);

    // The process's store, kept in the XDG data folder.
    static CredentialStore& shared();
    // $XDG_DATA_HOME/montrelle/credentials.plist, or under ~/.local/share.
    static std::string defaultFilePath();

    std::optional<Credential> defaultCredential(const ProtectionSpace& space) const;
    // A credential of persistence None is not kept: it removes what the
    // space had.
    ErrorOr<void> setDefaultCredential(const Credential& credential, const ProtectionSpace& space);
    // Removes the space's credential when it is for the same user.
    ErrorOr<void> removeCredential(const Credential& credential, const ProtectionSpace& space);

    const std::string& filePath() const { return m_filePath; }

private:
    struct Entry {
        ProtectionSpace space;
        Credential credential;
    };

    void load();
    ErrorOr<void> save();

    const std::string m_filePath;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    bool m_fileUnreadable = false;
};

}
