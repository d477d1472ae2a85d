#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Thread.h"
#include "platform/archive/PropertyList.h"

namespace montrelle {

// One user default: the name it is stored under, and what it reads as while
// the user has set none. The application's own are listed, each once, in
// UserDefaultKeys.h. T is bool, int64_t, double, const char* (a string; a
// null initial reads as none) or std::optional<PropertyList::Date>.
template <typename T>
struct UserDefault {
    const char* name;
    T initial {};
};

// The user's settings: values set by the user, over the registered defaults,
// kept as a property list in "montrelle/defaults.plist" of the config folder.
// Every change is written through at once (atomically), so a crash loses
// nothing; or, once writesInBackground is set, on a thread of its own, the
// changes made while one write is under way merged into the next. Safe to
// use from any thread.
class UserDefaults {
public:
    // Storage in $XDG_CONFIG_HOME/montrelle, or ~/.config/montrelle.
    UserDefaults();
    // Storage in the given folder (tests point it at a temporary one).
    explicit UserDefaults(std::string storageFolder);
    // Waits for the writes under way.
    ~UserDefaults() = default;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // What the application does: the whole file is written at every
    // change, and a settings file of megabytes (a value some other program
    // put there) written on the window's thread at each of a start's
    // changes held the first window for seconds.
    void setWritesInBackground(bool inBackground);

    // The process-wide instance.
    static UserDefaults& standard();

    // The largest settings file read. Ours take a few kilobytes; a file of
    // megabytes holds something else's (one 10 MB value held the first
    // window seconds as it was read), and is set aside as an unreadable one
    // is, the user told why.
    static constexpr size_t kMaxFileBytes = 1u << 20;

    // Re-points the storage and loads what is saved there, once the writes
    // under way to the old one have ended.
    void setStorageFolder(std::string folder);
    std::string storagePath() const;

    // Values that answer when the user has set none; never saved.
    void registerDefaults(const PropertyList::Dictionary& defaults);

    // The user's value, else the registered one, else nullopt.
    std::optional<PropertyList> objectForKey(std::string_view key) const;
    // Conversions follow the platform: numbers, booleans and the strings
    // "YES"/"NO"/"true"/"false" or digits convert; anything else is 0 / NO.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;

    // The typed reads and writes of a declared user default: the stored
    // value converted as by the reads above, else the key's initial value.
    // A string key with an initial value reads it also for a stored empty
    // string, or a stored value that is no string or number.
    bool value(const UserDefault<bool>& key) const;
    int64_t value(const UserDefault<int64_t>& key) const;
    double value(const UserDefault<double>& key) const;
    std::optional<std::string> value(const UserDefault<const char*>& key) const;
    // A stored value of another kind than a date reads as none.
    std::optional<PropertyList::Date> value(const UserDefault<std::optional<PropertyList::Date>>& key) const;
    void set(const UserDefault<bool>& key, bool value) { setBool(value, key.name); }
    void set(const UserDefault<int64_t>& key, int64_t value) { setInteger(value, key.name); }
    void set(const UserDefault<double>& key, double value) { setDouble(value, key.name); }
    void set(const UserDefault<const char*>& key, std::string value) { setString(std::move(value), key.name); }
    void set(const UserDefault<std::optional<PropertyList::Date>>& key, PropertyList::Date value) { setObject(PropertyList(value), key.name); }
    template <typename T>
    void remove(const UserDefault<T>& key) { removeObject(key.name); }

    // A value the file cannot hold is refused and logged, and the key keeps
    // what it had; it never stops the other values from being written.
    void setObject(PropertyList value, std::string_view key);
    void setBool(bool value, std::string_view key);
    void setInteger(int64_t value, std::string_view key);
    void setDouble(double value, std::string_view key);
    void setString(std::string value, std::string_view key);
    void removeObject(std::string_view key);

    // Writes the user's values now, or waits for the write under way that
    // holds them; the setters write themselves and only log a failure, this
    // reports it.
    ErrorOr<void> synchronize();

    // What went wrong with the settings file, for the user to be told.
    struct Trouble {
        // The file could not be read, and the application starts from its
        // defaults; else a change could not be written, and the settings
        // will not be kept.
        bool unreadable = false;
        // Why, naming the file or folder, in the system's words.
        std::string reason;
    };
    // Called once, with the first trouble of the storage (a new storage
    // folder starts again): a second failure says nothing the user has not
    // been told. A trouble met before a handler is set is handed over when
    // it is set. Runs on whichever thread met it, with no lock held.
    using TroubleHandler = std::function<void(const Trouble&)>;
    void setTroubleHandler(TroubleHandler handler);

private:
    // Whether the file can hold the value; logs the refusal when not.
    static bool isWritable(std::string_view key, const PropertyList& value);
    void load();
    std::string pathLocked() const;
    ErrorOr<void> saveLocked();
    void saveAfterChange();
    void waitForWritesLocked(std::unique_lock<std::mutex>& lock);
    // The background writer's loop: writes what has changed until nothing
    // has.
    void writeChanges();
    void noteSaved(const ErrorOr<void>& saved);
    static ErrorOr<void> save(const std::string& folder, const std::string& path, PropertyList::Dictionary values);
    // Keeps the trouble unless one is kept or told already.
    void noteTroubleLocked(Trouble trouble);
    // Hands a kept trouble to the handler; called with no lock held.
    void tellTrouble();

    mutable std::mutex m_mutex;
    std::string m_folder;
    PropertyList::Dictionary m_values;
    PropertyList::Dictionary m_registered;
    // The last save failed: the file may not hold what m_values does.
    bool m_unsaved = false;
    // The file holds exactly what m_values does: read from it, or written.
    bool m_inFile = false;
    std::optional<Trouble> m_trouble;
    bool m_troubleTold = false;
    TroubleHandler m_troubleHandler;
    bool m_inBackground = false;
    // A change the background writer has still to write; it is writing.
    bool m_changed = false;
    bool m_writing = false;
    std::condition_variable m_written;
    // Last, so that it is joined before anything it uses goes.
    JoinedThread m_writer;
};

}
