#pragma once

#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Geometry.h"

namespace montrelle::test {

// The bitmap's pixels seen as a QImage (shared, not copied).
inline QImage asQImage(const Bitmap& bitmap)
{
    return QImage(bitmap.bits(), bitmap.width(), bitmap.height(), bitmap.bytesPerRow(), QImage::Format_ARGB32_Premultiplied);
}

// Writes the render to a PNG file (beside the test program, in the build
// folder, where a person can look at it) and reads it back: the checks run
// on the file's pixels.
class PngRender {
public:
    PngRender(const Bitmap& bitmap, const std::string& name)
    {
        QImage image = asQImage(bitmap);
        QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/test-output");
        QDir().mkpath(folder);
        m_path = (folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png")).toStdString();
        EXPECT_TRUE(image.save(QString::fromStdString(m_path), "PNG")) << m_path;
        m_image = QImage(QString::fromStdString(m_path)).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(m_image.width(), bitmap.width()) << m_path;
    }

    const std::string& path() const { return m_path; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

    // y counts from the bottom row, as our drawing does.
    QColor at(int x, int y) const { return m_image.pixelColor(x, m_image.height() - 1 - y); }

    bool isInk(int x, int y) const
    {
        QColor c = at(x, y);
        return c.alpha() > 128 && c.red() < 128 && c.green() < 128 && c.blue() < 128;
    }

    // The smallest rectangle holding every dark pixel; empty when none.
    Rect inkBounds() const
    {
        int x0 = width(), y0 = height(), x1 = -1, y1 = -1;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                if (isInk(x, y)) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        if (x1 < 0)
            return {};
        return { double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1) };
    }

    int inkCount() const
    {
        int n = 0;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                n += isInk(x, y);
        return n;
    }

private:
    std::string m_path;
    QImage m_image;
};

// Colour checks loose enough for antialiased edges not to matter at the
// pixels the tests pick.
inline bool isColor(const QColor& c, int r, int g, int b, int tolerance = 8)
{
    return c.alpha() > 245 && std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance && std::abs(c.blue() - b) <= tolerance;
}

}
