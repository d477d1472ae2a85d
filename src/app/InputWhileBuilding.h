#pragma once

#include <functional>

#include <QObject>

class QEvent;
class QWidget;

namespace montrelle {

// While a saved page is built a slice at a time, the first thing the user
// does to its window (a click, a key, a wheel turn, a drop) finds the page
// whole: `finish` builds the rest at once, then the event goes on. Nothing
// done lands on a page half built, and nothing done is lost.
class InputWhileBuilding : public QObject {
public:
    InputWhileBuilding(QWidget* window, std::function<void()> finish);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    std::function<void()> m_finish;
};

}
