#include "platform/archive/UserDefaults.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "platform/core/FileSystem.h"
#include "platform/core/Paths.h"
#include "platform/core/SystemError.h"
#include "platform/graphics/Geometry.h"
#include "platform/core/Log.h"

namespace montrelle {

namespace {

std::optional<double> numberOf(const PropertyList& value)
{
    switch (value.type()) {
    case PropertyList::Type::Integer:
        return double(value.integer());
    case PropertyList::Type::Real:
        return value.real();
    case PropertyList::Type::Boolean:
        return value.boolean() ? 1.0 : 0.0;
    case PropertyList::Type::String: {
        const std::string& s = value.string();
        if (s == "YES" || s == "true")
            return 1.0;
        if (s == "NO" || s == "false")
            return 0.0;
        char* end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        if (end == s.c_str())
            return std::nullopt;
        return v;
    }
    default:
        return std::nullopt;
    }
}

}

UserDefaults::UserDefaults()
    : UserDefaults(Paths::config())
{
}

bool UserDefaults::isWritable(std::string_view key, const PropertyList& value)
{
    // A value the file cannot hold (a date past its range) would make every
    // write of the file fail with it: that one key is refused instead.
    PropertyList::Dictionary alone;
    alone.set(std::string(key), value);
    auto written = PropertyList(std::move(alone)).write(PropertyList::Format::XML);
    if (written.isError())
        logError("user defaults: the value of \"" + std::string(key) + "\" is not kept: " + written.error().message);
    return !written.isError();
}

UserDefaults::UserDefaults(std::string storageFolder)
    : m_folder(std::move(storageFolder))
{
    load();
}

void UserDefaults::setTroubleHandler(TroubleHandler handler)
{
    {
        std::lock_guard lock(m_mutex);
        m_troubleHandler = std::move(handler);
    }
    tellTrouble();
}

void UserDefaults::noteTroubleLocked(Trouble trouble)
{
    if (!m_trouble && !m_troubleTold)
        m_trouble = std::move(trouble);
}

void UserDefaults::tellTrouble()
{
    Trouble trouble;
    TroubleHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_trouble || !m_troubleHandler)
            return;
        trouble = std::move(*m_trouble);
        m_trouble.reset();
        m_troubleTold = true;
        handler = m_troubleHandler;
    }
    handler(trouble);
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults instance;
    return instance;
}

void UserDefaults::setWritesInBackground(bool inBackground)
{
    std::lock_guard lock(m_mutex);
    m_inBackground = inBackground;
}

void UserDefaults::waitForWritesLocked(std::unique_lock<std::mutex>& lock)
{
    m_written.wait(lock, [this] { return !m_writing; });
}

void UserDefaults::setStorageFolder(std::string folder)
{
    {
        std::unique_lock lock(m_mutex);
        waitForWritesLocked(lock);
        m_folder = std::move(folder);
        m_values = {};
        m_unsaved = false;
        m_inFile = false;
        m_trouble.reset();
        m_troubleTold = false;
        load();
    }
    tellTrouble();
}

std::string UserDefaults::storagePath() const
{
    std::lock_guard lock(m_mutex);
    return pathLocked();
}

std::string UserDefaults::pathLocked() const
{
    return m_folder + "/defaults.plist";
}

