#include "platform/graphics/JpegEighth.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace montrelle::JpegEighth {

namespace {

// Codes up to this long are found with one look at the next bits.
constexpr int kLookBits = 11;
// The AC terms skipped are looked up this many bits at a time: every code
// with its magnitude bits that lies whole in them is skipped in one step.
constexpr int kSkipBits = 13;

struct HuffmanTable {
    bool defined = false;
    // By the next kLookBits bits: (code length << 8) | symbol, or 0 where
    // the code is longer.
    std::array<uint16_t, 1 << kLookBits> look {};
    // For an AC table, by the next kSkipBits bits: the AC terms whose codes
    // and magnitude bits lie whole in them, one after the other, up to and
    // including a block's end. The bits they take (low 5 bits), how far
    // they move the coefficient index (next 7), and whether the block ends
    // after them (kEndOfBlock). 0 where not even the first fits.
    std::array<uint16_t, 1 << kSkipBits> skip {};
    // The canonical decode of longer codes: for each length, the largest
    // code (-1: none) and where its symbols start, less its first code.
    std::array<int32_t, 18> maxCode {};
    std::array<int32_t, 17> offset {};
    std::array<uint8_t, 256> symbols {};
};

constexpr uint16_t kEndOfBlock = 0x8000;

bool buildTable(HuffmanTable& table, const uint8_t* counts, const uint8_t* symbols, int total)
{
    table = HuffmanTable();
    std::copy(symbols, symbols + total, table.symbols.begin());
    int code = 0, k = 0;
    for (int length = 1; length <= 16; ++length) {
        int n = counts[length - 1];
        table.offset[length] = k - code;
        for (int i = 0; i < n; ++i, ++code, ++k) {
            // Codes of one length must fit in it, short of all ones:
            // checked before it fills the look-up.
            if (code >= (1 << length) - 1)
                return false;
            if (length <= kLookBits) {
                int shift = kLookBits - length;
                uint8_t symbol = table.symbols[size_t(k)];
                for (int fill = 0; fill < (1 << shift); ++fill)
                    table.look[size_t((code << shift) | fill)] = uint16_t((length << 8) | symbol);
            }
        }
        table.maxCode[length] = n ? code - 1 : -1;
        if (code >= (1 << length))
            return false;
        code <<= 1;
    }
    table.maxCode[17] = 0x7fffffff;
    // The AC skips. Each step of a camera photo's walk was one code and its
    // magnitude, a load depending on the shift before it: most of the
    // walk's time. The terms that follow one another in the bits looked at
    // are taken together, while the coefficient index they move stays
    // short of a block (the walk checks it against the block's end).
    for (size_t bits = 0; bits < table.skip.size(); ++bits) {
        int used = 0, advance = 0;
        bool ended = false;
        while (used < kSkipBits) {
            int left = kSkipBits - used;
            uint32_t rest = uint32_t(bits) & ((1u << left) - 1);
            uint32_t look = left >= kLookBits ? rest >> (left - kLookBits) : rest << (kLookBits - left);
            uint16_t entry = table.look[look];
            int length = entry >> 8;
            if (length == 0 || length > left)
                break;
            int symbol = entry & 0xFF, run = symbol >> 4, size = symbol & 15;
            int moves = size ? run + 1 : run == 15 ? 16 : 0;
            if (length + size > left || advance + moves > 63)
                break;
            used += length + size;
            advance += moves;
            if (size == 0 && run != 15) {
                ended = true;
                break;
            }
        }
        if (used)
            table.skip[bits] = uint16_t(used | (advance << 5) | (ended ? kEndOfBlock : 0));
    }
    table.defined = true;
    return true;
}

// The entropy-coded bits, read most significant first, held in `bits`
// from the top. A stuffed 0xFF 0x00 is one 0xFF; at a marker or the end of
// the data only zeros follow, counted in `padding`, so that reading into
// them shows as damage. Passed by value to what is not inlined, so that
// the decoding loop keeps it in registers.
struct BitState {
    const uint8_t* p;
    uint64_t bits = 0;
    int count = 0;
    int padding = 0;

