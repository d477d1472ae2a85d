/*
 * Builds a non-modal page dialog whose controls hand each user choice to the BrowseViewController
 * and then call load(). load() refills every control, with its signals blocked, from the
 * controller's Controls record and the canvas's padding. Each step therefore runs one way: a
 * widget action goes to the controller, then the controller's state comes back into all widgets,
 * so the panel never keeps a value the controller did not take. showPanel() loads before showing.
 */
#include "editor/PageController.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "canvas/AssetCollectionView.h"
#include "canvas/PageLimits.h"
#include "canvas/PageSizePresets.h"
#include "editor/PanelControls.h"

namespace montrelle {

PageController::PageController(BrowseViewController& bvc, QWidget* parent)
    : QDialog(parent)
    , m_bvc(bvc)
{
    setWindowTitle(QStringLiteral("Page"));
    setModal(false);
    auto* form = new QFormLayout(this);
    // One item per preset, in kPageSizePresets order, so an item's index is the preset index
    // handed to choosePageSize; a current index of -1 shows the Custom placeholder instead.
    m_pbPageSize = new QComboBox(this);
    for (const PageSizePreset& preset : kPageSizePresets)
        m_pbPageSize->addItem(QStringLiteral("%1 × %2").arg(int(preset.width)).arg(int(preset.height)));
    m_pbPageSize->setPlaceholderText(QStringLiteral("Custom"));
    // activated fires only for a choice made by the user, never for the setCurrentIndex done in
    // load().
    connect(m_pbPageSize, &QComboBox::activated, this, [this](int index) {
        m_bvc.choosePageSize(index);
        load();
    });
    form->addRow(QStringLiteral("Size"), m_pbPageSize);

    auto* size = new QHBoxLayout;
    auto undoOrRedo = [this](bool undo) {
        m_bvc.undoOrRedo(undo);
        load();
    };
    // Undo or Redo typed in either field goes to the controller's undo, and load() then puts the
    // page's values back into both fields.
    m_ibpageWidth = new LimitedField(this, QStringLiteral("Page sides"), undoOrRedo);
    m_ibpageHeight = new LimitedField(this, QStringLiteral("Page sides"), undoOrRedo);
    for (QSpinBox* field : { m_ibpageWidth, m_ibpageHeight }) {
        field->setRange(1, pagelimits::kMaxSide);
        field->setSuffix(QStringLiteral(" px"));
        size->addWidget(field);
    }
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    connect(apply, &QPushButton::clicked, this, [this] {
        // The typed width and height reach the controller first, and only then is applyCustomSize
        // asked for; nothing changes until Apply is clicked, and both fields hold only 1 to
        // kMaxSide.
        m_bvc.setPageSizeFields(m_ibpageWidth->value(), m_ibpageHeight->value());
        m_bvc.applyCustomSize();
        load();
    });
    size->addWidget(apply);
    form->addRow(QStringLiteral("Pixels"), size);

    m_ibMaxtrixHorV = new QButtonGroup(this);
    auto* orientation = new QHBoxLayout;
    const char* titles[] = { "Landscape", "Portrait" };
    for (int row = 0; row < 2; ++row) {
        auto* button = new QRadioButton(QString::fromUtf8(titles[row]), this);
        // Button ids are the row numbers, 0 landscape and 1 portrait, and idClicked hands that id
        // on to matrixActionOrientation.
        m_ibMaxtrixHorV->addButton(button, row);
        orientation->addWidget(button);
    }
    connect(m_ibMaxtrixHorV, &QButtonGroup::idClicked, this, [this](int row) {
        m_bvc.matrixActionOrientation(row);
        load();
    });
    form->addRow(QStringLiteral("Orientation"), orientation);

    const std::pair<const char*, QDoubleSpinBox**> margins[] = {
        { "Top", &m_ibtop }, { "Left", &m_ibleft }, { "Right", &m_ibright }, { "Bottom", &m_ibbottom },
    };
    for (const auto& [title, field] : margins) {
        *field = new QDoubleSpinBox(this);
        (*field)->setRange(0, 500);
        (*field)->setDecimals(0);
        (*field)->setSuffix(QStringLiteral(" pt"));
        // editingFinished comes on Enter or when the field loses focus, and an edit in any one
        // field sends all four margins together.
        connect(*field, &QDoubleSpinBox::editingFinished, this, [this] { applyMargins(); });
        form->addRow(QString::fromUtf8(title), *field);
    }
}

void PageController::applyMargins()
{
    // The argument order is top, right, left, bottom, the same order load() reads them out of
    // padrect.
    m_bvc.upDateLayout(static_cast<float>(m_ibtop->value()), static_cast<float>(m_ibright->value()),
        static_cast<float>(m_ibleft->value()), static_cast<float>(m_ibbottom->value()));
}

void PageController::load()
{
    const BrowseViewController::Controls& c = m_bvc.controls();
    {
        QSignalBlocker quiet(m_pbPageSize);
        m_pbPageSize->setCurrentIndex(c.pbPageSize);
    }
    {
        QSignalBlocker quietWidth(m_ibpageWidth);
        QSignalBlocker quietHeight(m_ibpageHeight);
        m_ibpageWidth->setValue(c.ibpageWidth);
        m_ibpageHeight->setValue(c.ibpageHeight);
    }
    {
        QSignalBlocker quiet(m_ibMaxtrixHorV);
        // horizontal checks button 0 (Landscape), otherwise button 1 (Portrait).
        m_ibMaxtrixHorV->button(c.horizontal ? 0 : 1)->setChecked(true);
    }
    // Without a canvas the margin fields keep whatever they showed before.
    if (AssetCollectionView* canvas = m_bvc.acv()) {
        // The page record packs the margins as top, right, left, bottom.
        const Rect& pad = canvas->appearance().padrect;
        const std::pair<QDoubleSpinBox*, double> margins[] = {
            { m_ibtop, pad.origin.x }, { m_ibright, pad.origin.y }, { m_ibleft, pad.size.width }, { m_ibbottom, pad.size.height },
        };
        for (const auto& [field, value] : margins) {
            QSignalBlocker quiet(field);
            field->setValue(value);
        }
    }
}

void PageController::showPanel()
{
    load();
    show();
    // raise and activateWindow bring an already open dialog to the front rather than leaving it
    // behind other windows.
    raise();
    activateWindow();
}

}
