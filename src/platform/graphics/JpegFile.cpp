#include "platform/graphics/JpegFile.h"

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <span>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jerror.h>
#include <jpeglib.h>

#include "platform/core/BoundedRead.h"
#include "platform/core/FileDescriptor.h"
#include "platform/core/FileSystem.h"
#include "platform/core/SystemError.h"
#include "platform/core/Thread.h"
#include "platform/graphics/DecodeMemory.h"
#include "platform/graphics/JpegEighth.h"

namespace montrelle {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
    // The error code of a decode stopped on our side; 0 for libjpeg's.
    int stoppedCode;
};

[[noreturn]] void exitWithError(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

[[noreturn]] void stopDecode(j_common_ptr cinfo, int code, const char* text)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(manager->message, sizeof manager->message, "%s", text);
    manager->stoppedCode = code;
    std::longjmp(manager->jump, 1);
}

// A read of the file that was given up: the decode ends saying so rather
// than wait with it.
[[noreturn]] void stopForNoAnswer(j_common_ptr cinfo)
{
    // Made whole before the jump, which would skip a string's end.
    char text[JMSG_LENGTH_MAX];
    std::snprintf(text, sizeof text, "The file %s.", BoundedRead::noAnswerText().c_str());
    stopDecode(cinfo, JpegFile::kNoAnswer, text);
}

// libjpeg calls it at every row of blocks it reads, in every scan, and at
// every row it gives: a file of twenty thousand empty scans walked every
// block of the image twenty thousand times, minutes of a core for each
// thumbnail, and nothing could end it.
void watchProgress(j_common_ptr cinfo)
{
    if (DecodeMemory::stopped())
        stopDecode(cinfo, JpegFile::kStopped, "The JPEG decode was stopped: the application is ending.");
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > JpegFile::kMaxScans)
        stopDecode(cinfo, JpegFile::kTooManyScans, "The JPEG image is made of more scans than any encoder writes.");
}

void noteMessage(j_common_ptr cinfo, int level)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    // A file that ends early decodes its missing rows as grey: a damaged
    // file, not a photo.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        manager->truncated = true;
}

constexpr int kExifMarker = JPEG_APP0 + 1;

bool isExifSegment(const jpeg_saved_marker_ptr marker)
{
    return marker->marker == kExifMarker && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0;
}

void convertCmykRow(const uint8_t* in, uint32_t* out, JDIMENSION width, bool adobeInverted)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
        uint32_t c = in[0], m = in[1], y = in[2], k = in[3];
        // Adobe writes CMYK inverted: the stored values are the remaining
        // light, not the ink.
        if (!adobeInverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = 0xFF000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
    }
}

// Writes the rows of a picture as stored, handed over top to bottom, into
// a bitmap that stands it upright by its EXIF orientation (the turns and
// mirrors of ExifInfo::applyOrientation): a turned copy of a photo made
// afterwards took as much fresh memory again, and its faults and zeroing
// cost more than the turn itself. Rows that become columns are gathered a
// tile at a time, so that each row of the bitmap takes a run of pixels at
// once instead of one pixel a row, a page apart.
class UprightRows {
public:
    // width × height as stored; the target is upright, its sides swapped
    // for the orientations that swap them.
    UprightRows(Bitmap& target, int width, int height, int orientation)
        : m_width(width)
        , m_height(height)
        , m_orientation(orientation >= 2 && orientation <= 8 ? orientation : 1)
        , m_bits(target.mutableBits())
        , m_stride(size_t(target.bytesPerRow()))
    {
        if (swaps())
            m_tile.resize(size_t(kTileRows) * size_t(width));
    }

    // The rows land as stored (orientation 1): each can be written straight
    // into straightRow(y) instead of placed.
    bool standsAsStored() const { return m_orientation == 1; }
    // Where row y lands unchanged; none when it must be placed.
    uint32_t* straightRow(int y) { return standsAsStored() ? row(y) : nullptr; }

    void place(int y, const uint32_t* pixels)
    {
        switch (m_orientation) {
        case 1:
            std::memcpy(row(y), pixels, size_t(m_width) * 4);
            return;
        case 2:
            std::reverse_copy(pixels, pixels + m_width, row(y));
            return;
        case 3:
            std::reverse_copy(pixels, pixels + m_width, row(m_height - 1 - y));
            return;
        case 4:
            std::memcpy(row(m_height - 1 - y), pixels, size_t(m_width) * 4);
            return;
        default:
            break;
        }
        if (m_tileRows == 0)
            m_tileFirst = y;
        std::memcpy(&m_tile[size_t(m_tileRows) * size_t(m_width)], pixels, size_t(m_width) * 4);
        if (++m_tileRows == kTileRows)
            flushTile();
    }

    // After the last row.
    void finish()
    {
        if (m_tileRows > 0)
            flushTile();
    }

private:
    static constexpr int kTileRows = 32;

    bool swaps() const { return m_orientation >= 5; }
    uint32_t* row(int y) { return reinterpret_cast<uint32_t*>(m_bits + size_t(y) * m_stride); }

    // Stored pixel (x, y) stands at upright (y, x) for 5, (h-1-y, x) for 6,
    // (h-1-y, w-1-x) for 7 and (y, w-1-x) for 8: the stored column x is an
    // upright row, the stored rows of the tile a run across it.
    void flushTile()
    {
        int count = m_tileRows;
        bool backwards = m_orientation == 6 || m_orientation == 7;
        bool fromBottom = m_orientation == 7 || m_orientation == 8;
        int firstColumn = backwards ? m_height - m_tileFirst - count : m_tileFirst;
        const uint32_t* tile = m_tile.data();
        for (int x = 0; x < m_width; ++x) {
            uint32_t* out = row(fromBottom ? m_width - 1 - x : x) + firstColumn;
            const uint32_t* in = tile + x;
            if (backwards) {
                for (int k = 0; k < count; ++k)
                    out[count - 1 - k] = in[size_t(k) * size_t(m_width)];
            } else {
                for (int k = 0; k < count; ++k)
                    out[k] = in[size_t(k) * size_t(m_width)];
            }
        }
        m_tileRows = 0;
    }

