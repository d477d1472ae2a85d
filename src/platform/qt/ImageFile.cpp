#include "platform/graphics/ImageFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include "platform/core/BoundedRead.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/FileSystem.h"
#include "platform/core/SystemError.h"
#include "platform/graphics/DecodeMemory.h"
#include "platform/graphics/ExifInfo.h"
#include "platform/graphics/JpegFile.h"
#include "platform/qt/BitmapData.h"

namespace montrelle {

namespace {

enum Code { Unreadable = 1,
    Damaged,
    TooLarge,
    Unwritable,
    Stopped };

Error wrap(Code code, const std::string& message, const Error& cause)
{
    return Error(ImageFile::kErrorDomain, code, message, std::make_shared<Error>(cause));
}

// The words a refused picture is reported with, in the window's status
// among others: its name, then why.
std::string tooLargeText(const std::string& path)
{
    return "The picture “" + std::filesystem::path(path).filename().string() + "” is too large";
}

// The bytes a pixel of a whole decode takes: what Qt decodes into (eight for
// a 16-bit RGBA PNG), and never less than the four our bitmaps hold.
int64_t decodedBytesPerPixel(QImage::Format format)
{
    int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    return std::max<int64_t>(4, (bits + 7) / 8);
}

// The memory of a whole decode, counted in pixels of four bytes, the unit
// of the ceiling.
int64_t wholeDecodeCost(QSize stored, QImage::Format format)
{
    return int64_t(stored.width()) * stored.height() * decodedBytesPerPixel(format) / 4;
}

// What Qt reads is decoded whole: refused from the header past the ceiling,
// which counts the bytes the decode takes, not its pixels alone.
std::optional<Error> refusedWhole(const std::string& path, QSize stored, QImage::Format format)
{
    constexpr int64_t limit = ImageFile::kMaxWholeDecodePixels;
    if (!stored.isValid() || wholeDecodeCost(stored, format) <= limit)
        return std::nullopt;
    int64_t perPixel = decodedBytesPerPixel(format);
    if (perPixel == 4)
        return Error(ImageFile::kErrorDomain, TooLarge,
            tooLargeText(path) + ": " + Bitmap::tooManyPixelsText(stored.width(), stored.height(), limit) + ".");
    return Error(ImageFile::kErrorDomain, TooLarge,
        tooLargeText(path) + ": " + std::to_string(stored.width()) + " × " + std::to_string(stored.height())
            + " pixels of " + std::to_string(perPixel) + " bytes each, more than the "
            + std::to_string(limit * 4 / 1'000'000) + " MB allowed.");
}

// A photo whose read was given up, named as unreadable like any other.
Error noAnswer(const std::string& path)
{
    return Error(ImageFile::kErrorDomain, Unreadable, BoundedRead::noAnswer(path).message);
}

// Every photo is looked at here first, so that a named pipe or a device
// named as one is refused like a missing file instead of hanging its reader.
ErrorOr<bool> isJpegFile(const std::string& path)
{
    auto opened = FileSystem::openRegularFile(path);
    if (opened.isError()) {
        int code = opened.error().code;
        return Error(ImageFile::kErrorDomain, Unreadable,
            "The file " + path + " cannot be opened: "
                + (code == FileSystem::kNotRegular ? std::string("it is not a regular file") : systemErrorText(code)));
    }
    FileDescriptor file(*opened);
    uint8_t magic[3] = {};
    ssize_t got = BoundedRead::readFully(file.get(), magic, sizeof magic);
    if (got < 0 && errno == BoundedRead::kNoAnswer)
        return noAnswer(path);
    return JpegFile::looksLikeJpeg(magic, got < 0 ? 0 : size_t(got));
}

// Qt's readers are never handed a photo's file. Which of Qt's image plugins
// reads a device is asked under a lock of Qt's own, which the style takes
// too whenever it loads its pictures, and a plugin peeking at a file whose
// read never answered (a network mount that had stalled) held it for good,
// and the painting of every window with it. The bytes are read first, each
// read given up when it does not answer, and Qt reads them from memory: a
// picture Qt reads is decoded whole anyway, and its file holds no more.
class ReaderInMemory {
public:
    static ErrorOr<std::unique_ptr<ReaderInMemory>> open(const std::string& path)
    {
        auto read = FileSystem::readFileAnswering(path, ImageFile::kMaxFileBytes);
        if (read.isError()) {
            if (read.error().code == FileSystem::kTooLarge)
                return wrap(TooLarge, tooLargeText(path), read.error());
            return Error(ImageFile::kErrorDomain, Unreadable, read.error().message);
        }
        return std::unique_ptr<ReaderInMemory>(new ReaderInMemory(path, read.releaseValue()));
    }

