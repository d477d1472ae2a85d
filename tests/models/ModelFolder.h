#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"

namespace montrelle {

// A temporary folder, removed with everything in it.
class ModelFolder {
public:
    ModelFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "montrelle-models-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ModelFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::string folder(const std::string& name) const
    {
        std::filesystem::create_directories(file(name));
        return file(name);
    }

    // A JPEG whatever the name says.
    void writeJPEG(const std::string& name, int width, int height) const
    {
        BitmapContext context(width, height);
        context.setFillColor(Color::rgb(0.2, 0.5, 0.7));
        context.fillRect({ 0, 0, double(width), double(height) });
        std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
        ASSERT_TRUE(ImageFile::writeJPEG(context.bitmap(), file(name), 0.8));
    }

private:
    std::string m_path;
};

}