    int m_width;
    int m_height;
    int m_orientation;
    uint8_t* m_bits;
    size_t m_stride;
    std::vector<uint32_t> m_tile;
    int m_tileFirst = 0;
    int m_tileRows = 0;
};

// Shrinks rows of pixels, handed over top to bottom, to a bitmap of
// another size: each pixel the mean of the source area it covers (a box
// filter, the same in both directions), without holding more than two
// rows of the result. Weights are in 256ths and the weights of a target
// pixel add up to 256, so that a channel's weighted sum of one row fits 16
// bits and that of the rows of a target row 32. Every loop works on a
// pixel's four channels as one vector, or on runs of a fixed length of
// channels, which the compiler turns into SIMD at any optimisation level:
// an export shrinks hundreds of megapixels here.
class AreaScaler {
public:
    // To width × height, as stored, handed to `target` row by row.
    AreaScaler(int sourceWidth, int sourceHeight, int width, int height, UprightRows& target)
        : m_target(target)
        , m_width(width)
        , m_height(height)
        , m_rowSpan(double(sourceHeight) / height)
        , m_channels(roundedUp(size_t(m_width) * 4))
        , m_row(m_channels)
        , m_current(m_channels)
        , m_next(m_channels)
    {
        // Each target column takes the source columns it overlaps, weighted
        // by the overlap: as many taps for every column (the most any
        // needs), those past its overlap weighing nothing, so that the
        // loop over them runs the same way for every column.
        double span = double(sourceWidth) / m_width;
        std::vector<std::vector<uint16_t>> columns(static_cast<size_t>(m_width));
        for (int x = 0; x < m_width; ++x) {
            double from = x * span, to = std::min((x + 1) * span, double(sourceWidth));
            int first = int(from);
            m_firstColumn.push_back(first);
            std::vector<double> shares;
            for (int i = first; i < sourceWidth && i < to; ++i)
                shares.push_back((std::min(to, i + 1.0) - std::max(from, double(i))) / span);
            columns[size_t(x)] = weightsOf(shares);
            m_taps = std::max(m_taps, columns[size_t(x)].size());
        }
        // A column near the right edge starts further left, its first
        // taps weighing nothing, so that none reads past the row.
        for (int x = 0; x < m_width; ++x) {
            std::vector<uint16_t>& weights = columns[size_t(x)];
            int over = m_firstColumn[size_t(x)] + int(m_taps) - sourceWidth;
            if (over > 0) {
                m_firstColumn[size_t(x)] -= over;
                weights.insert(weights.begin(), size_t(over), 0);
            }
            weights.resize(m_taps, 0);
            // Each weight in all four lanes, ready to multiply a pixel.
            for (uint16_t weight : weights)
                m_weights.push_back(Channels { weight, weight, weight, weight });
        }
        // Up to four taps, a column reads four pixels at once while they
        // lie in the row: two pixels' channels to a vector, each lane
        // weighted, the two halves added. A tap past the column's own
        // weighs nothing.
        if (m_taps <= 4) {
            for (int x = 0; x < m_width && m_firstColumn[size_t(x)] + 4 <= sourceWidth; ++x) {
                uint16_t w[4] = {};
                for (size_t t = 0; t < m_taps; ++t)
                    w[t] = m_weights[size_t(x) * m_taps + t][0];
                m_wideWeights.push_back(Wide { w[0], w[0], w[0], w[0], w[1], w[1], w[1], w[1] });
                m_wideWeights.push_back(Wide { w[2], w[2], w[2], w[2], w[3], w[3], w[3], w[3] });
                m_wideEnd = x + 1;
            }
        }
    }

    void addRow(const uint8_t* pixels)
    {
        shrinkRowWide(pixels);
        // The taps' loop unrolled for the counts a photo's shrink takes:
        // between a half and the whole size, two to four.
        switch (m_taps) {
        case 2:
            shrinkRow<2>(pixels, m_wideEnd);
            break;
        case 3:
            shrinkRow<3>(pixels, m_wideEnd);
            break;
        case 4:
            shrinkRow<4>(pixels, m_wideEnd);
            break;
        default:
            shrinkRow<0>(pixels, m_wideEnd);
            break;
        }
        // The source row covers [j, j + 1): its share of the target row it
        // lies in, and of the next when it crosses into it. Shares are
        // given as running totals, so that a row's add up to 256.
        double to = ++m_sourceRow;
        double start = m_targetRow * m_rowSpan, end = start + m_rowSpan;
        if (to < end - 1e-9) {
            int upTo = std::min(256, int(std::lround((to - start) / m_rowSpan * 256)));
            accumulate(m_current, uint32_t(upTo - m_given));
            m_given = upTo;
            return;
        }
        accumulate(m_current, uint32_t(256 - m_given));
        m_given = std::min(256, int(std::lround(std::max(0.0, to - end) / m_rowSpan * 256)));
        accumulate(m_next, uint32_t(m_given));
        emitRow();
    }

    // The rows handed to the target so far.
    int rowsMade() const { return m_targetRow; }

    // Writes a last row the rounding of the spans left open.
    void finish()
    {
        if (m_targetRow < m_height)
            emitRow();
    }

private:
    // A pixel's four channels, as bytes and widened.
    using Bytes = uint8_t __attribute__((vector_size(4)));
    using Channels = uint16_t __attribute__((vector_size(8)));
    // Four pixels as bytes, and two pixels' channels widened.
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    using Wide = uint16_t __attribute__((vector_size(16)));
    // Runs of this many channels make the loops over a row.
    static constexpr size_t kRun = 16;

    static size_t roundedUp(size_t channels) { return (channels + kRun - 1) / kRun * kRun; }

    // Shares of 1 as 256ths that add up to exactly 256.
    static std::vector<uint16_t> weightsOf(const std::vector<double>& shares)
    {
        std::vector<uint16_t> weights;
        int given = 0;
        double running = 0;
        for (double share : shares) {
            running += share;
            int upTo = int(std::lround(std::min(running, 1.0) * 256));
            weights.push_back(uint16_t(upTo - given));
            given = upTo;
        }
        if (!shares.empty())
            weights.back() = uint16_t(weights.back() + 256 - given);
        return weights;
    }