void UserDefaults::load()
{
    // No home folder known: nothing is read from, or kept in, the current
    // folder.
    if (m_folder.empty() || m_folder.front() != '/')
        return;
    std::string path = pathLocked();
    auto bytes = FileSystem::readFile(path, kMaxFileBytes);
    // Nothing there to read (a file in the folder's place included): the
    // first save says what is wrong.
    if (bytes.isError() && bytes.error().domain == PosixErrorDomain && (bytes.error().code == ENOENT || bytes.error().code == ENOTDIR))
        return;
    std::optional<Error> problem;
    if (bytes.isError()) {
        problem = bytes.error();
    } else if (auto plist = PropertyList::read(*bytes); plist.isError()) {
        problem = plist.error();
    } else if (!plist->isDictionary()) {
        problem = Error("UserDefaults", 1, "The settings are " + std::string(PropertyList::typeName(plist->type())) + ", not a dictionary.");
    } else {
        m_values = std::move(plist->dictionary());
        m_inFile = true;
        return;
    }
    // Whatever stands in the settings' place is not ours to destroy, and
    // left there it would fail every save: it goes aside, and the
    // application starts from its defaults.
    std::string aside = path + ".unreadable";
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n)
        aside = path + ".unreadable-" + std::to_string(n);
    std::string outcome = ::rename(path.c_str(), aside.c_str()) == 0
        ? "it has been moved to " + aside
        : "it could not be moved aside: " + systemErrorText(errno);
    std::string reason = "The settings in " + path + " cannot be read (" + problem->fullDescription()
        + "); starting with the default settings, and " + outcome + ".";
    logWarning(reason);
    noteTroubleLocked({ true, reason });
}

void UserDefaults::registerDefaults(const PropertyList::Dictionary& defaults)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : defaults)
        m_registered.set(key, value);
}

std::optional<PropertyList> UserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    if (const PropertyList* v = m_values.find(key))
        return *v;
    if (const PropertyList* v = m_registered.find(key))
        return *v;
    return std::nullopt;
}

namespace {

bool boolOf(const std::optional<PropertyList>& value)
{
    auto n = value ? numberOf(*value) : std::nullopt;
    return n && *n != 0;
}

int64_t integerOf(const std::optional<PropertyList>& value)
{
    if (value && value->isInteger())
        return value->integer();
    auto n = value ? numberOf(*value) : std::nullopt;
    if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9.2e18)
        return 0;
    return static_cast<int64_t>(*n);
}

double doubleOf(const std::optional<PropertyList>& value)
{
    auto n = value ? numberOf(*value) : std::nullopt;
    return n ? *n : 0.0;
}

std::optional<std::string> stringOf(const std::optional<PropertyList>& value)
{
    if (!value)
        return std::nullopt;
    if (value->isString())
        return value->string();
    if (value->isInteger())
        return std::to_string(value->integer());
    if (value->isReal())
        return formatNumber(value->real());
    return std::nullopt;
}

}

bool UserDefaults::boolForKey(std::string_view key) const
{
    return boolOf(objectForKey(key));
}

int64_t UserDefaults::integerForKey(std::string_view key) const
{
    return integerOf(objectForKey(key));
}

double UserDefaults::doubleForKey(std::string_view key) const
{
    return doubleOf(objectForKey(key));
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const
{
    return stringOf(objectForKey(key));
}

bool UserDefaults::value(const UserDefault<bool>& key) const
{
    auto stored = objectForKey(key.name);
    return stored ? boolOf(stored) : key.initial;
}

int64_t UserDefaults::value(const UserDefault<int64_t>& key) const
{
    auto stored = objectForKey(key.name);
    return stored ? integerOf(stored) : key.initial;
}

double UserDefaults::value(const UserDefault<double>& key) const
{
    auto stored = objectForKey(key.name);
    return stored ? doubleOf(stored) : key.initial;
}

std::optional<std::string> UserDefaults::value(const UserDefault<const char*>& key) const
{
    std::optional<std::string> stored = stringOf(objectForKey(key.name));
    if (key.initial && (!stored || stored->empty()))
        return std::string(key.initial);
    return stored;
}

std::optional<PropertyList::Date> UserDefaults::value(const UserDefault<std::optional<PropertyList::Date>>& key) const
{
    auto stored = objectForKey(key.name);
    if (!stored)
        return key.initial;
    if (stored->isDate())
        return stored->date();
    return std::nullopt;
}

void UserDefaults::setObject(PropertyList value, std::string_view key)
{
    if (!isWritable(key, value))
        return;
    {
        std::lock_guard lock(m_mutex);
        // What a key already holds, once on disk, needs no write: a new
        // document sets a score of keys to the values they had, each a write
        // and an fsync that the window's start would wait for.
        if (const PropertyList* held = m_values.find(key); held && *held == value && !m_unsaved)
            return;
        m_values.set(std::string(key), std::move(value));
        saveAfterChange();
    }
    tellTrouble();
}

void UserDefaults::setBool(bool value, std::string_view key)
{
    setObject(PropertyList(value), key);
}

void UserDefaults::setInteger(int64_t value, std::string_view key)
{
    setObject(PropertyList(value), key);
}

void UserDefaults::setDouble(double value, std::string_view key)
{
    setObject(PropertyList(value), key);
}

void UserDefaults::setString(std::string value, std::string_view key)
{
    setObject(PropertyList(std::move(value)), key);
}

void UserDefaults::removeObject(std::string_view key)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_values.remove(key))
            saveAfterChange();
    }
    tellTrouble();
}

