#include "platform/qt/TextLayerPainter.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/gui/TextLayer.h"
#include "platform/qt/GraphicsContextImpl.h"
#include "platform/qt/QtConversions.h"

namespace montrelle {

QFont TextLayerPainter::qtFont(const Font& font, double pointSize, double deviceDpi)
{
    QFont f(QString::fromStdString(font.resolvedFamilyName()));
    f.setBold(font.isBold());
    f.setItalic(font.isItalic());
    // Our points are drawing units; Qt's depend on the device's resolution.
    f.setPointSizeF(std::max(pointSize, 0.01) * 72.0 / (deviceDpi > 0 ? deviceDpi : 72.0));
    // Unhinted, so screen and export place glyphs alike.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

namespace {

Qt::Alignment alignmentOf(TextLayer::Alignment a)
{
    switch (a) {
    case TextLayer::Alignment::Right:
        return Qt::AlignRight;
    case TextLayer::Alignment::Center:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

Qt::TextElideMode elideOf(TextLayer::Truncation t)
{
    switch (t) {
    case TextLayer::Truncation::Start:
        return Qt::ElideLeft;
    case TextLayer::Truncation::Middle:
        return Qt::ElideMiddle;
    default:
        return Qt::ElideRight;
    }
}

struct BrokenLine {
    QString text;
    // Its natural width, as laid out.
    double width = 0;
};

// Where a paragraph wraps at the width: each line's start, length and
// natural width.
struct WrappedLine {
    qsizetype start;
    qsizetype length;
    double width;
};

std::vector<WrappedLine> wrapLines(const QString& paragraph, const QFont& font, double width)
{
    std::vector<WrappedLine> lines;
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1.0));
        lines.push_back({ line.textStart(), line.textLength(), line.naturalTextWidth() });
    }
    layout.endLayout();
    return lines;
}

// The string's lines: its own line breaks, and the bounds' width when
// wrapping, from the first on until `enough` says the lines so far are all
// that is drawn. A text item clipped to its box shows a few lines of what
// can be a pasted book: laying out the rest, at every paint, held the
// window for a second. A long paragraph is then laid out a piece at a
// time, each piece from a line's start: a line is drawn as a string of its
// own, so only the last line of a piece, cut short, differs from the
// paragraph's, and the next piece starts there again.
std::vector<BrokenLine> breakLines(const QString& text, const QFont& font, const QFontMetricsF& metrics, double width,
    bool wrapped, const std::function<bool(const std::vector<BrokenLine>&)>& enough = {})
{
    constexpr qsizetype kPiece = 2048;
    std::vector<BrokenLine> lines;
    for (qsizetype start = 0; start <= text.size() && !(enough && enough(lines));) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        QString paragraph = text.mid(start, end - start);
        start = end + 1;
        if (!wrapped || paragraph.isEmpty()) {
            lines.push_back({ paragraph, enough && !paragraph.isEmpty() ? metrics.horizontalAdvance(paragraph) : 0 });
            continue;
        }
        qsizetype piece = enough ? kPiece : paragraph.size();
        for (qsizetype from = 0; from < paragraph.size() && !(enough && enough(lines));) {
            qsizetype length = std::min(piece, paragraph.size() - from);
            // Never between the halves of a surrogate pair.
            if (from + length < paragraph.size() && paragraph.at(from + length - 1).isHighSurrogate())
                ++length;
            bool last = from + length >= paragraph.size();
            std::vector<WrappedLine> wrappedLines = wrapLines(paragraph.mid(from, length), font, width);
            if (!last && wrappedLines.size() < 2) {
                // One line longer than the piece: a larger piece.
                piece *= 2;
                continue;
            }
            size_t taken = last ? wrappedLines.size() : wrappedLines.size() - 1;
            for (size_t i = 0; i < taken && !(enough && enough(lines)); ++i)
                lines.push_back({ paragraph.mid(from + wrappedLines[i].start, wrappedLines[i].length), wrappedLines[i].width });
            if (last)
                break;
            from += wrappedLines[taken].start;
        }
    }
    return lines;
}

}