    // The columns before m_wideEnd, four pixels read at once. Each lane's
    // sum is the same as a tap at a time: at most 255 × 256, no product or
    // sum wraps.
    void shrinkRowWide(const uint8_t* pixels)
    {
        const int* firstColumn = m_firstColumn.data();
        const Wide* weights = m_wideWeights.data();
        Channels* out = reinterpret_cast<Channels*>(m_row.data());
        for (int x = 0; x < m_wideEnd; ++x, weights += 2) {
            Bytes16 four;
            std::memcpy(&four, pixels + size_t(firstColumn[x]) * 4, sizeof four);
            Wide first = __builtin_convertvector(__builtin_shufflevector(four, four, 0, 1, 2, 3, 4, 5, 6, 7), Wide);
            Wide second = __builtin_convertvector(__builtin_shufflevector(four, four, 8, 9, 10, 11, 12, 13, 14, 15), Wide);
            Wide sum = first * weights[0] + second * weights[1];
            Channels folded = __builtin_shufflevector(sum, sum, 0, 1, 2, 3) + __builtin_shufflevector(sum, sum, 4, 5, 6, 7);
            std::memcpy(&out[x], &folded, sizeof folded);
        }
    }

    // Taps 0: as many as m_taps says. The columns from `from` on.
    template<size_t Taps>
    void shrinkRow(const uint8_t* pixels, int from)
    {
        const int* firstColumn = m_firstColumn.data();
        const size_t taps = Taps ? Taps : m_taps;
        const Channels* weights = m_weights.data() + size_t(from) * taps;
        Channels* out = reinterpret_cast<Channels*>(m_row.data());
        for (int x = from; x < m_width; ++x, weights += taps) {
            const uint8_t* in = pixels + size_t(firstColumn[x]) * 4;
            Channels sum = {};
            for (size_t t = 0; t < taps; ++t, in += 4) {
                Bytes pixel;
                std::memcpy(&pixel, in, sizeof pixel);
                sum += __builtin_convertvector(pixel, Channels) * weights[t];
            }
            std::memcpy(&out[x], &sum, sizeof sum);
        }
    }

    void accumulate(std::vector<uint32_t>& rows, uint32_t weight)
    {
        if (weight == 0)
            return;
        uint32_t* sums = rows.data();
        const uint16_t* row = m_row.data();
#if defined(__SSE2__)
        // A weight is at most 256, so that each product is a 16-bit by
        // 16-bit multiply, its low and high halves interleaved: SSE2 has no
        // 32-bit multiply, which the compiler built from several steps for
        // every two lanes.
        const __m128i narrow = _mm_set1_epi16(int16_t(weight));
        for (size_t i = 0; i < m_channels; i += 8) {
            __m128i channels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            __m128i low = _mm_mullo_epi16(channels, narrow);
            __m128i high = _mm_mulhi_epu16(channels, narrow);
            auto* target = reinterpret_cast<__m128i*>(sums + i);
            _mm_storeu_si128(target, _mm_add_epi32(_mm_loadu_si128(target), _mm_unpacklo_epi16(low, high)));
            _mm_storeu_si128(target + 1, _mm_add_epi32(_mm_loadu_si128(target + 1), _mm_unpackhi_epi16(low, high)));
        }
#else
        for (size_t i = 0; i < m_channels; i += kRun) {
            for (size_t k = 0; k < kRun; ++k)
                sums[i + k] += weight * row[i + k];
        }
#endif
    }

    void emitRow()
    {
        if (m_targetRow < m_height) {
            // A whole row holds 256 × 256 times its mean.
            const uint32_t* sums = m_current.data();
            uint32_t* straight = m_target.straightRow(m_targetRow);
            if (!straight)
                m_placed.resize(size_t(m_width));
            uint8_t* out = reinterpret_cast<uint8_t*>(straight ? straight : m_placed.data());
            size_t whole = size_t(m_width) * 4 / kRun * kRun;
            // The weights of a row and of the rows add up to 256 each, so a
            // sum is at most 255 × 65536 and never rounds past 255.
            for (size_t i = 0; i < whole; i += kRun) {
                for (size_t k = 0; k < kRun; ++k)
                    out[i + k] = uint8_t((sums[i + k] + 32768) >> 16);
            }
            for (size_t i = whole; i < size_t(m_width) * 4; ++i)
                out[i] = uint8_t((sums[i] + 32768) >> 16);
            if (!straight)
                m_target.place(m_targetRow, m_placed.data());
        }
        ++m_targetRow;
        m_current.swap(m_next);
        std::fill(m_next.begin(), m_next.end(), 0);
    }

    UprightRows& m_target;
    // A row made for a target that turns it.
    std::vector<uint32_t> m_placed;
    int m_width;
    int m_height;
    double m_rowSpan;
    size_t m_channels;
    std::vector<int> m_firstColumn;
    size_t m_taps = 0;
    std::vector<Channels> m_weights;
    // Two vectors a column for the columns read four pixels at once, the
    // first m_wideEnd of them.
    std::vector<Wide> m_wideWeights;
    int m_wideEnd = 0;
    std::vector<uint16_t> m_row;
    std::vector<uint32_t> m_current;
    std::vector<uint32_t> m_next;
    int m_sourceRow = 0;
    int m_targetRow = 0;
    // What the target row being made has had of its 256.
    int m_given = 0;
};

// What a decode holds besides the result: kept in the caller's frame, out
// of reach of libjpeg's longjmp.
struct Buffers {
    // Never cleared: every byte used is read into it first.
    std::unique_ptr<uint8_t[]> input;
    size_t inputSize = 0;
    // The whole file, for a decode at an eighth of the size: left
    // unfilled, as every byte is read into it (a camera photo's megabytes
    // are not cleared first only to be overwritten).
    std::unique_ptr<uint8_t[]> whole;
    std::vector<uint8_t> rows;
    std::vector<uint32_t> converted;
    std::optional<UprightRows> upright;
    std::optional<AreaScaler> scaler;
    // How the rows read are made: set once the decode starts.
    bool cmyk = false;
    bool placed = false;
    // The rows are read as they are asked for (JpegFile::RowDecode), not
    // all at once; finished once the last is.
    bool onDemand = false;
    bool finished = false;
    jpeg_progress_mgr progress {};
    // What the decode holds beyond its rows: the whole file, or every
    // coefficient of a picture stored in several scans.
    std::optional<DecodeMemory::Turn> memory;
};