    uint32_t peek(int n) const { return uint32_t(bits >> (64 - n)); }
    void drop(int n)
    {
        bits <<= n;
        count -= n;
    }
    // Whether every bit read so far was in the data.
    bool withinData() const { return count >= padding; }
};

// Byte by byte, near a 0xFF, a marker or the end.
[[gnu::noinline]] BitState fillSlowly(BitState s, const uint8_t* end)
{
    while (s.count <= 56) {
        uint64_t byte;
        if (s.p < end && *s.p != 0xFF) {
            byte = *s.p++;
        } else if (end - s.p >= 2 && s.p[1] == 0x00) {
            byte = 0xFF;
            s.p += 2;
        } else {
            byte = 0;
            s.padding += 8;
        }
        s.bits |= byte << (56 - s.count);
        s.count += 8;
    }
    return s;
}

// At least 32 bits in hand after it.
inline void fill(BitState& s, const uint8_t* end)
{
    if (s.count >= 32)
        return;
    if (end - s.p >= 8) {
        uint64_t next;
        std::memcpy(&next, s.p, sizeof next);
        if constexpr (std::endian::native == std::endian::little)
            next = __builtin_bswap64(next);
        // No 0xFF among them: whole bytes at once.
        uint64_t inverted = ~next;
        if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
            int bytes = (64 - s.count) >> 3;
            s.bits |= (next & (~0ull << (64 - 8 * bytes))) >> s.count;
            s.count += 8 * bytes;
            s.p += bytes;
            return;
        }
    }
    s = fillSlowly(s, end);
}

// A code longer than the first look, from the top of `bits`: its length
// and symbol ((length << 8) | symbol), or 0 for a code the table lacks.
[[gnu::noinline]] int decodeLong(const HuffmanTable& table, uint64_t bits)
{
    for (int length = kLookBits + 1; length <= 16; ++length) {
        int32_t code = int32_t(bits >> (64 - length));
        if (code <= table.maxCode[size_t(length)])
            return (length << 8) | table.symbols[size_t(table.offset[size_t(length)] + code) & 0xFF];
    }
    return 0;
}

// A symbol of the table, with 16 bits in hand; -1 for a code it lacks.
inline int decodeSymbol(BitState& s, const HuffmanTable& table)
{
    int entry = table.look[s.peek(kLookBits)];
    if (!(entry >> 8)) {
        entry = decodeLong(table, s.bits);
        if (!entry)
            return -1;
    }
    s.drop(entry >> 8);
    return entry & 0xFF;
}

// At a restart: the bits in hand are fill; the marker RSTn must come next
// (fill bytes and stray data before it skipped, as libjpeg does).
bool restart(BitState& s, const uint8_t* end, int n)
{
    const uint8_t* p = s.p;
    while (end - p >= 2 && !(p[0] == 0xFF && p[1] != 0x00 && p[1] != 0xFF))
        ++p;
    if (end - p < 2 || p[1] != 0xD0 + n)
        return false;
    s = BitState { p + 2 };
    return true;
}

