#pragma once

#include <functional>

#include <QWidget>

#include "editor/TextPanelControls.h"

class QCheckBox;
class QSlider;

namespace montrelle {

class BrowseViewController;
class ColorWell;
class TextFieldView;
class TextViewForFont;

// The text inspector: the text entry, the font button, the alignment field
// and buttons, the text colour, and the shadow with its colour, opacity,
// offsets and the shadow and glow strengths. Its controls send their
// actions to the editor controller, which loads them through TextPanelControls.
class TextSettingView : public QWidget, public TextPanelControls {
public:
    // The narrowest the inspector lays itself out in; it takes the width of
    // the window's left pane.
    static constexpr int kMinimumWidth = 120;
    static constexpr int kEntryHeight = 120;
    // Slider steps: opacities and strengths in hundredths, offsets in points.
    static constexpr int kOpacitySteps = 100;
    static constexpr int kMaxOffset = 20;
    // The text entry's font before any item gives it one.
    static constexpr const char* kEntryFontName = "Helvetica-Bold";
    static constexpr double kEntryFontSize = 18;

    explicit TextSettingView(BrowseViewController& bvc, QWidget* parent = nullptr);

    TextViewForFont& tvfont() { return *m_tvfont; }
    TextFieldView& ibinputtext() { return *m_ibinputtext; }
    ColorWell& ibtextcolor() { return *m_ibtextcolor; }
    ColorWell& ibshadowcolor() { return *m_ibshadowcolor; }
    QCheckBox& btnTextShadow() { return *m_btnTextShadow; }
    QSlider& ibtoSlider() { return *m_ibtoSlider; }
    QSlider& ibtxSlider() { return *m_ibtxSlider; }
    QSlider& ibtySlider() { return *m_ibtySlider; }
    QSlider& shadowSlider() { return *m_shadowSlider; }
    QSlider& glowSlider() { return *m_glowSlider; }

    // TextPanelControls
    std::string string() const override;
    void setString(const std::string& text) override;
    void selectAll() override;
    void makeFirstResponder() override;
    void setEntryFont(const Font& font) override;
    Size naturalSize(const Font& font) const override;
    Font selectedFont() const override;
    void setSelectedFont(const Font& font) override;
    void orderFrontFontPanel() override;
    void setTextColor(const Color& color) override;
    void setShadowColor(const Color& color) override;
    void setShadowState(bool on) override;
    void setShadowValues(float opacity, float offsetX, float offsetY) override;
    void setShadowControlsEnabled(bool enabled) override;
    void setInputAlignment(int alignment) override;

private:
    QSlider* makeSlider(int minimum, int maximum, double scale, std::function<void(float)> action);

    BrowseViewController& m_bvc;
    TextViewForFont* m_tvfont = nullptr;
    TextFieldView* m_ibinputtext = nullptr;
    ColorWell* m_ibtextcolor = nullptr;
    ColorWell* m_ibshadowcolor = nullptr;
    QCheckBox* m_btnTextShadow = nullptr;
    QSlider* m_ibtoSlider = nullptr;
    QSlider* m_ibtxSlider = nullptr;
    QSlider* m_ibtySlider = nullptr;
    QSlider* m_shadowSlider = nullptr;
    QSlider* m_glowSlider = nullptr;
};

}
