#include "app/FirstPaint.h"

#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

namespace montrelle::FirstPaint {

namespace {

bool holding = false;
std::vector<std::function<void()>> kept;

// Sees the first paint of any widget; the tasks run from a timer, once the
// paint in progress has reached the screen.
class PaintWatcher : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, QCoreApplication::instance(), [] { release(); });
            deleteLater();
        }
        return false;
    }
};

}

void hold()
{
    if (holding || !QCoreApplication::instance())
        return;
    holding = true;
    QCoreApplication::instance()->installEventFilter(new PaintWatcher);
}

void later(std::function<void()> task)
{
    if (holding)
        kept.push_back(std::move(task));
    else
        task();
}

void release()
{
    holding = false;
    // A task may keep another: it runs at once now.
    auto tasks = std::move(kept);
    kept.clear();
    for (auto& task : tasks)
        task();
}

}