Size TextLayerPainter::measure(const TextLayer& layer, double width)
{
    // An image stands for the device, so the font has the pixel size it is
    // drawn at whatever the screen's resolution.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    QFont font = qtFont(layer.font(), layer.fontSize(), device.logicalDpiY());
    QFontMetricsF metrics(font, &device);
    std::vector<BrokenLine> lines = breakLines(QString::fromStdString(layer.string()), font, metrics, width, layer.isWrapped());
    double widest = 0;
    // A wrapped line's width as laid out holds what its last letter
    // reaches past its advance ("k", "4"): a line given only its advance
    // wraps that letter onto a line of its own.
    for (const BrokenLine& line : lines)
        widest = std::max({ widest, metrics.horizontalAdvance(line.text), line.width });
    double height = metrics.lineSpacing() * static_cast<double>(lines.size());
    return { std::ceil(widest), std::ceil(height) };
}

namespace {

// The lines a layer shows in its bounds, wrapped and cut short as draw()
// draws them.
std::vector<QString> shownLines(const TextLayer& layer, const QFont& font, const QFontMetricsF& metrics, double lineHeight)
{
    const Rect bounds = layer.bounds();
    bool truncating = layer.truncationMode() != TextLayer::Truncation::None && lineHeight > 0;
    // The lines that fit whole, counted in doubles: a layer of no height (or
    // a negative one) fits one line.
    double whole = truncating ? std::floor(bounds.height() / lineHeight) : 0;
    size_t fit = !(whole >= 1) ? 1 : whole >= double(std::numeric_limits<int>::max()) ? size_t(std::numeric_limits<int>::max())
                                                                                      : size_t(whole);
    // Cut at the end, the last line shows as much of the rest as its
    // width holds: the lines past it are laid out only until they are
    // wider than that. Cut at the start or in the middle, it shows the
    // text's end, so all of it is laid out.
    std::function<bool(const std::vector<BrokenLine>&)> enough;
    if (truncating && layer.truncationMode() == TextLayer::Truncation::End) {
        double space = metrics.horizontalAdvance(QLatin1Char(' '));
        enough = [fit, space, width = bounds.width(), rest = 0.0, counted = fit - 1](const std::vector<BrokenLine>& lines) mutable {
            for (; counted < lines.size(); ++counted)
                rest += lines[counted].width + space;
            return lines.size() > fit && rest > width;
        };
    }
    std::vector<BrokenLine> broken = breakLines(QString::fromStdString(layer.string()), font, metrics, bounds.width(),
        layer.isWrapped(), enough);
    std::vector<QString> lines;
    lines.reserve(broken.size());
    for (BrokenLine& line : broken)
        lines.push_back(std::move(line.text));
    if (truncating) {
        // The last line that fits whole carries the ellipsis for the rest.
        if (lines.size() > fit) {
            QString rest;
            for (size_t i = fit - 1; i < lines.size(); ++i)
                rest += (i == fit - 1 ? QString() : QStringLiteral(" ")) + lines[i];
            lines.resize(fit);
            lines.back() = rest + QChar(0x2026);
        }
        for (QString& line : lines) {
            // A wrapped line keeps the space it broke at, which shows
            // nothing: measured with it, a line a hair narrower than the
            // bounds lost the end of its last word to an ellipsis.
            qsizetype shown = line.size();
            while (shown > 0 && line.at(shown - 1).isSpace())
                --shown;
            QString visible = line.left(shown);
            QString elided = metrics.elidedText(visible, elideOf(layer.truncationMode()), bounds.width());
            if (elided != visible)
                line = elided;
        }
    }

    return lines;
}

struct ShownLine {
    QString text;
    // Where its strokes reach, from the line's top down.
    double inkTop = 0;
    double inkBottom = 0;
};

// The lines of the last layers drawn on this thread, by what they are made
// from: a page of text items laid out the same (or one item painted in
// bands) breaks its string once rather than at every paint of each.
class LineCache {
public:
    const std::vector<ShownLine>& linesFor(const TextLayer& layer, const QFont& font, const QFontMetricsF& metrics, double lineHeight,
        double dpi)
    {
        Key key { layer.string(), layer.font().name(), layer.fontSize(), dpi, layer.bounds().size,
            int(layer.truncationMode()), layer.isWrapped() };
        auto found = m_lines.find(key);
        if (found != m_lines.end())
            return found->second;
        // A handful of distinct texts at a time is the common page; past a
        // ceiling the cache starts over rather than grow with every string.
        if (m_lines.size() >= kMostEntries)
            m_lines.clear();
        std::vector<ShownLine> shown;
        for (QString& text : shownLines(layer, font, metrics, lineHeight)) {
            // Where its strokes reach, below the line's top: drawn from the
            // top, its baseline lies an ascent down.
            QRectF ink = metrics.boundingRect(text);
            shown.push_back({ std::move(text), metrics.ascent() + ink.top(), metrics.ascent() + ink.bottom() });
        }
        return m_lines.emplace(std::move(key), std::move(shown)).first->second;
    }

private:
    // What the lines follow from; the font is made from its name, its size
    // and the device's resolution.
    struct Key {
        std::string text;
        std::string fontName;
        double fontSize;
        double dpi;
        Size size;
        int truncation;
        bool wrapped;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            size_t h = std::hash<std::string>()(key.text);
            for (size_t part : { std::hash<std::string>()(key.fontName), std::hash<double>()(key.fontSize), std::hash<double>()(key.size.width),
                     std::hash<double>()(key.size.height) })
                h = h * 31 + part;
            return h;
        }
    };
    static constexpr size_t kMostEntries = 64;
    std::unordered_map<Key, std::vector<ShownLine>, KeyHash> m_lines;
};

}

