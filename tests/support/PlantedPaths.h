#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FileSystem.h"

namespace montrelle::test {

// Another local user, as far as the ownership of files goes.
inline constexpr uid_t kOtherUser = 65534;

// A folder with files of the user's in it: what a link that someone else
// planted points at (the user's public_html, say).
inline void makeVictimFolder(const std::filesystem::path& where, unsigned mode)
{
    std::filesystem::create_directories(where / "inner");
    std::ofstream(where / "index.html") << "the user's page";
    std::ofstream(where / "inner" / "photo.jpg") << "the user's photo";
    ::chmod(where.c_str(), mode);
}

// A folder of another user's, with a file of theirs in it. Only root can
// make one, as another local user would; false elsewhere.
inline bool makeForeignFolder(const std::filesystem::path& path)
{
    if (::geteuid() != 0)
        return false;
    std::filesystem::create_directory(path);
    std::ofstream(path / "theirs.txt") << "another user's file";
    return ::chown((path / "theirs.txt").c_str(), kOtherUser, kOtherUser) == 0
        && ::chown(path.c_str(), kOtherUser, kOtherUser) == 0 && ::chmod(path.c_str(), 0700) == 0;
}

// What someone else may have put where a folder of the user's alone is
// looked for, and the FileSystem error code that refuses it.
struct PlantedThing {
    const char* what;
    // Puts it at spot (a link points at victim); false when this run cannot
    // (another user's folder needs root).
    std::function<bool(const std::filesystem::path& spot, const std::filesystem::path& victim)> plant;
    int code;
};

inline const std::vector<PlantedThing>& plantedThings()
{
    namespace fs = std::filesystem;
    static const std::vector<PlantedThing> things = {
        { "a link to an open folder of the user's",
            [](const fs::path& spot, const fs::path& victim) {
                makeVictimFolder(victim, 0755);
                fs::create_directory_symlink(victim, spot);
                return true;
            },
            FileSystem::kIsALink },
        { "a link to a private folder of the user's",
            [](const fs::path& spot, const fs::path& victim) {
                makeVictimFolder(victim, 0700);
                fs::create_directory_symlink(victim, spot);
                return true;
            },
            FileSystem::kIsALink },
        { "a dangling link",
            [](const fs::path& spot, const fs::path& victim) {
                fs::create_directory_symlink(victim / "nowhere", spot);
                return true;
            },
            FileSystem::kIsALink },
        { "a plain file", [](const fs::path& spot, const fs::path&) { return bool(std::ofstream(spot) << "a file"); }, ENOTDIR },
        { "another user's folder", [](const fs::path& spot, const fs::path&) { return makeForeignFolder(spot); }, FileSystem::kNotOurs },
    };
    return things;
}

// How a path stands (as lstat sees it) and, for a folder, every name under
// it with each file's bytes: taken before and after something that must
// leave the path alone.
struct PathSnapshot {
    bool exists = false;
    bool isLink = false;
    unsigned mode = 0;
    uid_t owner = 0;
    std::vector<std::string> contents;

    static PathSnapshot of(const std::filesystem::path& path)
    {
        namespace fs = std::filesystem;
        PathSnapshot snapshot;
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0)
            return snapshot;
        snapshot = { true, S_ISLNK(info.st_mode), unsigned(info.st_mode & 07777), info.st_uid, {} };
        if (!S_ISDIR(info.st_mode))
            return snapshot;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::string entry = fs::relative(it->path(), path).string();
            struct stat inner { };
            if (::lstat(it->path().c_str(), &inner) == 0)
                entry += " " + std::to_string(inner.st_mode & 07777);
            if (it->is_regular_file() && !it->is_symlink()) {
                std::ifstream in(it->path());
                entry += "=" + std::string(std::istreambuf_iterator<char>(in), {});
            }
            snapshot.contents.push_back(entry);
        }
        std::sort(snapshot.contents.begin(), snapshot.contents.end());
        return snapshot;
    }

    bool operator==(const PathSnapshot&) const = default;

    friend std::ostream& operator<<(std::ostream& out, const PathSnapshot& s)
    {
        if (!s.exists)
            return out << "(nothing)";
        out << (s.isLink ? "link" : "entry") << " mode " << std::oct << s.mode << std::dec << " owner " << s.owner << " {";
        for (const auto& entry : s.contents)
            out << " " << entry << ";";
        return out << " }";
    }
};

// Plants each thing at spot in turn and runs the call, which uses the path
// (skipping, with a note, what this run cannot plant). Neither the spot nor
// what a link there points at may change in any way; both are removed
// after each.
inline void forEachPlanted(const std::vector<PlantedThing>& things, const std::filesystem::path& spot, const std::filesystem::path& victim,
    const std::function<void(const PlantedThing&)>& call)
{
    for (const auto& thing : things) {
        SCOPED_TRACE(thing.what);
        if (!thing.plant(spot, victim)) {
            std::cout << "[ SKIPPED  ] " << thing.what << ": only root can make a folder of another user's\n";
            continue;
        }
        auto spotBefore = PathSnapshot::of(spot);
        auto victimBefore = PathSnapshot::of(victim);
        call(thing);
        EXPECT_EQ(PathSnapshot::of(spot), spotBefore);
        EXPECT_EQ(PathSnapshot::of(victim), victimBefore) << "what the link points at changed";
        std::error_code error;
        std::filesystem::remove_all(spot, error);
        std::filesystem::remove_all(victim, error);
    }
}

}