struct Source {
    int fd = -1;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Reads the file in growing chunks: a header read stays within the first
// few kilobytes, while a whole decode of a camera photo takes a handful of
// reads instead of the thousand that stdio's 4 KB buffer makes.
struct FileSource {
    jpeg_source_mgr pub;
    int fd;
    Buffers* buffers;
    size_t chunk;
    // The file's end was read: libjpeg asks again and again past it (a
    // marker's length reaching past the end asks once for every two bytes
    // it skips), and each read is a hand-off to a reader thread.
    bool ended = false;
};

constexpr size_t kFirstChunk = 16 * 1024;
// Under the size past which the heap maps a block apart (HeapMemory): a
// megabyte was fresh memory for every photo, each of its pages a fault,
// where a smaller block is the heap's own, most often still there for
// the next photo the thread decodes.
constexpr size_t kLargestChunk = 512 * 1024;
const JOCTET kEndOfImage[2] = { 0xFF, JPEG_EOI };

void initFileSource(j_decompress_ptr) { }

boolean fillFileSource(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<FileSource*>(cinfo->src);
    if (source->ended) {
        source->pub.next_input_byte = kEndOfImage;
        source->pub.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    Buffers& buffers = *source->buffers;
    if (buffers.inputSize < source->chunk) {
        buffers.input.reset(new (std::nothrow) uint8_t[source->chunk]);
        buffers.inputSize = buffers.input ? source->chunk : 0;
        if (!buffers.input)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    // A photo on a mount that has stalled never answers: the decode
    // reports it instead of waiting with it.
    ssize_t got = BoundedRead::read(source->fd, buffers.input.get(), source->chunk);
    if (got < 0 && errno == BoundedRead::kNoAnswer)
        stopForNoAnswer(reinterpret_cast<j_common_ptr>(cinfo));
    if (got < 0)
        ERREXIT(cinfo, JERR_FILE_READ);
    if (got == 0) {
        // As libjpeg's own sources do: an end marker stands in for the
        // missing rest, and the warning marks the file as cut short.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->ended = true;
        source->pub.next_input_byte = kEndOfImage;
        source->pub.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    source->pub.next_input_byte = buffers.input.get();
    source->pub.bytes_in_buffer = size_t(got);
    source->chunk = std::min(source->chunk * 4, kLargestChunk);
    return TRUE;
}

void skipFileSource(j_decompress_ptr cinfo, long count)
{
    auto* source = reinterpret_cast<FileSource*>(cinfo->src);
    if (count <= 0)
        return;
    while (size_t(count) > source->pub.bytes_in_buffer) {
        // What lies past the end is skipped at once: the end marker stays
        // for the decoder to find.
        if (source->ended)
            return;
        count -= long(source->pub.bytes_in_buffer);
        fillFileSource(cinfo);
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= size_t(count);
}

void termFileSource(j_decompress_ptr) { }

// Whether a decode of width × height is brought down to the options' fit
// as its rows are read.
bool shrinksToFit(const JpegFile::Options& options, int width, int height)
{
    return options.fitWidth > 0 && options.fitHeight > 0 && (options.fitWidth < width || options.fitHeight < height);
}

// The size, as stored, the rows of a width × height decode end at: the
// fit, or that size.
std::pair<int, int> decodedSize(const JpegFile::Options& options, int width, int height)
{
    if (shrinksToFit(options, width, height))
        return { std::min(options.fitWidth, width), std::min(options.fitHeight, height) };
    return { width, height };
}

// Where they end, standing upright. Every pixel is written, so none is
// cleared first; `onDemand`, in memory taken as the rows are written, and
// which they may be given back from (Bitmap::onDemand).
Bitmap decodeTarget(const JpegFile::Options& options, int width, int height, bool onDemand = false)
{
    auto [w, h] = decodedSize(options, width, height);
    if (options.orientation >= 5 && options.orientation <= 8)
        std::swap(w, h);
    return onDemand ? Bitmap::onDemand(w, h) : Bitmap::unfilled(w, h);
}

// The whole of a file, read from its start whatever libjpeg has read of it,
// in a turn for its memory; empty when it cannot be. A read that does not
// answer ends the decode.
std::span<const uint8_t> readWhole(j_decompress_ptr cinfo, int fd, Buffers& buffers)
{
    std::unique_ptr<uint8_t[]>& whole = buffers.whole;
    struct stat status {};
    // Past this, a photo's eighth is no thumbnail: libjpeg reads it a chunk at a time.
    constexpr off_t kLargest = 256 * 1024 * 1024;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 || status.st_size > kLargest)
        return {};
    size_t size = size_t(status.st_size);
    if (!buffers.memory.emplace(int64_t(size)).granted())
        return {};
    whole.reset(new (std::nothrow) uint8_t[size]);
    if (!whole)
        return {};
    size_t got = 0;
    while (got < size) {
        ssize_t n = BoundedRead::readAt(fd, whole.get() + got, size - got, off_t(got));
        if (n < 0 && errno == BoundedRead::kNoAnswer)
            stopForNoAnswer(reinterpret_cast<j_common_ptr>(cinfo));
        if (n <= 0)
            return {};
        got += size_t(n);
    }
    return { whole.get(), size };
}

// A decode at an eighth of the size from the blocks' DC terms alone, for
// the files it reads (JpegEighth.h): into a bitmap of the size libjpeg's
// would have, or brought down to the fit the same way. False, with nothing
// changed, for libjpeg to decode instead.
bool decodeEighth(jpeg_decompress_struct& cinfo, const Source& source, const JpegFile::Options& options,
    JpegFile::Result& result, Buffers& buffers)
{
    bool grey = cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE;
    bool colour = cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr;
    if (!options.fast || cinfo.scale_num != 1 || cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8
        || !(grey || colour))
        return false;
    jpeg_calc_output_dimensions(&cinfo);
    int width = int(cinfo.output_width), height = int(cinfo.output_height);
    if (width != int((cinfo.image_width + 7) / 8) || height != int((cinfo.image_height + 7) / 8))
        return false;
    std::span<const uint8_t> data = source.fd >= 0 ? readWhole(&cinfo, source.fd, buffers)
                                                   : std::span<const uint8_t>(source.data, source.size);
    if (data.empty())
        return false;
    Bitmap bitmap = decodeTarget(options, width, height);
    if (bitmap.isNull())
        return false;
    auto [storedWidth, storedHeight] = decodedSize(options, width, height);
    UprightRows upright(bitmap, storedWidth, storedHeight, options.orientation);
    std::optional<AreaScaler> scaler;
    if (shrinksToFit(options, width, height))
        scaler.emplace(width, height, storedWidth, storedHeight, upright);
    bool decoded = JpegEighth::decode(data, width, height, [&](int y, const uint32_t* row) {
        if (scaler)
            scaler->addRow(reinterpret_cast<const uint8_t*>(row));
        else
            upright.place(y, row);
    });
    if (!decoded)
        return false;
    if (scaler)
        scaler->finish();
    upright.finish();
    result.bitmap = std::move(bitmap);
    return true;
}

// A picture stored in several scans (progressive, or a scan a component)
// is held whole, every coefficient of every block, until its last scan
// has been read, whatever size it is read at: two bytes a coefficient.
// That memory is taken in turn with every other decode; a picture that
// alone needs more than all of them may hold is refused. A 485-byte file
// declaring 14000 × 14000 pixels asked for 580 MB for its thumbnail.
bool takeTurn(jpeg_decompress_struct& cinfo, Buffers& buffers, Error& error)
{
    if (!jpeg_has_multiple_scans(&cinfo))
        return true;
    int64_t held = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        int64_t across = (int64_t(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
        int64_t down = (int64_t(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
        held += across * down * DCTSIZE2 * int64_t(sizeof(JCOEF));
    }
    if (held > DecodeMemory::kCeilingBytes) {
        char text[JMSG_LENGTH_MAX];
        std::snprintf(text, sizeof text, "The JPEG image is stored in several scans: reading it would hold %lld MB at once, more than the %lld MB allowed.",
            static_cast<long long>(held / 1'000'000), static_cast<long long>(DecodeMemory::kCeilingBytes / 1'000'000));
        error = Error(JpegFile::kErrorDomain, JpegFile::kTooLarge, text);
        return false;
    }
    if (!buffers.memory.emplace(held).granted()) {
        error = Error(JpegFile::kErrorDomain, JpegFile::kStopped, "The JPEG decode was stopped: the application is ending.");
        return false;
    }
    return true;
}

// Reads rows on (below), inside the frame of a caller libjpeg may jump
// back into.
bool readRows(jpeg_decompress_struct& cinfo, ErrorManager& errors, Buffers& buffers, Error& error, int upTo);

// What a decode that libjpeg ended by longjmp reports.
Error jumpedOut(const ErrorManager& errors)
{
    if (errors.stoppedCode)
        return Error(JpegFile::kErrorDomain, errors.stoppedCode, errors.message);
    return Error(JpegFile::kErrorDomain, 1, std::string("The JPEG data is damaged: ") + errors.message);
}

// libjpeg reports fatal errors by longjmp back into this frame. Every local
// here is trivially destructible and every object that outlives a jump
// (result, the buffers) lives in the caller's frame, so the jump skips
// no destructor. With `onDemand`, a picture whose rows land where they are
// read is left started, its bitmap made with no row read
// (Buffers::onDemand): the rows are read by readRows as they are asked for.
bool runDecode(jpeg_decompress_struct& cinfo, ErrorManager& errors, const Source& source, FileSource& fileSource,
    const JpegFile::Options& options, JpegFile::Result& result, Buffers& buffers, Error& error, bool onDemand = false)
{
    if (setjmp(errors.jump)) {
        error = jumpedOut(errors);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    buffers.progress.progress_monitor = watchProgress;
    cinfo.progress = &buffers.progress;
    if (source.fd >= 0) {
        fileSource = FileSource { {}, source.fd, &buffers, kFirstChunk };
        fileSource.pub.init_source = initFileSource;
        fileSource.pub.fill_input_buffer = fillFileSource;
        fileSource.pub.skip_input_data = skipFileSource;
        fileSource.pub.resync_to_restart = jpeg_resync_to_restart;
        fileSource.pub.term_source = termFileSource;
        cinfo.src = &fileSource.pub;
    } else
        jpeg_mem_src(&cinfo, source.data, static_cast<unsigned long>(source.size));
    jpeg_save_markers(&cinfo, kExifMarker, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    result.header.width = int(cinfo.image_width);
    result.header.height = int(cinfo.image_height);
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (isExifSegment(marker)) {
            result.header.exif.assign(marker->data, marker->data + marker->data_length);
            break;
        }
    }
    if (int64_t(cinfo.image_width) * cinfo.image_height > Bitmap::maxPixels()) {
        error = Error(JpegFile::kErrorDomain, JpegFile::kTooLarge,
            "The JPEG image is " + Bitmap::tooManyPixelsText(cinfo.image_width, cinfo.image_height) + ".");
        return false;
    }
    if (options.headerOnly || (options.continueAfterHeader && !options.continueAfterHeader(result.header)))
        return true;
    if (!takeTurn(cinfo, buffers, error))
        return false;

    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else
        // Bitmaps hold 0xAARRGGBB words: B, G, R, A in memory on little-endian machines.
        cinfo.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    cinfo.scale_num = unsigned(JpegFile::scaleEighths(result.header.width, result.header.height,
        options.minWidth, options.minHeight));
    cinfo.scale_denom = 8;
    if (options.fast) {
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
        cinfo.do_block_smoothing = FALSE;
        if (decodeEighth(cinfo, source, options, result, buffers))
            return true;
    }
    jpeg_start_decompress(&cinfo);
    int width = int(cinfo.output_width), height = int(cinfo.output_height);
    bool fits = shrinksToFit(options, width, height);
    // Read on demand only where each row lands where it is read, and the
    // decode holds no more than its rows between them: a picture of
    // several scans holds every coefficient, in a turn other decodes wait
    // for, until its last row is read.
    buffers.onDemand = onDemand && (options.orientation == 1 || options.orientation == 2) && !jpeg_has_multiple_scans(&cinfo);
    auto [storedWidth, storedHeight] = decodedSize(options, width, height);
    // Read whole or not, its rows may be given back as the bands pass them.
    result.bitmap = decodeTarget(options, width, height, onDemand);
    if (result.bitmap.isNull()) {
        error = Error(JpegFile::kErrorDomain, 3, "Not enough memory for the JPEG image.");
        return false;
    }
    UprightRows& upright = buffers.upright.emplace(result.bitmap, storedWidth, storedHeight, options.orientation);
    if (fits)
        buffers.scaler.emplace(width, height, storedWidth, storedHeight, upright);
    buffers.cmyk = cmyk;
    // Rows that are shrunk, converted or placed elsewhere are read apart
    // first; the others straight into the bitmap.
    buffers.placed = !fits && !upright.standsAsStored();
    if (fits || cmyk || buffers.placed)
        buffers.rows.resize(size_t(width) * 4);
    if ((fits || buffers.placed) && cmyk)
        buffers.converted.resize(size_t(width));
    if (buffers.onDemand)
        return true;
    return readRows(cinfo, errors, buffers, error, storedHeight);
}

// Reads rows until the first `upTo` rows of the bitmap are made, or all of
// them; the decode is finished with its last row.
bool readRows(jpeg_decompress_struct& cinfo, ErrorManager& errors, Buffers& buffers, Error& error, int upTo)
{
    std::vector<uint8_t>& rows = buffers.rows;
    std::vector<uint32_t>& converted = buffers.converted;
    UprightRows& upright = *buffers.upright;
    std::optional<AreaScaler>& scaler = buffers.scaler;
    bool cmyk = buffers.cmyk, fits = scaler.has_value(), placed = buffers.placed;
    auto made = [&] { return fits ? scaler->rowsMade() : int(cinfo.output_scanline); };
    while (cinfo.output_scanline < cinfo.output_height && made() < upTo) {
        int y = int(cinfo.output_scanline);
        uint32_t* row = fits || placed ? nullptr : upright.straightRow(y);
        JSAMPROW target = row && !cmyk ? reinterpret_cast<JSAMPROW>(row) : rows.data();
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
            error = Error(JpegFile::kErrorDomain, 4, "The JPEG file ends before its image does.");
            return false;
        }
        const uint32_t* read = reinterpret_cast<const uint32_t*>(rows.data());
        if (cmyk) {
            convertCmykRow(rows.data(), row ? row : converted.data(), cinfo.output_width, cinfo.saw_Adobe_marker);
            read = converted.data();
        }
        if (fits)
            scaler->addRow(reinterpret_cast<const uint8_t*>(read));
        else if (placed)
            upright.place(y, read);
    }
    if (cinfo.output_scanline < cinfo.output_height)
        return true;
    if (scaler)
        scaler->finish();
    upright.finish();
    if (errors.truncated) {
        error = Error(JpegFile::kErrorDomain, 4, "The JPEG file ends before its image does.");
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    buffers.finished = true;
    return true;
}

ErrorOr<JpegFile::Result> decode(const Source& source, const JpegFile::Options& options)
{
    jpeg_decompress_struct cinfo {};
    ErrorManager errors {};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = exitWithError;
    errors.pub.emit_message = noteMessage;
    JpegFile::Result result;
    Buffers buffers;
    FileSource fileSource {};
    Error error;
    bool ok = runDecode(cinfo, errors, source, fileSource, options, result, buffers, error);
    jpeg_destroy_decompress(&cinfo);
    if (!ok)
        return error;
    return result;
}

struct Destination {
    jpeg_destination_mgr pub;
    const std::function<bool(const uint8_t*, size_t)>* write;
    uint8_t buffer[256 * 1024];
};

void initDestination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = sizeof destination->buffer;
}

boolean emptyDestination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    // libjpeg asks for a whole new buffer whatever free_in_buffer says.
    if (!(*destination->write)(destination->buffer, sizeof destination->buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    initDestination(cinfo);
    return TRUE;
}

void finishDestination(j_compress_ptr cinfo)
{
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    size_t used = sizeof destination->buffer - destination->pub.free_in_buffer;
    if (used > 0 && !(*destination->write)(destination->buffer, used))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The rows [first, first + count) of the bitmap as a JPEG of their own,
// with a restart marker after every restartRows rows of MCUs when not 0.
struct Strip {
    int first;
    int count;
    int restartRows;
};

// As runDecode: every local is trivially destructible, so libjpeg's
// longjmp skips no destructor.
bool runEncode(jpeg_compress_struct& cinfo, ErrorManager& errors, Destination& destination, const Bitmap& bitmap,
    const Strip& strip, const JpegFile::EncodeOptions& options, Error& error)
{
    if (setjmp(errors.jump)) {
        error = Error(JpegFile::kErrorDomain, 7, std::string("The JPEG data cannot be written: ") + errors.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    destination.pub.init_destination = initDestination;
    destination.pub.empty_output_buffer = emptyDestination;
    destination.pub.term_destination = finishDestination;
    cinfo.dest = &destination.pub;
    cinfo.image_width = JDIMENSION(bitmap.width());
    cinfo.image_height = JDIMENSION(strip.count);
    // Bitmap words read straight, the fourth byte skipped: no row is
    // converted first.
    cinfo.input_components = 4;
    cinfo.in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(&cinfo);
    cinfo.density_unit = 1;
    cinfo.X_density = UINT16(std::clamp(options.dotsPerInchX, 1, 65535));
    cinfo.Y_density = UINT16(std::clamp(options.dotsPerInchY, 1, 65535));
    cinfo.restart_in_rows = strip.restartRows;
    jpeg_set_quality(&cinfo, std::clamp(options.quality, 0, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    constexpr int kRowsAtOnce = 16;
    JSAMPROW rows[kRowsAtOnce];
    while (cinfo.next_scanline < cinfo.image_height) {
        int first = int(cinfo.next_scanline);
        int count = std::min(kRowsAtOnce, strip.count - first);
        // libjpeg only reads the rows it is handed; finishRow writes them,
        // as its caller asked.
        for (int i = 0; i < count; ++i) {
            auto* row = const_cast<uint32_t*>(bitmap.row(strip.first + first + i));
            if (options.finishRow)
                options.finishRow(row, bitmap.width());
            rows[i] = reinterpret_cast<JSAMPROW>(row);
        }
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

ErrorOr<void> encodeStrip(const Bitmap& bitmap, const Strip& strip, const JpegFile::EncodeOptions& options,
    const std::function<bool(const uint8_t* data, size_t size)>& write)
{
    jpeg_compress_struct cinfo {};
    ErrorManager errors {};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = exitWithError;
    errors.pub.emit_message = noteMessage;
    auto destination = std::make_unique<Destination>();
    destination->write = &write;
    Error error;
    bool ok = runEncode(cinfo, errors, *destination, bitmap, strip, options, error);
    jpeg_destroy_compress(&cinfo);
    if (!ok)
        return error;
    return {};
}

// Below this many pixels a page encodes quickly enough on one thread.
constexpr int64_t kPixelsForStrips = 2'000'000;

// Where the entropy-coded data of a whole JPEG stream starts (after its
// start-of-scan segment), and the position of its start-of-frame segment;
// nothing for a stream that is not as libjpeg writes a baseline file.
struct StreamParts {
    size_t frame = 0;
    size_t scanData = 0;
};

std::optional<StreamParts> findParts(const std::vector<uint8_t>& bytes)
{
    StreamParts parts;
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        int marker = bytes[at + 1];
        size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (marker == 0xC0)
            parts.frame = at;
        at += 2 + length;
        if (marker == 0xDA) {
            parts.scanData = at;
            if (parts.frame == 0 || at + 2 > bytes.size())
                return std::nullopt;
            return parts;
        }
    }
    return std::nullopt;
}

}

// A large page is encoded in horizontal strips at once, one a core, each a
// JPEG of its own whose MCU rows end in restart markers; the strips are
// then joined into one stream. A restart resets only the entropy coder's
// state and the strips start on whole MCU rows, so every block holds the
// coefficients a single pass would give it: the pixels decoded are the
// same. Each strip starts on a multiple of eight MCU rows, so the restart
// markers of every strip already count on from the last strip's, and the
// marker joining two strips is always the eighth, RST7.
JpegFile::StripWriter::StripWriter(int width, int height, const EncodeOptions& options,
    std::function<bool(const uint8_t* data, size_t size)> write)
    : m_width(width)
    , m_height(height)
    , m_options(options)
    , m_write(std::move(write))
{
}

ErrorOr<void> JpegFile::StripWriter::addRows(const Bitmap& rows)
{
    if (rows.isNull() || rows.width() != m_width || m_written + rows.height() > m_height)
        return Error(kErrorDomain, 10, "The rows do not fit the JPEG image.");
    if (m_written + rows.height() < m_height && rows.height() % kRowsPerStrip != 0)
        return Error(kErrorDomain, 10, "The rows do not end on a joint of the JPEG image.");
    int groups = (rows.height() + kRowsPerStrip - 1) / kRowsPerStrip;
    int threads = m_options.threads > 0 ? m_options.threads : int(std::min(8u, Thread::usableCores()));
    int strips = std::clamp(threads, 1, groups);
    // Each strip's bytes in a buffer kept from one band to the next and
    // reserved at a byte a pixel, more than any strip takes: grown as it
    // filled, each was copied over and over into fresh memory.
    std::vector<std::vector<uint8_t>>& encoded = m_encoded;
    if (encoded.size() < size_t(strips))
        encoded.resize(size_t(strips));
    std::vector<ErrorOr<void>> results(static_cast<size_t>(strips), ErrorOr<void> {});
    auto encodeOne = [&](int i) {
        int first = std::min(rows.height(), groups * i / strips * kRowsPerStrip);
        int last = std::min(rows.height(), groups * (i + 1) / strips * kRowsPerStrip);
        auto& out = encoded[size_t(i)];
        out.clear();
        out.reserve(size_t(last - first) * size_t(m_width));
        results[size_t(i)] = encodeStrip(rows, { first, last - first, 1 }, m_options, [&out](const uint8_t* data, size_t size) {
            out.insert(out.end(), data, data + size);
            return true;
        });
    };
    // A strip a thread; one that cannot be started is encoded here.
    Thread::inParts(size_t(strips), size_t(strips), 1, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i)
            encodeOne(int(i));
    });
    for (auto& result : results) {
        if (result.isError())
            return result.error();
    }
    static const uint8_t kJoin[2] = { 0xFF, 0xD7 };
    for (int i = 0; i < strips; ++i) {
        std::vector<uint8_t>& bytes = encoded[size_t(i)];
        auto parts = findParts(bytes);
        // Each strip ends in its end-of-image marker, which only the last
        // of the image keeps.
        if (!parts || bytes.size() < parts->scanData + 2)
            return Error(kErrorDomain, 10, "The JPEG strips cannot be joined.");
        size_t from = parts->scanData;
        if (m_written == 0 && !m_started) {
            // The first strip's headers stand for the image, its frame
            // header given the whole image's height.
            bytes[parts->frame + 5] = uint8_t(m_height >> 8);
            bytes[parts->frame + 6] = uint8_t(m_height & 0xFF);
            from = 0;
            m_started = true;
        } else if (!m_write(kJoin, sizeof kJoin)) {
            return Error(kErrorDomain, 7, "The JPEG data cannot be written.");
        }
        if (!m_write(bytes.data() + from, bytes.size() - 2 - from))
            return Error(kErrorDomain, 7, "The JPEG data cannot be written.");
    }
    m_written += rows.height();
    return {};
}

ErrorOr<void> JpegFile::StripWriter::finish()
{
    if (m_written != m_height)
        return Error(kErrorDomain, 10, "The JPEG image was not given all its rows.");
    static const uint8_t kEnd[2] = { 0xFF, 0xD9 };
    if (!m_write(kEnd, sizeof kEnd))
        return Error(kErrorDomain, 7, "The JPEG data cannot be written.");
    return {};
}

ErrorOr<void> JpegFile::encode(const Bitmap& bitmap, const EncodeOptions& options,
    const std::function<bool(const uint8_t* data, size_t size)>& write)
{
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return Error(kErrorDomain, 8, "There is no image to encode.");
    // libjpeg's sides stop at 65500.
    if (bitmap.width() > JPEG_MAX_DIMENSION || bitmap.height() > JPEG_MAX_DIMENSION)
        return Error(kErrorDomain, 9, "The image is too large for a JPEG file.");
    int threads = options.threads > 0 ? options.threads : int(std::min(8u, Thread::usableCores()));
    if (threads > 1 && int64_t(bitmap.width()) * bitmap.height() >= kPixelsForStrips
        && bitmap.height() > 2 * StripWriter::kRowsPerStrip) {
        StripWriter strips(bitmap.width(), bitmap.height(), options, write);
        MONTRELLE_TRY(strips.addRows(bitmap));
        return strips.finish();
    }
    return encodeStrip(bitmap, { 0, bitmap.height(), 0 }, options, write);
}

bool JpegFile::looksLikeJpeg(const uint8_t* data, size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

int JpegFile::scaleEighths(int width, int height, int minWidth, int minHeight)
{
    if (minWidth <= 0 && minHeight <= 0)
        return 8;
    for (int n = 1; n < 8; ++n) {
        if (scaledSide(width, n) >= minWidth && scaledSide(height, n) >= minHeight)
            return n;
    }
    return 8;
}

// A decode's whole state, in one place that does not move: libjpeg keeps
// pointers to the source and the error manager between the reads.
struct JpegFile::RowDecode::State {
    jpeg_decompress_struct cinfo {};
    ErrorManager errors {};
    FileSource fileSource {};
    Buffers buffers;
    Result result;
    std::optional<FileDescriptor> file;
    // The error that ended the decode; none while it goes on.
    std::optional<Error> failed;
    int rowsGivenBack = 0;

    ~State() { jpeg_destroy_decompress(&cinfo); }
};

namespace {

// As runDecode, for the rows read after the decode started: each call into
// libjpeg needs a frame to jump back to on error. That frame holds nothing
// but what the caller passed; the error is made in readMoreRows, after the
// jump.
[[gnu::noinline]] bool readRowsUnlessJumpedOut(JpegFile::RowDecode::State& s, Error& error, int upTo, bool& jumped)
{
    if (setjmp(s.errors.jump)) {
        jumped = true;
        return false;
    }
    return readRows(s.cinfo, s.errors, s.buffers, error, upTo);
}

bool readMoreRows(JpegFile::RowDecode::State& s, Error& error, int upTo)
{
    bool jumped = false;
    if (readRowsUnlessJumpedOut(s, error, upTo, jumped))
        return true;
    if (jumped)
        error = jumpedOut(s.errors);
    return false;
}

}

JpegFile::RowDecode::RowDecode(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

JpegFile::RowDecode::~RowDecode() = default;

ErrorOr<std::unique_ptr<JpegFile::RowDecode>> JpegFile::RowDecode::open(const std::string& path, const Options& options)
{
    auto opened = FileSystem::openRegularFile(path);
    if (opened.isError())
        return Error(kErrorDomain, 5, "The file " + path + " cannot be opened.", std::make_shared<Error>(opened.error()));
    auto state = std::make_unique<State>();
    state->file.emplace(*opened);
    state->cinfo.err = jpeg_std_error(&state->errors.pub);
    state->errors.pub.error_exit = exitWithError;
    state->errors.pub.emit_message = noteMessage;
    Error error;
    if (!runDecode(state->cinfo, state->errors, Source { state->file->get(), nullptr, 0 }, state->fileSource, options,
            state->result, state->buffers, error, true))
        return error;
    if (!state->buffers.onDemand)
        state->file.reset();
    return std::unique_ptr<RowDecode>(new RowDecode(std::move(state)));
}

std::unique_ptr<JpegFile::RowDecode> JpegFile::RowDecode::whole(Bitmap bitmap)
{
    auto state = std::make_unique<State>();
    state->result.bitmap = std::move(bitmap);
    return std::unique_ptr<RowDecode>(new RowDecode(std::move(state)));
}

const JpegFile::Header& JpegFile::RowDecode::header() const { return m_state->result.header; }

const Bitmap& JpegFile::RowDecode::bitmap() const { return m_state->result.bitmap; }

int JpegFile::RowDecode::rowsRead() const
{
    const State& s = *m_state;
    if (!s.buffers.onDemand || s.buffers.finished)
        return s.result.bitmap.height();
    return s.buffers.scaler ? s.buffers.scaler->rowsMade() : int(s.cinfo.output_scanline);
}

ErrorOr<void> JpegFile::RowDecode::readTo(int rows)
{
    State& s = *m_state;
    if (s.failed)
        return *s.failed;
    if (rowsRead() >= std::min(rows, s.result.bitmap.height()))
        return {};
    Error error;
    if (!readMoreRows(s, error, rows)) {
        s.failed = error;
        return error;
    }
    if (s.buffers.finished) {
        // What libjpeg holds goes with the last row, and the file with it.
        jpeg_destroy_decompress(&s.cinfo);
        s.file.reset();
    }
    return {};
}

void JpegFile::RowDecode::giveBack(int rows)
{
    State& s = *m_state;
    if (rows <= s.rowsGivenBack)
        return;
    s.result.bitmap.giveBackRows(rows);
    s.rowsGivenBack = rows;
}

ErrorOr<JpegFile::Result> JpegFile::decodeFile(const std::string& path, const Options& options)
{
    // Through the same gate as every photo: a named pipe put in the file's
    // place since it was looked at must not hang the decoder.
    auto opened = FileSystem::openRegularFile(path);
    if (opened.isError())
        return Error(kErrorDomain, 5, "The file " + path + " cannot be opened.", std::make_shared<Error>(opened.error()));
    FileDescriptor file(*opened);
    return decode(Source { file.get(), nullptr, 0 }, options);
}

ErrorOr<JpegFile::Result> JpegFile::decodeMemory(const uint8_t* data, size_t size, const Options& options)
{
    if (!looksLikeJpeg(data, size))
        return Error(kErrorDomain, 6, "The data is not a JPEG image.");
    return decode(Source { -1, data, size }, options);
}

}