ErrorOr<void> UserDefaults::synchronize()
{
    ErrorOr<void> saved;
    {
        std::unique_lock lock(m_mutex);
        waitForWritesLocked(lock);
        // Every change is written as it is made: a file that already holds
        // the values needs no second write, whose fsync a window's start
        // would wait for.
        if (m_inFile)
            return {};
        saved = saveLocked();
        m_unsaved = saved.isError();
        m_inFile = !m_unsaved;
        if (m_unsaved)
            noteTroubleLocked({ false, saved.error().message });
    }
    tellTrouble();
    return saved;
}

ErrorOr<void> UserDefaults::save(const std::string& folder, const std::string& path, PropertyList::Dictionary values)
{
    // The settings hold the Facebook token: their folder and file are the
    // user's alone, checked again at every save.
    MONTRELLE_TRY(FileSystem::makePrivateFolder(folder));
    auto bytes = MONTRELLE_TRY(PropertyList(std::move(values)).write(PropertyList::Format::XML));
    return FileSystem::writeAtomically(path, bytes, 0600);
}

ErrorOr<void> UserDefaults::saveLocked()
{
    return save(m_folder, pathLocked(), m_values);
}

void UserDefaults::saveAfterChange()
{
    if (m_inBackground) {
        m_changed = true;
        m_inFile = false;
        if (m_writing)
            return;
        // The last writer has ended, or is ending without the lock.
        m_writer.join();
        auto started = JoinedThread::start("settings-save", [this] {
            // A large file's write is long work the window need not wait
            // for: its first paint comes first.
            Thread::runBelowTheMainThread();
            writeChanges();
        });
        if (started) {
            m_writing = true;
            m_writer = started.releaseValue();
            return;
        }
        m_changed = false;
    }
    noteSaved(saveLocked());
}

void UserDefaults::writeChanges()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (m_changed) {
            m_changed = false;
            // A copy to write from without the lock: the window's thread
            // goes on reading and changing the values meanwhile.
            PropertyList::Dictionary values = m_values;
            std::string folder = m_folder;
            std::string path = pathLocked();
            lock.unlock();
            ErrorOr<void> saved = save(folder, path, std::move(values));
            lock.lock();
            noteSaved(saved);
            // Changed again meanwhile: the file lacks the latest values.
            if (m_changed)
                m_inFile = false;
        }
        // The first trouble is told before the write counts as done, so
        // that whoever waits for it hears of it first.
        lock.unlock();
        tellTrouble();
        lock.lock();
        if (!m_changed)
            break;
    }
    m_writing = false;
    m_written.notify_all();
}

void UserDefaults::noteSaved(const ErrorOr<void>& saved)
{
    m_unsaved = saved.isError();
    m_inFile = !m_unsaved;
    if (m_unsaved) {
        logError("user defaults: " + saved.error().message);
        noteTroubleLocked({ false, saved.error().message });
    }
}

}
