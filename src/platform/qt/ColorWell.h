#pragma once

#include <functional>
#include <string>

#include <QPushButton>

#include "platform/graphics/Color.h"

namespace montrelle {

// A colour well: a button that shows its colour and, when pressed, opens
// the colour panel of the process's dialogs on it. A colour chosen there
// becomes the well's and is handed to onChange; setting the colour from
// code hands nothing on.
class ColorWell : public QPushButton {
public:
    explicit ColorWell(std::string panelTitle, QWidget* parent = nullptr);

    const Color& color() const { return m_color; }
    void setColor(const Color& color);

    std::function<void(const Color&)> onChange;

private:
    void choose();
    void showColor();

    std::string m_panelTitle;
    Color m_color = Color::black();
};

}
