#include "editor/TextViewForFont.h"

#include <algorithm>

#include "editor/BrowseViewController.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/TextLayer.h"
#include "platform/qt/TextLayerPainter.h"

namespace montrelle {

TextViewForFont::TextViewForFont(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    // Tab moves on to the inspector's other controls, as in any form.
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setEntryFont(m_font);
    connect(this, &QTextEdit::textChanged, this, [this] { textDidChange(); });
}

std::string TextViewForFont::string() const
{
    return toPlainText().toStdString();
}

void TextViewForFont::setString(const std::string& text)
{
    // The same text keeps the selection: a new item's placeholder stays
    // selected, so that typing replaces it.
    if (text == string())
        return;
    m_settingText = true;
    setPlainText(QString::fromStdString(text));
    m_settingText = false;
}

void TextViewForFont::setEntryFont(const Font& font)
{
    m_font = font;
    m_settingText = true;
    setFont(TextLayerPainter::qtFont(font, font.pointSize(), logicalDpiY()));
    m_settingText = false;
}

double TextViewForFont::textWidth() const
{
    // The entry's width less its frame and the document's margins: where
    // its own lines break.
    double inset = 2 * (frameWidth() + document()->documentMargin());
    return std::max(1.0, width() - inset);
}

Size TextViewForFont::naturalSize(const Font& font) const
{
    // Measured as a text layer draws, so an item of this size shows the text
    // on the page with the lines broken where the entry breaks them.
    TextLayer measure;
    measure.setString(string());
    measure.setFont(font);
    measure.setFontSize(font.pointSize());
    measure.setWrapped(true);
    return measure.sizeThatFits(textWidth());
}

void TextViewForFont::orderFrontFontPanel()
{
    if (auto chosen = Dialogs::shared().runFontPanel(m_selectedFont))
        changeFont(*chosen);
}

void TextViewForFont::changeFont(const Font& font)
{
    m_selectedFont = font;
    if (m_bvc)
        m_bvc->fontChange(font);
}

void TextViewForFont::textDidChange()
{
    if (m_settingText || !m_bvc)
        return;
    m_bvc->typeText();
}

void TextViewForFont::focusOutEvent(QFocusEvent* event)
{
    // Leaving the entry ends its editing: what was typed becomes one step.
    if (m_bvc)
        m_bvc->endTyping();
    QTextEdit::focusOutEvent(event);
}

}
