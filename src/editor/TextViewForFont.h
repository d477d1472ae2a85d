#pragma once

#include <QTextEdit>

#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

namespace montrelle {

class BrowseViewController;

// The text entry of the text inspector, in which the user types a text
// item's text. Every edit the user makes, and every font chosen in the font
// panel, goes to the editor controller; text set from code goes nowhere. It
// also measures the room its text takes.
class TextViewForFont : public QTextEdit {
public:
    explicit TextViewForFont(QWidget* parent = nullptr);

    void setbvc(BrowseViewController* bvc) { m_bvc = bvc; }

    std::string string() const;
    void setString(const std::string& text);

    // The font the text is shown in.
    const Font& entryFont() const { return m_font; }
    void setEntryFont(const Font& font);

    // The size the text needs at the entry's width, in its own font or in
    // another: the widest line and the lines' height. An empty text has no
    // width; a word longer than the width wraps, so the width is never
    // more than the entry's.
    Size naturalSize() const { return naturalSize(m_font); }
    Size naturalSize(const Font& font) const;
    // The width the text wraps at.
    double textWidth() const;

    // The font panel's selection, the font panel itself, and the font it
    // hands back.
    const Font& selectedFont() const { return m_selectedFont; }
    void setSelectedFont(const Font& font) { m_selectedFont = font; }
    void orderFrontFontPanel();
    void changeFont(const Font& font);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void textDidChange();

    BrowseViewController* m_bvc = nullptr;
    Font m_font { "Helvetica-Bold", 24 };
    Font m_selectedFont { "Helvetica-Bold", 24 };
    bool m_settingText = false;
};

}
