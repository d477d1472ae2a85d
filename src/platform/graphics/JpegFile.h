#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Error.h"

namespace montrelle {

// JPEG decoding straight through libjpeg-turbo, for what Qt's reader can't
// do: read the header and EXIF block without touching the scan data, and
// decode at 1/8 … 8/8 of the size in the DCT itself.
class JpegFile {
public:
    static constexpr const char* kErrorDomain = "JpegFile";
    // The codes of the errors a caller tells apart: a picture refused for
    // the memory it would take, a decode stopped because the application
    // is ending (DecodeMemory::stopAll), a file of more scans than
    // kMaxScans, and a file whose read did not answer (BoundedRead).
    static constexpr int kTooLarge = 2;
    static constexpr int kStopped = 11;
    static constexpr int kTooManyScans = 12;
    static constexpr int kNoAnswer = 13;
    // Encoders write a progressive picture in ten or so scans, and a few
    // dozen at the most; each scan may walk every block of the picture
    // again, whatever few bytes it takes.
    static constexpr int kMaxScans = 100;

    struct Header {
        // As stored, before any EXIF orientation.
        int width = 0;
        int height = 0;
        // The APP1 "Exif" segment's bytes, "Exif\0\0" included; empty when
        // the file has none.
        std::vector<uint8_t> exif;
    };

    struct Options {
        // Decode no pixels, only the header.
        bool headerOnly = false;
        // The smallest DCT scaling whose result is at least this large
        // (stored orientation); 0 decodes at full size.
        int minWidth = 0;
        int minHeight = 0;
        // Brings the decoded rows down to exactly this size (stored
        // orientation) as they are read, each pixel the mean of the area it
        // covers, so that the full-size decode is never held; 0 keeps the
        // size decoded. Never enlarges.
        int fitWidth = 0;
        int fitHeight = 0;
        // Trades a little quality for speed where the result is shrunk
        // further anyway (thumbnails).
        bool fast = false;
        // The EXIF orientation (1 to 8) the rows are stood upright by as
        // they are written, as ExifInfo::applyOrientation turns and mirrors
        // a bitmap: the bitmap given back is upright (its sides swapped for
        // 5 to 8) and no turned copy of it is made afterwards. Any other
        // value keeps the picture as stored.
        int orientation = 1;
        // Looked at once the header is read: false stops there, leaving
        // the bitmap none. It may still change minWidth, minHeight, the fit
        // and the orientation of these options, for what depends on the
        // header.
        std::function<bool(const Header&)> continueAfterHeader;
    };

    struct Result {
        Header header;
        Bitmap bitmap;
    };

    static bool looksLikeJpeg(const uint8_t* data, size_t size);

    static ErrorOr<Result> decodeFile(const std::string& path, const Options& options);
    static ErrorOr<Result> decodeMemory(const uint8_t* data, size_t size, const Options& options);

    // A file decoded as decodeFile decodes it, its rows read as they are
    // asked for, top to bottom: a page drawn a band at a time holds of
    // each photo only the rows its bands reach, not the whole decode.
    // Only a picture whose rows land where they are read (upright or
    // mirrored, in one scan) is read so; any other is read whole at once,
    // its rows given back all the same.
    class RowDecode {
    public:
        static ErrorOr<std::unique_ptr<RowDecode>> open(const std::string& path, const Options& options);
        // A picture read whole by other means, every row read.
        static std::unique_ptr<RowDecode> whole(Bitmap bitmap);
        ~RowDecode();
        RowDecode(const RowDecode&) = delete;
        RowDecode& operator=(const RowDecode&) = delete;

        const Header& header() const;
        // Upright, at its full decoded size; a row not read yet holds no
        // memory and reads as transparent.
        const Bitmap& bitmap() const;
        // The top rows read so far.
        int rowsRead() const;
        // Reads on until the top `rows` rows are made (or all of them). A
        // file found damaged on the way fails this and every later call.
        ErrorOr<void> readTo(int rows);
        // The top `rows` rows are needed no more: their memory goes back
        // to the system, and they read as transparent.
        void giveBack(int rows);

        struct State;

    private:
        explicit RowDecode(std::unique_ptr<State> state);
        std::unique_ptr<State> m_state;
    };

    struct EncodeOptions {
        // libjpeg's 0…100 scale, its quantisation tables limited to
        // baseline values.
        int quality = 75;
        int dotsPerInchX = 96;
        int dotsPerInchY = 96;
        // At most this many threads encode a large image at once, in strips
        // joined into one stream; 0 takes one a core.
        int threads = 0;
        // Given each row, on the thread encoding it, just before the encoder
        // reads it, to be finished in place while its pixels are in the
        // cache: a pass of its own over a page's hundreds of megabytes
        // read them all from memory once more. The bitmap's pixels change.
        std::function<void(uint32_t* row, int width)> finishRow {};
    };

    // Hands the encoded bytes to write in pieces as they are made, so that
    // the whole file is never held; write returns false to stop with an
    // error. The colour channels are written as they stand (alpha is
    // dropped), in baseline JFIF, 4:2:0, with the accurate integer DCT. A
    // large image has a restart marker after each row of MCUs; its pixels
    // decode the same whatever the number of threads.
    static ErrorOr<void> encode(const Bitmap& bitmap, const EncodeOptions& options,
        const std::function<bool(const uint8_t* data, size_t size)>& write);

    // Encodes an image given a band of rows at a time, top to bottom, each
    // band on every core, so that the whole image is never held. However
    // the rows are cut into bands the bytes are the same, and they decode
    // to the pixels encode() gives. Every band but the last has a multiple
    // of kRowsPerStrip rows.
    class StripWriter {
    public:
        // libjpeg's default sampling for colour, 4:2:0, makes MCUs of 16
        // rows; eight of them make one turn of the eight restart markers.
        static constexpr int kRowsPerStrip = 16 * 8;

        StripWriter(int width, int height, const EncodeOptions& options,
            std::function<bool(const uint8_t* data, size_t size)> write);
        ErrorOr<void> addRows(const Bitmap& rows);
        // Ends the image, once every row is given.
        ErrorOr<void> finish();

    private:
        int m_width;
        int m_height;
        EncodeOptions m_options;
        std::function<bool(const uint8_t* data, size_t size)> m_write;
        int m_written = 0;
        bool m_started = false;
        std::vector<std::vector<uint8_t>> m_encoded;
    };

    // The smallest n in 1…8 for which n/8 of width × height still covers
    // minWidth × minHeight (8 when nothing smaller does).
    static int scaleEighths(int width, int height, int minWidth, int minHeight);
    // A side of the picture read at n/8: libjpeg rounds scaled sizes up.
    static int64_t scaledSide(int side, int eighths) { return (int64_t(side) * eighths + 7) / 8; }
};

}
