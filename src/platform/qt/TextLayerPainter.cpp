#include "platform/qt/TextLayerPainter.h"

#include <cmath>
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

// The string's lines: its own line breaks, and the bounds' width when wrapping.
std::vector<QString> breakLines(const QString& text, const QFont& font, double width, bool wrapped)
{
    std::vector<QString> lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        if (!wrapped || paragraph.isEmpty()) {
            lines.push_back(paragraph);
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 1.0));
            lines.push_back(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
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
    std::vector<QString> lines = breakLines(QString::fromStdString(layer.string()), font, width, layer.isWrapped());
    double widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    double height = metrics.lineSpacing() * static_cast<double>(lines.size());
    return { std::ceil(widest), std::ceil(height) };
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

    std::vector<QString> lines = breakLines(QString::fromStdString(layer.string()), font, bounds.width(), layer.isWrapped());
    double lineHeight = metrics.lineSpacing();
    bool truncating = layer.truncationMode() != TextLayer::Truncation::None;
    if (truncating && lineHeight > 0) {
        // The last line that fits whole carries the ellipsis for the rest.
        // Counted in doubles: a layer of no height (or a negative one) fits
        // one line, and one taller than its lines fits them all.
        double whole = std::floor(bounds.height() / lineHeight);
        size_t fit = !(whole >= 1) ? 1 : whole >= double(lines.size()) ? std::max<size_t>(1, lines.size()) : static_cast<size_t>(whole);
        if (lines.size() > fit) {
            QString rest;
            for (size_t i = fit - 1; i < lines.size(); ++i)
                rest += (i == fit - 1 ? QString() : QStringLiteral(" ")) + lines[i];
            lines.resize(fit);
            lines.back() = rest + QChar(0x2026);
        }
        for (QString& line : lines)
            line = metrics.elidedText(line, elideOf(layer.truncationMode()), bounds.width());
    }

    painter.save();
    painter.setOpacity(impl.state.alpha);
    // Text runs downward from the top edge: flip back to y-down about it.
    painter.setTransform(QTransform(1, 0, 0, -1, bounds.x(), bounds.y() + bounds.height()) * painter.worldTransform());
    painter.setFont(font);
    painter.setPen(toQt(layer.foregroundColor()));
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    Qt::Alignment alignment = alignmentOf(layer.alignmentMode());
    double y = 0;
    for (const QString& line : lines) {
        QRectF box(0, y, bounds.width(), lineHeight);
        painter.drawText(box, static_cast<int>(alignment | Qt::AlignTop | Qt::TextDontClip), line);
        y += lineHeight;
    }
    painter.restore();
}

}
