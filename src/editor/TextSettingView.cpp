/*
 * Builds the text inspector as one column: the text entry, then a form of colour, font, alignment
 * and shadow controls, then a Photos button. Each control sends its change straight to a
 * BrowseViewController method. The controller loads values back through the TextPanelControls
 * overrides, which pass through to the entry or set a control with its signal blocked. The undo
 * brackets for the sliders are added last, after every slider exists.
 */
#include "editor/TextSettingView.h"

#include <cmath>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "editor/PanelControls.h"
#include "editor/BrowseViewController.h"
#include "editor/TextFieldView.h"
#include "editor/TextViewForFont.h"
#include "platform/qt/ColorWell.h"

namespace montrelle {

TextSettingView::TextSettingView(BrowseViewController& bvc, QWidget* parent)
    : QWidget(parent)
    , m_bvc(bvc)
{
    // As wide as the pane leaves beside its scroll bar, never wider: a
    // control past the pane's edge would be hidden behind the scroll bar.
    setMinimumWidth(kMinimumWidth);
    auto* column = new QVBoxLayout(this);

    column->addWidget(new QLabel(QStringLiteral("Text"), this));
    // Created in the order Tab visits them: entry, colour, font, alignment,
    // then the shadow.
    m_tvfont = new TextViewForFont(this);
    // The entry starts holding the placeholder, all of it selected, so that
    // the first text typed replaces it.
    m_tvfont->setEntryFont(Font(kEntryFontName, kEntryFontSize));
    // setbvc comes after the placeholder and its selection, so loading them is never reported to
    // the controller as typing.
    m_tvfont->setString(BrowseViewController::kTextPlaceholder);
    m_tvfont->selectAll();
    m_tvfont->setbvc(&bvc);
    m_tvfont->setFixedHeight(kEntryHeight);
    m_tvfont->setMinimumWidth(0);
    m_tvfont->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_tvfont);

    auto* form = new QFormLayout;
    // A label that leaves its control too little room goes above it.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);
    m_ibtextcolor = new ColorWell("Text Colour", this);
    m_ibtextcolor->onChange = [this](const Color& color) { m_bvc.textColor(color); };
    form->addRow(QStringLiteral("Colour"), m_ibtextcolor);

    auto* font = new QPushButton(QStringLiteral("Font…"), this);
    connect(font, &QPushButton::clicked, this, [this] { m_bvc.selectFont(); });
    form->addRow(QStringLiteral("Font"), font);

    auto* alignment = new QHBoxLayout;
    // Centre calls textMiddle; these buttons run left, centre, right while setInputAlignment
    // numbers right as 1 and centre as 2.
    const std::pair<const char*, std::function<void()>> buttons[] = {
        { "Left", [this] { m_bvc.textLeft(); } },
        { "Centre", [this] { m_bvc.textMiddle(); } },
        { "Right", [this] { m_bvc.textRight(); } },
    };
    for (const auto& button : buttons) {
        auto* widget = new QPushButton(QString::fromUtf8(button.first), this);
        // The style's wide minimum for buttons would push the third past
        // the pane's edge: each needs only its own word.
        widget->setMinimumWidth(widget->fontMetrics().horizontalAdvance(widget->text()) + 12);
        // The lambda is copied into the connection, so the buttons keep working after the local
        // array goes out of scope.
        connect(widget, &QPushButton::clicked, this, button.second);
        alignment->addWidget(widget);
    }
    form->addRow(QStringLiteral("Align"), alignment);
    m_ibinputtext = new TextFieldView(QStringLiteral("Text"), this);
    // Read-only and without focus: it only shows the alignment, and Tab passes over it.
    m_ibinputtext->setReadOnly(true);
    m_ibinputtext->setFocusPolicy(Qt::NoFocus);
    form->addRow(QString(), m_ibinputtext);

    m_btnTextShadow = new QCheckBox(QStringLiteral("Shadow"), this);
    connect(m_btnTextShadow, &QCheckBox::toggled, this, [this](bool on) { m_bvc.checkShadowOrGlow(on); });
    form->addRow(m_btnTextShadow);
    m_ibshadowcolor = new ColorWell("Shadow Colour", this);
    m_ibshadowcolor->onChange = [this](const Color& color) { m_bvc.textShadowColor(color); };
    form->addRow(QStringLiteral("Shadow colour"), m_ibshadowcolor);
    // The opacity, shadow and glow sliders run 0 to 100 and send value/100, so position 45 sends
    // 0.45; the offsets run -20 to 20 whole points at scale 1.
    m_ibtoSlider = makeSlider(0, kOpacitySteps, kOpacitySteps, [this](float value) { m_bvc.textBlur(value); });
    form->addRow(QStringLiteral("Opacity"), m_ibtoSlider);
    m_ibtxSlider = makeSlider(-kMaxOffset, kMaxOffset, 1, [this](float value) { m_bvc.textOffsetX(value); });
    form->addRow(QStringLiteral("Offset X"), m_ibtxSlider);
    m_ibtySlider = makeSlider(-kMaxOffset, kMaxOffset, 1, [this](float value) { m_bvc.textOffsetY(value); });
    form->addRow(QStringLiteral("Offset Y"), m_ibtySlider);
    m_shadowSlider = makeSlider(0, kOpacitySteps, kOpacitySteps, [this](float value) { m_bvc.chooseTextShadow(value); });
    form->addRow(QStringLiteral("Shadow"), m_shadowSlider);
    m_glowSlider = makeSlider(0, kOpacitySteps, kOpacitySteps, [this](float value) { m_bvc.chooseTextGlow(value); });
    form->addRow(QStringLiteral("Glow"), m_glowSlider);