    QImageReader& reader() { return m_reader; }

private:
    ReaderInMemory(const std::string& path, std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
        , m_data(QByteArray::fromRawData(reinterpret_cast<const char*>(m_bytes.data()), qsizetype(m_bytes.size())))
        , m_buffer(&m_data)
    {
        m_buffer.open(QIODevice::ReadOnly);
        // The name's extension first, as Qt's reader of a file takes it,
        // the contents looked at when that reads nothing.
        m_reader.setDevice(&m_buffer);
        m_reader.setFormat(QByteArray::fromStdString(std::filesystem::path(path).extension().string()).mid(1).toLower());
        m_reader.setAutoTransform(true);
    }

    std::vector<uint8_t> m_bytes;
    QByteArray m_data;
    QBuffer m_buffer;
    QImageReader m_reader;
};

// What a JPEG decode's error tells of the image at path.
Error jpegError(const std::string& path, const Error& error)
{
    switch (error.code) {
    case JpegFile::kTooLarge:
        return wrap(TooLarge, tooLargeText(path), error);
    case JpegFile::kStopped:
        return wrap(Stopped, "The image " + path + " was not read: the application is ending.", error);
    case JpegFile::kNoAnswer:
        return noAnswer(path);
    case JpegFile::kTooManyScans:
        return wrap(Damaged, "The image " + path + " cannot be read: it is stored in more scans than any camera or program writes.", error);
    default:
        return wrap(Damaged, "The image " + path + " cannot be read.", error);
    }
}

ErrorOr<JpegFile::Result> decodeJpeg(const std::string& path, const JpegFile::Options& options)
{
    auto result = JpegFile::decodeFile(path, options);
    if (result.isError())
        return jpegError(path, result.error());
    return result;
}

void allowCameraSizedImages()
{
    // Qt refuses images past 256 MB by default; ours stop at maxPixels().
    static const bool once = [] {
        QImageReader::setAllocationLimit(int(Bitmap::maxPixels() * 4 / (1024 * 1024)) + 1);
        return true;
    }();
    (void)once;
}

// Reads through Qt, scaled down to cover minWidth × minHeight upright (0:
// full size) or to fit inside fitSide × fitSide (0: no fitting).
ErrorOr<Bitmap> readWithQt(const std::string& path, double minWidth, double minHeight, int fitSide)
{
    allowCameraSizedImages();
    auto inMemory = MONTRELLE_TRY(ReaderInMemory::open(path));
    QImageReader& reader = inMemory->reader();
    QSize stored = reader.size();
    QImage::Format format = reader.imageFormat();
    // Before canRead, which refuses what is past Qt's allocation limit
    // without saying so.
    if (auto refused = refusedWhole(path, stored, format))
        return *refused;
    if (!reader.canRead() || !stored.isValid() || stored.isEmpty())
        return Error(ImageFile::kErrorDomain, Unreadable,
            "The file " + path + " is not an image that can be read: " + reader.errorString().toStdString());
    bool swaps = reader.transformation() & QImageIOHandler::TransformationRotate90;
    double wantW = swaps ? minHeight : minWidth;
    double wantH = swaps ? minWidth : minHeight;
    double scale = 1;
    if (fitSide > 0)
        scale = std::min(1.0, double(fitSide) / std::max(stored.width(), stored.height()));
    else if (wantW > 0 || wantH > 0)
        scale = std::min(1.0, std::max(wantW / stored.width(), wantH / stored.height()));
    QSize scaled;
    if (scale < 1) {
        // A hair under when covering, so that a side asked for exactly is
        // not one pixel over, as a JPEG's is not.
        auto side = [&](int full) { return std::max(1, int(fitSide > 0 ? std::floor(full * scale) : std::ceil(full * scale - 1e-6))); };
        scaled = QSize(side(stored.width()), side(stored.height()));
    }
    // Qt shrinks a palette or one-bit picture in its own format, picking
    // pixels: a dithered scan or fine lines become noise. Those are read
    // whole and shrunk from full colour, averaging.
    bool picksPixels = format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8;
    if (scaled.isValid() && !picksPixels)
        reader.setScaledSize(scaled);
    QImage image;
    {
        DecodeMemory::Turn turn(wholeDecodeCost(stored, format) * 4);
        if (!turn.granted())
            return Error(ImageFile::kErrorDomain, Stopped, "The image " + path + " was not read: the application is ending.");
        image = reader.read();
    }
    if (image.isNull())
        return Error(ImageFile::kErrorDomain, Damaged,
            "The image " + path + " cannot be read: " + reader.errorString().toStdString());
    if (scaled.isValid() && picksPixels) {
        // Read upright: the size asked of the stored picture turns with it.
        if (swaps)
            scaled.transpose();
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied).scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return Bitmap(std::make_shared<BitmapData>(std::move(image)));
}

// The size a reduced decode must still reach for a thumbnail of
// maxPixelSize on its longer side.
void coverLongerSide(JpegFile::Options& options, const JpegFile::Header& header, int maxPixelSize)
{
    bool wide = header.width >= header.height;
    options.minWidth = wide ? maxPixelSize : 0;
    options.minHeight = wide ? 0 : maxPixelSize;
}

ErrorOr<Bitmap> decodeExifThumbnail(const std::vector<uint8_t>& bytes, int maxPixelSize)
{
    JpegFile::Options options;
    options.fast = true;
    // Large previews are shrunk in the DCT as well.
    options.continueAfterHeader = [&](const JpegFile::Header& header) {
        coverLongerSide(options, header, maxPixelSize);
        return true;
    };
    auto result = MONTRELLE_TRY(JpegFile::decodeMemory(bytes.data(), bytes.size(), options));
    return result.bitmap;
}

// The file's EXIF thumbnail read at fitWidth × fitHeight (stored
// orientation), or none when it does not cover that, does not read, or does
// not show the photo's proportions to within a pixel: a preview letterboxed
// to another shape would show its bars.
Bitmap exifThumbnailCovering(const std::vector<uint8_t>& bytes, int photoWidth, int photoHeight, int fitWidth, int fitHeight,
    double headroom)
{
    JpegFile::Options options;
    options.fast = true;
    bool covers = false;
    options.continueAfterHeader = [&](const JpegFile::Header& preview) {
        double skew = std::abs(double(preview.width) * photoHeight - double(preview.height) * photoWidth);
        covers = preview.width >= fitWidth && preview.height >= fitHeight && skew <= std::max(photoWidth, photoHeight);
        if (!covers)
            return false;
        // The room to grow that the preview has anyway, its proportions kept.
        double grow = std::min({ headroom, double(preview.width) / fitWidth, double(preview.height) / fitHeight });
        fitWidth = std::max(fitWidth, int(std::ceil(fitWidth * grow - 1e-6)));
        fitHeight = std::max(fitHeight, int(std::ceil(fitHeight * grow - 1e-6)));
        options.minWidth = fitWidth;
        options.minHeight = fitHeight;
        options.fitWidth = fitWidth;
        options.fitHeight = fitHeight;
        return true;
    };
    auto result = JpegFile::decodeMemory(bytes.data(), bytes.size(), options);
    if (!covers || result.isError())
        return {};
    return result->bitmap;
}

// Between the encoders and the file: the rest of a short write is written
// again, so that a full disk fails with its reason, and the first failure is
// kept, since Qt's TIFF writer goes on past one and answers success.
class WholeWrites : public QIODevice {
public:
    explicit WholeWrites(QFileDevice& file)
        : m_file(file)
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    const std::optional<QString>& failure() const { return m_failure; }

