#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace montrelle::bench {

// The camera photos of the shared make-photos script (4000 × 3000 JPEGs,
// every third portrait, every fifth tagged orientation 6, the last two a
// PNG and a TIFF), made once into `binaryDir`/bench-photos.
// MONTRELLE_MAKE_PHOTOS names the script (default ../shared/bench/make-photos
// beside the source folder). Empty, with `error` set, when they cannot be
// made.
inline std::vector<std::string> cameraPhotos(const std::string& sourceDir, const std::string& binaryDir,
    std::string& error)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::path(binaryDir) / "bench-photos";
    if (!fs::exists(dir / "photo-024.tif")) {
        std::string script;
        if (const char* env = std::getenv("MONTRELLE_MAKE_PHOTOS"); env && *env)
            script = env;
        else
            script = (fs::path(sourceDir) / ".." / "shared" / "bench" / "make-photos").lexically_normal().string();
        std::string command = "'" + script + "' '" + dir.string() + "'";
        std::fprintf(stderr, "Making the benchmark photos: %s\n", command.c_str());
        if (std::system(command.c_str()) != 0) {
            error = "make-photos failed; set MONTRELLE_MAKE_PHOTOS to the script";
            return {};
        }
    }
    std::vector<std::string> jpegs;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".jpg")
            jpegs.push_back(entry.path().string());
    std::sort(jpegs.begin(), jpegs.end());
    if (jpegs.empty())
        error = "no JPEG photos in " + dir.string();
    return jpegs;
}

}