    auto* photos = new QPushButton(QStringLiteral("Photos"), this);
    photos->setToolTip(QStringLiteral("Show the photo sources again"));
    connect(photos, &QPushButton::clicked, this, [this] { m_bvc.showImageModel(); });
    column->addWidget(photos);
    column->addStretch(1);
    // Must stay last: it only brackets sliders that already exist, making each drag one undoable
    // step on the controller.
    dragSlidersAsOneStep(this, m_bvc);
}

// Unlike makePanelSlider, the range is taken as given steps rather than multiplied by scale, and
// the connection's context is the view rather than the slider.
QSlider* TextSettingView::makeSlider(int minimum, int maximum, double scale, std::function<void(float)> action)
{
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(minimum, maximum);
    connect(slider, &QSlider::valueChanged, this, [action = std::move(action), scale](int value) {
        action(static_cast<float>(value / scale));
    });
    return slider;
}

std::string TextSettingView::string() const
{
    return m_tvfont->string();
}

void TextSettingView::setString(const std::string& text)
{
    m_tvfont->setString(text);
}

void TextSettingView::selectAll()
{
    m_tvfont->selectAll();
}

void TextSettingView::makeFirstResponder()
{
    // Keyboard focus goes to the entry; leaving it later ends the typing as one step through the
    // entry's focusOutEvent.
    m_tvfont->setFocus(Qt::OtherFocusReason);
}

void TextSettingView::setEntryFont(const Font& font)
{
    m_tvfont->setEntryFont(font);
}

Size TextSettingView::naturalSize(const Font& font) const
{
    return m_tvfont->naturalSize(font);
}

Font TextSettingView::selectedFont() const
{
    return m_tvfont->selectedFont();
}

void TextSettingView::setSelectedFont(const Font& font)
{
    m_tvfont->setSelectedFont(font);
}

void TextSettingView::orderFrontFontPanel()
{
    m_tvfont->orderFrontFontPanel();
}

void TextSettingView::setTextColor(const Color& color)
{
    m_ibtextcolor->setColor(color);
}

void TextSettingView::setShadowColor(const Color& color)
{
    m_ibshadowcolor->setColor(color);
}

void TextSettingView::setShadowState(bool on)
{
    // Blocked so that loading the state never calls checkShadowOrGlow back.
    QSignalBlocker quiet(m_btnTextShadow);
    m_btnTextShadow->setChecked(on);
}

void TextSettingView::setShadowValues(float opacity, float offsetX, float offsetY)
{
    // Opacity is scaled back to slider steps, and every value is rounded half away from zero:
    // opacity 0.456 gives 46, an offset of -3.5 gives -4. The shadow and glow strength sliders are
    // not set here.
    const std::pair<QSlider*, double> values[] = {
        { m_ibtoSlider, opacity * kOpacitySteps },
        { m_ibtxSlider, offsetX },
        { m_ibtySlider, offsetY },
    };
    for (const auto& [slider, value] : values) {
        QSignalBlocker quiet(slider);
        slider->setValue(static_cast<int>(std::lround(value)));
    }
}

void TextSettingView::setShadowControlsEnabled(bool enabled)
{
    // The shadow check box and the shadow and glow strength sliders stay enabled.
    for (QWidget* control : { static_cast<QWidget*>(m_ibtoSlider), static_cast<QWidget*>(m_ibtxSlider),
             static_cast<QWidget*>(m_ibtySlider), static_cast<QWidget*>(m_ibshadowcolor) })
        control->setEnabled(enabled);
}

void TextSettingView::setInputAlignment(int alignment)
{
    // The older numbering: 0 left, 1 right, 2 centre.
    switch (alignment) {
    case 1:
        m_ibinputtext->setAlignment(Qt::AlignRight);
        break;
    case 2:
        m_ibinputtext->setAlignment(Qt::AlignHCenter);
        break;
    default:
        m_ibinputtext->setAlignment(Qt::AlignLeft);
        break;
    }
}

}