void TextLayerPainter::draw(const TextLayer& layer, GraphicsContext& context)
{
    if (layer.string().empty() || layer.foregroundColor().alpha() <= 0)
        return;
    GraphicsContextImpl& impl = context.impl();
    if (!impl.basePainter)
        return;
    QPainter& painter = impl.painter();
    const Rect bounds = layer.bounds();
    double dpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    QFont font = qtFont(layer.font(), layer.fontSize(), dpi);
    QFontMetricsF metrics(font, painter.device());

    double lineHeight = metrics.lineSpacing();
    thread_local LineCache cache;
    const std::vector<ShownLine>& lines = cache.linesFor(layer, font, metrics, lineHeight, dpi);
    painter.save();
    painter.setOpacity(impl.state.alpha);
    // Text runs downward from the top edge: flip back to y-down about it.
    painter.setTransform(QTransform(1, 0, 0, -1, bounds.x(), bounds.y() + bounds.height()) * painter.worldTransform());
    painter.setFont(font);
    painter.setPen(toQt(layer.foregroundColor()));
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    Qt::Alignment alignment = alignmentOf(layer.alignmentMode());
    // Only the lines whose strokes reach what the painter lets through (a
    // device pixel more for their smoothed edges): a band of a page painted
    // at a time draws the few lines it crosses.
    double top = -std::numeric_limits<double>::infinity(), bottom = std::numeric_limits<double>::infinity();
    if (painter.hasClipping()) {
        QRectF shown = painter.clipBoundingRect();
        const QTransform& t = painter.worldTransform();
        double pixel = 1 / std::max(std::sqrt(std::fabs(t.determinant())), 1e-9);
        top = shown.top() - 2 * pixel;
        bottom = shown.bottom() + 2 * pixel;
    }
    double y = 0;
    for (const ShownLine& line : lines) {
        if (y + line.inkBottom >= top && y + line.inkTop <= bottom) {
            QRectF box(0, y, bounds.width(), lineHeight);
            painter.drawText(box, static_cast<int>(alignment | Qt::AlignTop | Qt::TextDontClip), line.text);
        }
        y += lineHeight;
    }
    painter.restore();
}

}