// A DC difference of `size` bits, as the standard extends it.
inline int extend(int value, int size) { return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value; }

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int quantTable = 0;
    int dcTable = 0;
    int acTable = 0;
    // The block grid of its DC values.
    int blocksAcross = 0;
    int blocksDown = 0;
    std::vector<uint8_t> samples;
};

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<Component> components;
    std::array<int, 4> dcQuant {};
    std::array<bool, 4> quantDefined {};
    std::array<HuffmanTable, 4> dc;
    std::array<HuffmanTable, 4> ac;
    int restartInterval = 0;
};

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// The tables, the frame and the scan's header, up to the first entropy
// coded byte; nullptr for what is not read here.
const uint8_t* readHeaders(const uint8_t* p, const uint8_t* end, Frame& frame)
{
    if (end - p < 2 || p[0] != 0xFF || p[1] != 0xD8)
        return nullptr;
    p += 2;
    bool sawFrame = false;
    for (;;) {
        while (p < end && *p != 0xFF)
            ++p;
        while (p < end && *p == 0xFF)
            ++p;
        if (p >= end)
            return nullptr;
        int marker = *p++;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || end - p < 2)
            return nullptr;
        size_t length = be16(p);
        if (length < 2 || size_t(end - p) < length)
            return nullptr;
        const uint8_t* segment = p + 2;
        const uint8_t* segmentEnd = p + length;
        p = segmentEnd;
        switch (marker) {
        case 0xC0:
        case 0xC1: {
            if (sawFrame || segmentEnd - segment < 6 || segment[0] != 8)
                return nullptr;
            frame.height = be16(segment + 1);
            frame.width = be16(segment + 3);
            int count = segment[5];
            if (frame.width == 0 || frame.height == 0 || (count != 1 && count != 3) || segmentEnd - segment < 6 + 3 * count)
                return nullptr;
            for (int i = 0; i < count; ++i) {
                const uint8_t* c = segment + 6 + 3 * i;
                Component component;
                component.id = c[0];
                component.h = c[1] >> 4;
                component.v = c[1] & 15;
                component.quantTable = c[2];
                if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 || component.quantTable > 3)
                    return nullptr;
                frame.components.push_back(std::move(component));
            }
            sawFrame = true;
            break;
        }
        case 0xC4:
            while (segment < segmentEnd) {
                if (segmentEnd - segment < 17)
                    return nullptr;
                int tableClass = segment[0] >> 4, id = segment[0] & 15;
                int total = 0;
                for (int i = 1; i <= 16; ++i)
                    total += segment[i];
                if (tableClass > 1 || id > 3 || total > 256 || segmentEnd - segment < 17 + total)
                    return nullptr;
                HuffmanTable& table = tableClass == 0 ? frame.dc[size_t(id)] : frame.ac[size_t(id)];
                if (!buildTable(table, segment + 1, segment + 17, total))
                    return nullptr;
                segment += 17 + total;
            }
            break;
        case 0xDB:
            while (segment < segmentEnd) {
                int precision = segment[0] >> 4, id = segment[0] & 15;
                size_t size = 1 + 64 * (precision ? 2 : 1);
                if (precision > 1 || id > 3 || size_t(segmentEnd - segment) < size)
                    return nullptr;
                // The first value, in zigzag order, is the DC term's.
                frame.dcQuant[size_t(id)] = precision ? be16(segment + 1) : segment[1];
                frame.quantDefined[size_t(id)] = true;
                segment += size;
            }
            break;
        case 0xDD:
            if (segmentEnd - segment < 2)
                return nullptr;
            frame.restartInterval = be16(segment);
            break;
        case 0xDA: {
            if (!sawFrame || segmentEnd - segment < 1)
                return nullptr;
            size_t count = segment[0];
            // One scan with every component: a scan each is left to libjpeg.
            if (count != frame.components.size() || size_t(segmentEnd - segment) < 1 + 2 * count + 3)
                return nullptr;
            std::vector<Component> ordered;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* s = segment + 1 + 2 * i;
                auto found = std::find_if(frame.components.begin(), frame.components.end(),
                    [&](const Component& c) { return c.id == s[0]; });
                if (found == frame.components.end())
                    return nullptr;
                // The frame's order, which the colours follow.
                if (found - frame.components.begin() != std::ptrdiff_t(i))
                    return nullptr;
                Component component = *found;
                component.dcTable = s[1] >> 4;
                component.acTable = s[1] & 15;
                if (component.dcTable > 3 || component.acTable > 3 || !frame.dc[size_t(component.dcTable)].defined
                    || !frame.ac[size_t(component.acTable)].defined || !frame.quantDefined[size_t(component.quantTable)])
                    return nullptr;
                ordered.push_back(std::move(component));
            }
            const uint8_t* spectral = segment + 1 + 2 * count;
            if (spectral[0] != 0 || spectral[1] != 63 || spectral[2] != 0)
                return nullptr;
            frame.components = std::move(ordered);
            return segmentEnd;
        }
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
        case 0xDC:
            return nullptr;
        default:
            break;
        }
    }
}