    bool seek(qint64 position) override { return QIODevice::seek(position) && m_file.seek(position); }
    qint64 size() const override { return m_file.size(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        if (m_failure)
            return -1;
        for (qint64 done = 0; done < length;) {
            qint64 written = m_file.write(data + done, length - done);
            if (written <= 0) {
                m_failure = m_file.errorString();
                return -1;
            }
            done += written;
        }
        return length;
    }

private:
    QFileDevice& m_file;
    std::optional<QString> m_failure;
};

// Runs the encoder into a temporary file beside path, renamed over it
// once complete.
ErrorOr<void> writeThrough(const std::string& path, const std::function<ErrorOr<void>(QIODevice& device)>& encode)
{
    QSaveFile file(QString::fromStdString(path));
    // Unbuffered: a write that fails in a flush of Qt's buffer loses the
    // system's reason for it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Error(ImageFile::kErrorDomain, Unwritable,
            "The file " + path + " cannot be written: " + file.errorString().toStdString());
    WholeWrites device(file);
    auto encoded = encode(device);
    // The file's reason first: the encoders know only that a write failed
    // ("Unknown error"), and Qt's TIFF writer not even that.
    if (encoded.isError() || device.failure()) {
        file.cancelWriting();
        if (device.failure())
            return Error(ImageFile::kErrorDomain, Unwritable, "The image cannot be written to " + path + ": " + device.failure()->toStdString());
        return wrap(Unwritable, "The image cannot be written to " + path + ".", encoded.error());
    }
    if (!file.commit())
        return Error(ImageFile::kErrorDomain, Unwritable,
            "The file " + path + " cannot be written: " + file.errorString().toStdString());
    return {};
}

std::function<bool(const uint8_t*, size_t)> writerTo(QIODevice& device)
{
    return [&device](const uint8_t* data, size_t size) {
        return device.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
    };
}

ErrorOr<void> write(const Bitmap& bitmap, const std::string& path, const char* format, int quality)
{
    if (bitmap.isNull())
        return Error(ImageFile::kErrorDomain, Unwritable, "There is no image to write to " + path + ".");
    return writeThrough(path, [&](QIODevice& device) -> ErrorOr<void> {
        if (std::strcmp(format, "jpeg") == 0) {
            // Straight from the bitmap's rows: Qt's writer copies every row
            // into another format first.
            const QImage& image = bitmap.data()->image;
            JpegFile::EncodeOptions options;
            options.quality = quality < 0 ? 75 : quality;
            options.dotsPerInchX = int(std::lround(image.dotsPerMeterX() * 0.0254));
            options.dotsPerInchY = int(std::lround(image.dotsPerMeterY() * 0.0254));
            return JpegFile::encode(bitmap, options, writerTo(device));
        }
        QImageWriter writer(&device, format);
        if (quality >= 0)
            writer.setQuality(quality);
        if (!writer.write(bitmap.data()->image))
            return Error(ImageFile::kErrorDomain, Unwritable, writer.errorString().toStdString());
        return {};
    });
}

}

const std::vector<std::string>& ImageFile::readableExtensions()
{
    static const std::vector<std::string> extensions = [] {
        // JPEG is read here without Qt's plugin; the rest is whatever Qt's
        // readers were built with (WebP among them where its plugin is).
        std::vector<std::string> found = { "jpg", "jpeg", "jpe", "jfif" };
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            found.push_back(format.toLower().toStdString());
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }();
    return extensions;
}

ErrorOr<ImageFile::Info> ImageFile::readInfo(const std::string& path)
{
    auto jpeg = MONTRELLE_TRY(isJpegFile(path));
    if (jpeg) {
        JpegFile::Options options;
        options.headerOnly = true;
        auto result = MONTRELLE_TRY(decodeJpeg(path, options));
        Info info;
        info.isJpeg = true;
        info.orientation = ExifInfo::parse(result.header.exif).orientation;
        int w = result.header.width, h = result.header.height;
        if (ExifInfo::swapsSides(info.orientation))
            std::swap(w, h);
        info.pixelSize = { double(w), double(h) };
        return info;
    }
    allowCameraSizedImages();
    auto inMemory = MONTRELLE_TRY(ReaderInMemory::open(path));
    QImageReader& reader = inMemory->reader();
    QSize size = reader.size();
    if (auto refused = refusedWhole(path, size, reader.imageFormat()))
        return *refused;
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return Error(kErrorDomain, Unreadable,
            "The file " + path + " is not an image that can be read: " + reader.errorString().toStdString());
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return Info { { double(size.width()), double(size.height()) }, 1, false };
}

ErrorOr<Bitmap> ImageFile::load(const std::string& path) { return loadForSize(path, 0, 0); }

ErrorOr<Bitmap> ImageFile::loadForSize(const std::string& path, double minWidth, double minHeight)
{
    return loadCovering(path, minWidth, minHeight, false);
}

ErrorOr<Bitmap> ImageFile::loadAtSize(const std::string& path, double width, double height)
{
    return loadCovering(path, width, height, true);
}

ErrorOr<Bitmap> ImageFile::loadForDrawing(const std::string& path, double width, double height, double headroom)
{
    return loadCovering(path, std::ceil(std::max(0.0, width)), std::ceil(std::max(0.0, height)), true, true, 1,
        std::max(1.0, headroom));
}

Size ImageFile::drawnSizeFor(const Info& info, double width, double height)
{
    double w = info.pixelSize.width, h = info.pixelSize.height;
    double scale = std::max(std::ceil(std::max(0.0, width)) / w, std::ceil(std::max(0.0, height)) / h);
    if (!(scale > 0) || !(scale < 1))
        return info.pixelSize;
    // As loadCovering() rounds the sides.
    return { std::max(1.0, std::ceil(w * scale - 1e-6)), std::max(1.0, std::ceil(h * scale - 1e-6)) };
}

namespace {

// What loadCovering reads of a JPEG, chosen once its header is read.
struct Covering {
    double minWidth;
    double minHeight;
    bool exactly;
    bool fromThumbnail;
    double slack;
    double headroom;
};

// Sets the options' scale, fit and orientation for the header, the
// orientation told to `orientation`; false, with the preview in
// `fromExif`, when the file's own preview serves instead.
bool chooseCovering(JpegFile::Options& options, const JpegFile::Header& header, const Covering& want, int& orientation,
    Bitmap& fromExif)
{
    ExifInfo exif = ExifInfo::parse(header.exif);
    orientation = exif.orientation;
    // The photo's own rows are stood upright as they are decoded.
    options.orientation = orientation;
    bool swaps = ExifInfo::swapsSides(orientation);
    double wantWidth = std::max(0.0, swaps ? want.minHeight : want.minWidth);
    double wantHeight = std::max(0.0, swaps ? want.minWidth : want.minHeight);
    options.minWidth = int(std::ceil(wantWidth));
    options.minHeight = int(std::ceil(wantHeight));
    double scale = std::max(wantWidth / header.width, wantHeight / header.height);
    if (want.exactly && scale > 0 && scale < 1) {
        // A hair under, so that a side asked for exactly is not one pixel over.
        auto fitted = [&](int side, double by) { return std::max(1, int(std::ceil(side * scale * by - 1e-6))); };
        options.fitWidth = fitted(header.width, 1);
        options.fitHeight = fitted(header.height, 1);
        if (want.fromThumbnail && !exif.thumbnail.empty()) {
            fromExif = exifThumbnailCovering(exif.thumbnail, header.width, header.height, options.fitWidth, options.fitHeight,
                want.headroom);
            if (!fromExif.isNull())
                return false;
        }
        // The DCT's size covering the request is read whatever is kept
        // of it: the headroom costs no more decoding.
        options.fitWidth = fitted(header.width, want.headroom);
        options.fitHeight = fitted(header.height, want.headroom);
        int eighths = JpegFile::scaleEighths(header.width, header.height, options.minWidth, options.minHeight);
        if (double(JpegFile::scaledSide(header.width, eighths)) <= options.fitWidth * want.slack
            && double(JpegFile::scaledSide(header.height, eighths)) <= options.fitHeight * want.slack) {
            options.fitWidth = 0;
            options.fitHeight = 0;
        }
        // At an eighth the DCT keeps only each block's mean, which the
        // fast reader takes straight from the scan.
        options.fast = want.fromThumbnail && eighths == 1;
    }
    return true;
}

// loadNearSize's request: kept at the DCT's size when that is less than a
// quarter larger a side.
Covering nearSize(double width, double height) { return { width, height, true, false, 1.25, 1 }; }

ErrorOr<Bitmap> readCovering(const std::string& path, const Covering& want);

}

ErrorOr<Bitmap> ImageFile::loadNearSize(const std::string& path, double width, double height)
{
    return readCovering(path, nearSize(width, height));
}

ErrorOr<std::unique_ptr<JpegFile::RowDecode>> ImageFile::openNearSize(const std::string& path, double width, double height)
{
    auto jpeg = MONTRELLE_TRY(isJpegFile(path));
    if (!jpeg)
        return JpegFile::RowDecode::whole(MONTRELLE_TRY(readWithQt(path, width, height, 0)));
    Covering want = nearSize(width, height);
    int orientation = 1;
    Bitmap fromExif;
    JpegFile::Options options;
    options.continueAfterHeader = [&](const JpegFile::Header& header) {
        return chooseCovering(options, header, want, orientation, fromExif);
    };
    auto opened = JpegFile::RowDecode::open(path, options);
    if (opened.isError())
        return jpegError(path, opened.error());
    return opened;
}

ErrorOr<Bitmap> ImageFile::loadCovering(const std::string& path, double minWidth, double minHeight, bool exactly,
    bool fromThumbnail, double slack, double headroom)
{
    return readCovering(path, { minWidth, minHeight, exactly, fromThumbnail, slack, headroom });
}

namespace {

ErrorOr<Bitmap> readCovering(const std::string& path, const Covering& want)
{
    auto jpeg = MONTRELLE_TRY(isJpegFile(path));
    // Qt's readers decode the whole picture and scale it to the size asked
    // for in any case, never past the picture's own.
    if (!jpeg)
        return readWithQt(path, want.minWidth * want.headroom, want.minHeight * want.headroom, 0);
    int orientation = 1;
    Bitmap fromExif;
    JpegFile::Options options;
    // The scale is chosen once the header has told the orientation.
    options.continueAfterHeader = [&](const JpegFile::Header& header) {
        return chooseCovering(options, header, want, orientation, fromExif);
    };
    auto result = MONTRELLE_TRY(decodeJpeg(path, options));
    if (fromExif.isNull())
        return result.bitmap;
    return ExifInfo::applyOrientation(fromExif, orientation);
}

}

ErrorOr<Bitmap> ImageFile::loadThumbnail(const std::string& path, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return Error(kErrorDomain, Unreadable, "A thumbnail needs a size of at least one pixel.");
    auto jpeg = MONTRELLE_TRY(isJpegFile(path));
    if (!jpeg)
        return readWithQt(path, 0, 0, maxPixelSize);

    ExifInfo exif;
    Bitmap fromExif;
    JpegFile::Options options;
    options.fast = true;
    options.continueAfterHeader = [&](const JpegFile::Header& header) {
        exif = ExifInfo::parse(header.exif);
        if (!exif.thumbnail.empty()) {
            // A damaged preview is no reason to fail: the image itself is there.
            auto preview = decodeExifThumbnail(exif.thumbnail, maxPixelSize);
            if (!preview.isError()) {
                fromExif = preview.releaseValue();
                return false;
            }
        }
        coverLongerSide(options, header, maxPixelSize);
        // Shrunk the rest of the way while the rows are read: the reduced
        // decode is never held whole, nor scaled again afterwards.
        int n = JpegFile::scaleEighths(header.width, header.height, options.minWidth, options.minHeight);
        int64_t w = JpegFile::scaledSide(header.width, n), h = JpegFile::scaledSide(header.height, n);
        if (w > maxPixelSize || h > maxPixelSize) {
            // The proportions rounded as Bitmap::scaledToFit rounds them.
            int64_t across = int64_t(maxPixelSize) * w / h;
            bool byHeight = across <= maxPixelSize;
            options.fitWidth = int(std::max<int64_t>(1, byHeight ? across : maxPixelSize));
            options.fitHeight = int(std::max<int64_t>(1, byHeight ? maxPixelSize : int64_t(maxPixelSize) * h / w));
        }
        return true;
    };
    auto result = MONTRELLE_TRY(decodeJpeg(path, options));
    Bitmap stored = fromExif.isNull() ? result.bitmap : fromExif;
    return ExifInfo::applyOrientation(stored.scaledToFit(maxPixelSize), exif.orientation);
}

ErrorOr<void> ImageFile::writeJPEG(const Bitmap& bitmap, const std::string& path, double quality)
{
    return write(bitmap, path, "jpeg", int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
}

ErrorOr<void> ImageFile::writeJPEGInBands(const std::string& path, int width, int height, double quality,
    const std::function<ErrorOr<Bitmap>(int top)>& band, const std::function<void(uint32_t* row, int width)>& finishRow)
{
    if (width <= 0 || height <= 0)
        return Error(kErrorDomain, Unwritable, "There is no image to write to " + path + ".");
    return writeThrough(path, [&](QIODevice& device) -> ErrorOr<void> {
        JpegFile::EncodeOptions options;
        options.quality = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
        // As a new QImage's, which the whole page's writes carry.
        options.dotsPerInchX = options.dotsPerInchY = int(std::lround(QImage(1, 1, QImage::Format_ARGB32).dotsPerMeterX() * 0.0254));
        options.finishRow = finishRow;
        JpegFile::StripWriter strips(width, height, options, writerTo(device));
        for (int top = 0; top < height;) {
            Bitmap rows = MONTRELLE_TRY(band(top));
            if (rows.isNull() || rows.height() <= 0)
                return Error(kErrorDomain, Unwritable, "The rows of the image to write to " + path + " are missing.");
            MONTRELLE_TRY(strips.addRows(rows));
            top += rows.height();
        }
        return strips.finish();
    });
}

ErrorOr<void> ImageFile::writePNG(const Bitmap& bitmap, const std::string& path) { return write(bitmap, path, "png", -1); }

ErrorOr<void> ImageFile::writeTIFF(const Bitmap& bitmap, const std::string& path) { return write(bitmap, path, "tiff", -1); }

}
