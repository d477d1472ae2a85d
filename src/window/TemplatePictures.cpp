#include "window/TemplatePictures.h"

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include "platform/core/Log.h"
#include "platform/core/Thread.h"

namespace montrelle::TemplatePictures {

namespace {

const QColor kPage(236, 236, 240);
const QColor kCell(255, 255, 255);
const QColor kEdge(120, 120, 132);
// A few photo-like tints, so the cells read as pictures and not as holes.
const QColor kTints[] = { { 250, 214, 165 }, { 178, 216, 236 }, { 196, 230, 186 }, { 240, 190, 205 }, { 222, 210, 244 } };

void cell(QPainter& p, const QRectF& r, int index, double degrees = 0)
{
    p.save();
    p.translate(r.center());
    p.rotate(degrees);
    QRectF local(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    p.setPen(QPen(kEdge, 1));
    p.setBrush(kCell);
    p.drawRect(local);
    p.setPen(Qt::NoPen);
    p.setBrush(kTints[index % 5]);
    p.drawRect(local.adjusted(2, 2, -2, -2));
    p.restore();
}

// Rectangles cut from the page as "Classic" cuts them: a fixed set of
// straight cuts.
void classic(QPainter& p, const QRectF& page)
{
    const double g = 3;
    double x = page.left() + g, y = page.top() + g, w = page.width() - 2 * g, h = page.height() - 2 * g;
    double w1 = w * 0.42, h1 = h * 0.58;
    cell(p, { x, y, w1 - g, h1 - g }, 0);
    cell(p, { x, y + h1, w1 - g, h - h1 }, 1);
    double x2 = x + w1, w2 = w - w1;
    cell(p, { x2, y, w2 * 0.55 - g, h * 0.4 - g }, 2);
    cell(p, { x2 + w2 * 0.55, y, w2 * 0.45, h * 0.4 - g }, 3);
    cell(p, { x2, y + h * 0.4, w2, h * 0.6 }, 4);
}

void grid(QPainter& p, const QRectF& page)
{
    const int rows = 3, cols = 4;
    const double g = 3;
    double cw = (page.width() - g) / cols, ch = (page.height() - g) / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            cell(p, { page.left() + g + c * cw, page.top() + g + r * ch, cw - g, ch - g }, r * cols + c);
}

// One large cell with smaller ones down both sides.
void focus(QPainter& p, const QRectF& page)
{
    const double g = 3;
    double side = page.width() * 0.22;
    double y = page.top() + g, h = page.height() - 2 * g;
    cell(p, { page.left() + side + g, y, page.width() - 2 * side - 2 * g, h }, 0);
    for (int k = 0; k < 3; ++k) {
        double ch = (h + g) / 3;
        cell(p, { page.left() + g, y + k * ch, side - g, ch - g }, k + 1);
        cell(p, { page.right() - side, y + k * ch, side - g, ch - g }, k + 2);
    }
}

void freeStyle(QPainter& p, const QRectF& page)
{
    struct Item {
        double x, y, w, h, turn;
    };
    const Item items[] = { { 0.08, 0.10, 0.34, 0.36, -8 }, { 0.52, 0.06, 0.36, 0.32, 6 }, { 0.30, 0.40, 0.38, 0.36, -3 },
        { 0.06, 0.58, 0.30, 0.32, 10 }, { 0.62, 0.52, 0.32, 0.36, -12 } };
    int index = 0;
    for (const Item& i : items)
        cell(p, { page.left() + i.x * page.width(), page.top() + i.y * page.height(), i.w * page.width(), i.h * page.height() }, index++, i.turn);
}

void circular(QPainter& p, const QRectF& page)
{
    QPointF centre = page.center();
    double rx = page.width() * 0.34, ry = page.height() * 0.32;
    const int count = 8;
    for (int k = 0; k < count; ++k) {
        double a = 2 * std::numbers::pi * k / count;
        QPointF at(centre.x() + rx * std::cos(a), centre.y() + ry * std::sin(a));
        cell(p, { at.x() - 14, at.y() - 11, 28, 22 }, k, a * 180 / std::numbers::pi + 90);
    }
    cell(p, { centre.x() - 20, centre.y() - 15, 40, 30 }, 3);
}

void heart(QPainter& p, const QRectF& page)
{
    // The classic heart curve, scaled into the page: its outline lightly
    // filled, and the photos set along it at equal distances, so that the
    // lobes and the point read at a glance, even as a small picture.
    QPointF centre(page.center().x(), page.center().y() - page.height() * 0.05);
    double s = page.height() / 38;
    auto onCurve = [&](double t) {
        double hx = 16 * std::pow(std::sin(t), 3);
        double hy = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
        return QPointF(centre.x() + hx * s * 1.15, centre.y() - hy * s);
    };
    const int samples = 360;
    QPainterPath outline(onCurve(0));
    std::vector<QPointF> points { onCurve(0) };
    std::vector<double> along { 0 };
    for (int k = 1; k <= samples; ++k) {
        QPointF at = onCurve(2 * std::numbers::pi * k / samples);
        outline.lineTo(at);
        along.push_back(along.back() + std::hypot(at.x() - points.back().x(), at.y() - points.back().y()));
        points.push_back(at);
    }
    p.setPen(QPen(kTints[3].darker(115), 1));
    p.setBrush(kTints[3].lighter(112));
    p.drawPath(outline);

    // From the notch between the lobes round to the point and back.
    const int count = 16;
    size_t next = 0;
    for (int k = 0; k < count; ++k) {
        double wanted = along.back() * k / count;
        while (next + 1 < along.size() && along[next] < wanted)
            ++next;
        cell(p, { points[next].x() - 10, points[next].y() - 7.5, 20, 15 }, k);
    }
}

struct Layout {
    const char* name;
    void (*draw)(QPainter&, const QRectF&);
};

constexpr Layout kLayouts[] = { { "Classic", classic }, { "Grid", grid }, { "Focus", focus }, { "Free Style", freeStyle },
    { "Circular", circular }, { "Heart", heart } };

using Pictures = std::array<QImage, std::size(kLayouts)>;

Pictures drawAll()
{
    Pictures pictures;
    for (size_t i = 0; i < std::size(kLayouts); ++i) {
        QImage& image = pictures[i];
        image = QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF page(4, 4, kWidth - 8, kHeight - 8);
        p.setPen(QPen(kEdge, 1));
        p.setBrush(kPage);
        p.drawRect(page);
        kLayouts[i].draw(p, page);
    }
    return pictures;
}

// The pictures are drawn once, on a thread of their own: a start draws
// them beside its first window, which shows them. Each caller waits on a
// copy of its own, as waiting on one shared_future from several threads
// at once is not safe.
std::atomic<bool> g_begun { false };
JoinedThread g_drawing;

std::shared_future<Pictures> started()
{
    static const std::shared_future<Pictures> pictures = [] {
        g_begun = true;
        auto promise = std::make_shared<std::promise<Pictures>>();
        std::shared_future<Pictures> drawn = promise->get_future().share();
        auto draw = [promise] {
            try {
                promise->set_value(drawAll());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        };
        // Without a thread to give, the first caller draws them.
        auto thread = JoinedThread::start("layout pictures", draw);
        if (thread) {
            g_drawing = std::move(thread.value());
        } else {
            logWarning(thread.error().message);
            draw();
        }
        return drawn;
    }();
    return pictures;
}

}

QImage picture(const std::string& name)
{
    for (size_t i = 0; i < std::size(kLayouts); ++i) {
        if (name == kLayouts[i].name)
            return started().get()[i];
    }
    return {};
}

namespace {

// A picture drawn once on a ground of one colour.
QImage drawn(QSize size, const QColor& ground, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter p(&image);
    draw(p);
    return image;
}

}

QImage backgroundImage()
{
    // A quiet woven grey, so that a scroll shows the tiles moving.
    static const QImage tile = drawn({ 64, 64 }, QColor(214, 214, 218), [](QPainter& p) {
        p.setPen(QPen(QColor(200, 200, 205), 1));
        for (int i = 0; i < 64; i += 4) {
            p.drawLine(i, 0, i, 63);
            p.drawLine(0, i + 2, 63, i + 2);
        }
    });
    return tile;
}

QImage glossyImage()
{
    static const QImage gloss = drawn({ 176, 136 }, Qt::transparent, [](QPainter& p) {
        QLinearGradient shine(0, 0, 0, 68);
        shine.setColorAt(0, QColor(255, 255, 255, 110));
        shine.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRect(0, 0, 176, 68), shine);
    });
    return gloss;
}

QImage pinImage()
{
    static const QImage pin = drawn({ 24, 30 }, Qt::transparent, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 90, 96), 2));
        p.drawLine(QPointF(12, 12), QPointF(12, 28));
        QRadialGradient head(QPointF(9, 6), 10);
        head.setColorAt(0, QColor(255, 120, 120));
        head.setColorAt(1, QColor(190, 20, 30));
        p.setPen(Qt::NoPen);
        p.setBrush(head);
        p.drawEllipse(QRectF(4, 1, 16, 14));
    });
    return pin;
}

void prepare()
{
    (void)started();
}

void finish()
{
    if (!g_begun)
        return;
    started().wait();
    g_drawing.join();
}

}