// Every block's DC term, as a sample, for each component.
bool readScan(const uint8_t* p, const uint8_t* end, Frame& frame)
{
    int hMax = 1, vMax = 1;
    for (const Component& c : frame.components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    bool interleaved = frame.components.size() > 1;
    int mcusAcross, mcusDown;
    if (interleaved) {
        mcusAcross = (frame.width + 8 * hMax - 1) / (8 * hMax);
        mcusDown = (frame.height + 8 * vMax - 1) / (8 * vMax);
    } else {
        // A scan of one component goes block by block over its own size.
        Component& c = frame.components[0];
        mcusAcross = ((frame.width * c.h + hMax - 1) / hMax + 7) / 8;
        mcusDown = ((frame.height * c.v + vMax - 1) / vMax + 7) / 8;
        c.h = c.v = 1;
    }
    for (Component& c : frame.components) {
        c.blocksAcross = mcusAcross * c.h;
        c.blocksDown = mcusDown * c.v;
        c.samples.assign(size_t(c.blocksAcross) * size_t(c.blocksDown), 0);
    }
    // The blocks of one MCU in order, each with its component's tables.
    struct Block {
        const HuffmanTable* dc;
        const HuffmanTable* ac;
        int quant;
        int component;
        // Where its sample goes, from the MCU's first in its component.
        size_t offset;
    };
    std::vector<Block> blocks;
    for (size_t ci = 0; ci < frame.components.size(); ++ci) {
        const Component& c = frame.components[ci];
        for (int by = 0; by < c.v; ++by)
            for (int bx = 0; bx < c.h; ++bx)
                blocks.push_back({ &frame.dc[size_t(c.dcTable)], &frame.ac[size_t(c.acTable)],
                    frame.dcQuant[size_t(c.quantTable)], int(ci), size_t(by) * size_t(c.blocksAcross) + size_t(bx) });
    }
    std::array<int, 3> predictions {};
    std::array<uint8_t*, 3> samples {};
    BitState s { p };
    int sinceRestart = 0, restarts = 0;
    for (int my = 0; my < mcusDown; ++my) {
        // Data cut short ends here, not after the rows of zeros it claims.
        if (!s.withinData())
            return false;
        for (int mx = 0; mx < mcusAcross; ++mx) {
            if (frame.restartInterval > 0 && sinceRestart == frame.restartInterval) {
                if (!s.withinData() || !restart(s, end, restarts & 7))
                    return false;
                ++restarts;
                sinceRestart = 0;
                predictions = {};
            }
            ++sinceRestart;
            for (size_t ci = 0; ci < frame.components.size(); ++ci) {
                Component& c = frame.components[ci];
                samples[ci] = c.samples.data() + size_t(my * c.v) * size_t(c.blocksAcross) + size_t(mx * c.h);
            }
            for (const Block& block : blocks) {
                // Each fill leaves 32 bits in hand: a code and the
                // magnitude after it take at most 27.
                fill(s, end);
                int size = decodeSymbol(s, *block.dc);
                if (size < 0 || size > 11)
                    return false;
                int& prediction = predictions[size_t(block.component)];
                if (size) {
                    int value = int(s.peek(size));
                    s.drop(size);
                    prediction += extend(value, size);
                    // Far past any 8-bit sample: damage.
                    if (prediction < -32768 || prediction > 32767)
                        return false;
                }
                // As an IDCT of one term scales it: a mean, rounded.
                int64_t mean = ((int64_t(prediction) * block.quant + 4) >> 3) + 128;
                samples[size_t(block.component)][block.offset] = uint8_t(std::clamp<int64_t>(mean, 0, 255));
                const HuffmanTable& ac = *block.ac;
                for (int k = 1; k < 64;) {
                    fill(s, end);
                    uint16_t step = ac.skip[s.peek(kSkipBits)];
                    // Terms that would reach the block's end are taken one
                    // at a time below: past it the bits are the next block's.
                    int moved = k + ((step >> 5) & 127);
                    if (step && moved < 64) {
                        s.drop(step & 31);
                        if (step & kEndOfBlock)
                            break;
                        k = moved;
                        continue;
                    }
                    int symbol = decodeSymbol(s, ac);
                    if (symbol < 0)
                        return false;
                    int run = symbol >> 4, magnitude = symbol & 15;
                    if (magnitude) {
                        s.drop(magnitude);
                        k += run + 1;
                    } else if (run == 15) {
                        k += 16;
                    } else {
                        break;
                    }
                }
            }
        }
    }
    return s.withinData();
}

// YCbCr to RGB as JFIF defines it, in the 16-bit fixed point libjpeg
// uses, so that a full-colour block comes out as libjpeg gives it.
struct ColourTables {
    std::array<int, 256> crToR {};
    std::array<int, 256> cbToB {};
    std::array<int32_t, 256> crToG {};
    std::array<int32_t, 256> cbToG {};

    ColourTables()
    {
        constexpr int kBits = 16;
        constexpr int32_t kHalf = 1 << (kBits - 1);
        auto fix = [](double x) { return int32_t(x * (1 << kBits) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            int32_t x = i - 128;
            crToR[size_t(i)] = int((fix(1.40200) * x + kHalf) >> kBits);
            cbToB[size_t(i)] = int((fix(1.77200) * x + kHalf) >> kBits);
            crToG[size_t(i)] = -fix(0.71414) * x;
            cbToG[size_t(i)] = -fix(0.34414) * x + kHalf;
        }
    }
};

inline uint32_t clampByte(int v) { return uint32_t(std::clamp(v, 0, 255)); }

}

bool decode(std::span<const uint8_t> data, int width, int height, const std::function<void(int y, const uint32_t* row)>& row)
{
    Frame frame;
    const uint8_t* end = data.data() + data.size();
    const uint8_t* scan = readHeaders(data.data(), end, frame);
    // Rows of another width would overrun the caller's; another reader of
    // the same bytes can find another frame than this one.
    if (!scan || (frame.width + 7) / 8 != width || (frame.height + 7) / 8 != height || !readScan(scan, end, frame))
        return false;

    static const ColourTables colours;
    int hMax = 1, vMax = 1;
    for (const Component& c : frame.components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(width));
    // Where each output column falls in each component's grid.
    std::vector<std::vector<int>> columns(frame.components.size());
    for (size_t ci = 0; ci < frame.components.size(); ++ci) {
        columns[ci].resize(size_t(width));
        for (int x = 0; x < width; ++x)
            columns[ci][size_t(x)] = std::min(x * frame.components[ci].h / hMax, frame.components[ci].blocksAcross - 1);
    }
    auto line = [&](size_t ci, int y) {
        const Component& c = frame.components[ci];
        int by = std::min(y * c.v / vMax, c.blocksDown - 1);
        return c.samples.data() + size_t(by) * size_t(c.blocksAcross);
    };
    for (int y = 0; y < height; ++y) {
        if (frame.components.size() == 1) {
            const uint8_t* grey = line(0, y);
            for (int x = 0; x < width; ++x) {
                uint32_t g = grey[columns[0][size_t(x)]];
                pixels[size_t(x)] = 0xFF000000u | (g << 16) | (g << 8) | g;
            }
        } else {
            const uint8_t* ys = line(0, y);
            const uint8_t* cbs = line(1, y);
            const uint8_t* crs = line(2, y);
            for (int x = 0; x < width; ++x) {
                int luma = ys[columns[0][size_t(x)]];
                size_t cb = cbs[columns[1][size_t(x)]], cr = crs[columns[2][size_t(x)]];
                uint32_t r = clampByte(luma + colours.crToR[cr]);
                uint32_t g = clampByte(luma + int((colours.cbToG[cb] + colours.crToG[cr]) >> 16));
                uint32_t b = clampByte(luma + colours.cbToB[cb]);
                pixels[size_t(x)] = 0xFF000000u | (r << 16) | (g << 8) | b;
            }
        }
        row(y, pixels.data());
    }
    return true;
}

}
