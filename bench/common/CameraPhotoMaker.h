#pragma once

// Camera-like photos made in process, for a checkout without the shared
// make-photos script: the same set the script writes (CameraPhotos.h), each
// photo different in its pattern, colours and grain, so that no cache or
// decoder sees the same picture twice.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QImageWriter>
#include <QString>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegFile.h"
#include "support/LittleEndian.h"

namespace montrelle::bench {

namespace detail {

// Smooth shapes at a few scales, a tint of the photo's own and a sensor's
// grain: JPEGs of about the size a camera writes at quality 90.
inline void paintPhoto(int index, int width, int height, const std::function<uint32_t*(int y)>& row)
{
    double phase = index * 0.7;
    double fx1 = (2 + index % 5) * M_PI / width, fy1 = (2 + index % 3) * M_PI / height;
    double fx2 = (23 + index % 7) * M_PI / width, fy2 = (19 + index % 11) * M_PI / height;
    std::vector<float> sx1(static_cast<size_t>(width)), sx2(static_cast<size_t>(width));
    std::vector<float> sy1(static_cast<size_t>(height)), sy2(static_cast<size_t>(height));
    for (int x = 0; x < width; ++x) {
        sx1[size_t(x)] = float(std::sin(x * fx1 + phase));
        sx2[size_t(x)] = float(std::sin(x * fx2 - phase));
    }
    for (int y = 0; y < height; ++y) {
        sy1[size_t(y)] = float(std::cos(y * fy1 - phase));
        sy2[size_t(y)] = float(std::cos(y * fy2 + phase));
    }
    const int tint[3] = { 40 + index * 37 % 120, 40 + index * 71 % 120, 40 + index * 113 % 120 };
    uint32_t noise = 0x9e3779b9u * uint32_t(index + 1);
    auto channel = [](float v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < height; ++y) {
        uint32_t* pixels = row(y);
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            float grain = float(noise & 15) - 7.5f;
            float broad = 70 * sx1[size_t(x)] * sy1[size_t(y)];
            float fine = 25 * sx2[size_t(x)] * sy2[size_t(y)];
            uint32_t r = channel(tint[0] + broad + fine + grain);
            uint32_t g = channel(tint[1] + broad * 0.8f - fine + grain);
            uint32_t b = channel(tint[2] - broad * 0.6f + fine + grain);
            pixels[x] = 0xff000000u | r << 16 | g << 8 | b;
        }
    }
}

using test::put16;
using test::put32;

// An APP1 segment as cameras write it (little-endian TIFF): the orientation
// in IFD0 and, when given, a JPEG thumbnail in IFD1.
inline std::vector<uint8_t> exifSegment(int orientation, const std::vector<uint8_t>& thumbnail)
{
    std::vector<uint8_t> tiff { 'I', 'I', 42, 0 };
    put32(tiff, 8);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        put16(tiff, tag);
        put16(tiff, type);
        put32(tiff, 1);
        if (type == 3) {
            put16(tiff, uint16_t(value));
            put16(tiff, 0);
        } else {
            put32(tiff, value);
        }
    };
    put16(tiff, 1);
    entry(0x0112, 3, uint32_t(orientation));
    // IFD0 ends at 8 + 2 + 12 + 4; IFD1 (three entries) follows it.
    uint32_t ifd1 = thumbnail.empty() ? 0 : 26;
    put32(tiff, ifd1);
    if (!thumbnail.empty()) {
        put16(tiff, 3);
        entry(0x0103, 3, 6);
        entry(0x0201, 4, ifd1 + 2 + 3 * 12 + 4);
        entry(0x0202, 4, uint32_t(thumbnail.size()));
        put32(tiff, 0);
        tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    }
    std::vector<uint8_t> segment { 0xFF, 0xE1 };
    size_t length = 2 + 6 + tiff.size();
    segment.push_back(uint8_t(length >> 8));
    segment.push_back(uint8_t(length));
    for (char c : { 'E', 'x', 'i', 'f', '\0', '\0' })
        segment.push_back(uint8_t(c));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

inline std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality)
{
    std::vector<uint8_t> bytes;
    JpegFile::EncodeOptions options;
    options.quality = quality;
    auto done = JpegFile::encode(bitmap, options, [&](const uint8_t* data, size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    });
    if (done.isError())
        bytes.clear();
    return bytes;
}

}

// Which photos of a set carry an embedded EXIF thumbnail: every fourth, as
// make-photos writes them; every one, as a camera does; or none, as photos
// edited and saved by many programs.
enum class Thumbnails { EveryFourth, Every, None };

// Writes photo `index` (from 1) of `count` to `path` as make-photos would:
// 4000 × 3000 JPEGs at quality 90, every third portrait, every fifth tagged
// orientation 6, with 160-pixel EXIF thumbnails as `thumbnails` says; the
// last two a PNG and a TIFF of half the size. False when it could not be
// written.
inline bool makeCameraPhoto(const std::filesystem::path& path, int index, int count, Thumbnails thumbnails = Thumbnails::EveryFourth)
{
    bool jpeg = index < count - 1;
    int scale = jpeg ? 1 : 2;
    bool portrait = index % 3 == 0;
    int width = (portrait ? 3000 : 4000) / scale;
    int height = (portrait ? 4000 : 3000) / scale;
    std::string part = path.string() + ".part" + path.extension().string();
    if (!jpeg) {
        QImage image(width, height, QImage::Format_RGB32);
        detail::paintPhoto(index, width, height, [&](int y) { return reinterpret_cast<uint32_t*>(image.scanLine(y)); });
        QImageWriter writer(QString::fromStdString(part));
        if (path.extension() == ".tif")
            writer.setCompression(1);
        if (!writer.write(image))
            return false;
    } else {
        Bitmap bitmap = Bitmap::unfilled(width, height);
        detail::paintPhoto(index, width, height, [&](int y) { return bitmap.mutableRow(y); });
        std::vector<uint8_t> body = detail::encodeJpeg(bitmap, 90);
        bool withThumbnail = thumbnails == Thumbnails::Every || (thumbnails == Thumbnails::EveryFourth && index % 4 == 0);
        std::vector<uint8_t> thumbnail;
        if (withThumbnail)
            thumbnail = detail::encodeJpeg(bitmap.scaledToFit(160), 80);
        if (body.size() < 2 || (withThumbnail && thumbnail.empty()))
            return false;
        std::vector<uint8_t> exif = detail::exifSegment(index % 5 == 0 ? 6 : 1, thumbnail);
        // After SOI: the EXIF segment, then the rest as encoded.
        body.insert(body.begin() + 2, exif.begin(), exif.end());
        FILE* file = std::fopen(part.c_str(), "wb");
        if (!file)
            return false;
        bool written = std::fwrite(body.data(), 1, body.size(), file) == body.size();
        written = std::fclose(file) == 0 && written;
        if (!written)
            return false;
    }
    std::error_code error;
    std::filesystem::rename(part, path, error);
    return !error;
}

}
