// e2e_drag_source X Y FILE...: a 160 × 160 window at X, Y (screen pixels)
// titled "Drag source". A left button pressed in it starts a drag of the
// files as file URLs (text/uri-list), the way a file manager offers them;
// the drag is then the X server's and the drop target's business, moved by
// the pointer alone. When the drag ends the program prints "dropped" or
// "refused", and stays a while: the target reads the files from it after
// the drop, as from a file manager, which does not go away either.

#include <cstdio>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("Drag source"));
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::darkYellow);
        setPalette(colours);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // No threshold to cross: the test moves the pointer itself.
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(m_urls);
        drag->setMimeData(mime);
        Qt::DropAction done = drag->exec(Qt::CopyAction, Qt::CopyAction);
        std::puts(done == Qt::IgnoreAction ? "refused" : "dropped");
        std::fflush(stdout);
        QTimer::singleShot(20000, qApp, &QApplication::quit);
    }

private:
    QList<QUrl> m_urls;
};

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fputs("usage: e2e_drag_source X Y FILE...\n", stderr);
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 3; i < argc; ++i)
        urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    DragSource window(urls);
    window.setGeometry(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt(), 160, 160);
    window.show();
    return QApplication::exec();
}
