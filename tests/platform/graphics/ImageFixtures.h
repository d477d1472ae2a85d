#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include "support/LittleEndian.h"

// Small photos made at test time: JPEG bytes from a QImage, and EXIF APP1
// segments built by hand so each test decides exactly what the file says.
namespace fixtures {

inline std::vector<uint8_t> jpegBytes(const QImage& image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return { bytes.begin(), bytes.end() };
}

// An upright picture: white, with a red bar across its top quarter and a
// marker colour in its bottom-left corner.
inline QImage uprightPicture(int width, int height, QColor marker = Qt::blue)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 4, Qt::red);
    painter.fillRect(0, height - height / 4, width / 4, height / 4, marker);
    return image;
}

// What a camera held on its side stores for that picture when it tags the
// file with orientation 6: the picture turned a quarter counter-clockwise.
inline QImage storedForOrientation6(const QImage& upright) { return upright.transformed(QTransform().rotate(-90)); }

using montrelle::test::put16;
using montrelle::test::put32;

inline void putEntry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t value)
{
    put16(out, tag);
    put16(out, type);
    put32(out, 1);
    if (type == 3) {
        put16(out, uint16_t(value));
        put16(out, 0);
    } else {
        put32(out, value);
    }
}

// "Exif\0\0", a little-endian TIFF block with the orientation in IFD0, and
// the thumbnail (when given) through IFD1.
inline std::vector<uint8_t> exifSegment(int orientation, const std::vector<uint8_t>& thumbnail = {})
{
    std::vector<uint8_t> tiff = { 'I', 'I', 0x2A, 0x00 };
    put32(tiff, 8);
    const uint32_t ifd1 = 8 + 2 + 12 + 4;
    put16(tiff, 1);
    putEntry(tiff, 0x0112, 3, uint32_t(orientation));
    put32(tiff, thumbnail.empty() ? 0 : ifd1);
    if (!thumbnail.empty()) {
        const uint32_t data = ifd1 + 2 + 3 * 12 + 4;
        put16(tiff, 3);
        putEntry(tiff, 0x0103, 3, 6); // compression: JPEG
        putEntry(tiff, 0x0201, 4, data);
        putEntry(tiff, 0x0202, 4, uint32_t(thumbnail.size()));
        put32(tiff, 0);
        tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    }
    const uint8_t header[] = { 'E', 'x', 'i', 'f', 0, 0 };
    std::vector<uint8_t> segment;
    segment.reserve(sizeof header + tiff.size());
    segment.insert(segment.end(), std::begin(header), std::end(header));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

// The JPEG with an APP1 segment placed right after its start marker.
inline std::vector<uint8_t> withApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment)
{
    size_t length = segment.size() + 2;
    const uint8_t marker[] = { 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length) };
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + sizeof marker + segment.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), std::begin(marker), std::end(marker));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

inline std::string writeFile(const QTemporaryDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::WriteOnly);
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

}
