#pragma once

#include <filesystem>
#include <string>

namespace montrelle::test {

// A fresh folder under `parent` (the system's temporary folder when empty),
// named after `prefix`, removed with everything in it when the object goes.
// path() is empty when the folder could not be made.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "montrelle", const std::filesystem::path& parent = {});
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::filesystem::path fsPath() const { return m_path; }
    // The path of `name` inside the folder.
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A fresh folder that stays after the test, for servers and programs that
// outlive a fixture; empty when it could not be made.
std::string makeTemporaryFolder(const std::string& prefix = "montrelle", const std::filesystem::path& parent = {});

}
