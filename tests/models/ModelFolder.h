#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ImageFile.h"
#include "support/TemporaryFolder.h"

namespace montrelle {

// A temporary folder, and the photos and folders the model tests put in it.
class ModelFolder : public test::TemporaryFolder {
public:
    ModelFolder()
        : TemporaryFolder("montrelle-models")
    {
    }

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
};

}
