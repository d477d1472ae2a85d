/*
 * Builds the editing pane's controls in one column and ties each to a call on the editor
 * controller, so the pane keeps no page state of its own. Every button is made through button(),
 * which runs its action and then load(). load() reads the controller's Controls and the canvas's
 * appearance to show, enable and fill the controls. Values written back into the controls go in
 * under signal blockers, so they do not reach the controller again as user edits. The constructor
 * ends by loading the controls once and handing the pane to dragSlidersAsOneStep.
 */
#include "editor/EditingPaneView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "canvas/AssetCollectionView.h"
#include "canvas/PageLimits.h"
#include "editor/BrowseViewController.h"
#include "editor/PanelControls.h"

namespace montrelle {

EditingPaneView::EditingPaneView(BrowseViewController& bvc, QWidget* parent)
    : QWidget(parent)
    , m_bvc(bvc)
{
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);

    auto* layoutRow = new QHBoxLayout;
    auto* layoutLabel = new QLabel(QStringLiteral("&Layout"), this);
    m_popLayout = new QComboBox(this);
    for (const char* title : kLayoutTitles)
        m_popLayout->addItem(QString::fromUtf8(title));
    layoutLabel->setBuddy(m_popLayout);
    // activated comes only from the user's choice, unlike currentIndexChanged, so load() setting
    // the index does not choose a layout again; picking the title already shown still reaches
    // chooseLayout.
    connect(m_popLayout, &QComboBox::activated, this, [this](int index) { m_bvc.chooseLayout(index); });
    layoutRow->addWidget(layoutLabel);
    layoutRow->addWidget(m_popLayout, 1);
    column->addLayout(layoutRow);

    auto* grid = new QGridLayout;
    m_rowtext = new QLabel(QStringLiteral("Rows"), this);
    m_coltext = new QLabel(QStringLiteral("Columns"), this);
    // Both fields hand undo and redo to the controller, which ends any open typing step first and
    // then refreshes the fields from the canvas's grid.
    auto undoOrRedo = [this](bool undo) { m_bvc.undoOrRedo(undo); };
    m_rowTextField = new LimitedField(this, QStringLiteral("Rows and columns"), undoOrRedo);
    m_colTextField = new LimitedField(this, QStringLiteral("Rows and columns"), undoOrRedo);
    for (QSpinBox* field : { m_rowTextField, m_colTextField }) {
        // Counts start at 1 and stop at the page's limit, so neither field can hold a grid of zero
        // rows or columns.
        field->setRange(1, pagelimits::kMaxRowsOrColumns);
        // Either field sends both values, so the controller gets the pair as the pane shows it:
        // rows changed to 4 with columns at 3 sends (4, 3).
        connect(field, &QSpinBox::valueChanged, this, [this] {
            m_bvc.setRowColumnFields(m_rowTextField->value(), m_colTextField->value());
        });
    }
    m_btnapplyrc = button("Apply", "Lay the grid out with these rows and columns", [this] { m_bvc.applyRowAndCol(); });
    grid->addWidget(m_rowtext, 0, 0);
    grid->addWidget(m_rowTextField, 0, 1);
    grid->addWidget(m_coltext, 1, 0);
    grid->addWidget(m_colTextField, 1, 1);
    grid->addWidget(m_btnapplyrc, 2, 0, 1, 2);
    column->addLayout(grid);

    auto* cells = new QHBoxLayout;
    m_btnnew = button("Add Cell", "Add an empty photo cell to the page", [this] { m_bvc.addViewNode(); });
    m_btnremove = button("Remove", "Remove the selected item from the page", [this] { m_bvc.removeViewNode(); });
    cells->addWidget(m_btnnew);
    cells->addWidget(m_btnremove);
    column->addLayout(cells);
    auto* page = new QHBoxLayout;
    page->addWidget(button("Shuffle", "Arrange the photos anew", [this] { m_bvc.changeShuffle(); }));
    page->addWidget(button("Clear All", "Remove every item from the page", [this] { m_bvc.clearall(); }));
    column->addLayout(page);

    auto* arrange = new QGroupBox(QStringLiteral("Arrange"), this);
    auto* arrangeGrid = new QGridLayout(arrange);
    m_ibfront = button("To Front", "Bring the selected item to the front", [this] { m_bvc.goFront(); });
    m_ibback = button("To Back", "Send the selected item to the back", [this] { m_bvc.goBack(); });
    m_ibup = button("Forward", "Bring the selected item one step forward", [this] { m_bvc.moveUp(); });
    m_ibdown = button("Backward", "Send the selected item one step back", [this] { m_bvc.moveDown(); });
    arrangeGrid->addWidget(m_ibfront, 0, 0);
    arrangeGrid->addWidget(m_ibback, 0, 1);
    arrangeGrid->addWidget(m_ibup, 1, 0);
    arrangeGrid->addWidget(m_ibdown, 1, 1);
    m_ibrotationadd = button("Turn Left", "Turn the selected item 90° to the left", [this] { m_bvc.roundAdd90(); });
    m_ibrotationreduce = button("Turn Right", "Turn the selected item 90° to the right", [this] { m_bvc.roundReduce90(); });
    m_ibhorizontal = button("Upright", "Turn the selected item upright", [this] { m_bvc.roundhorizontal(); });
    arrangeGrid->addWidget(m_ibrotationadd, 2, 0);
    arrangeGrid->addWidget(m_ibrotationreduce, 2, 1);
    arrangeGrid->addWidget(m_ibhorizontal, 3, 0, 1, 2);
    for (QPushButton* b : { m_ibfront, m_ibback, m_ibup, m_ibdown, m_ibrotationadd, m_ibrotationreduce, m_ibhorizontal })
        b->setParent(arrange);
    column->addWidget(arrange);

    auto* look = new QGroupBox(QStringLiteral("Photos"), this);
    auto* lookGrid = new QGridLayout(look);
    // The callback's float is cut to an int; with steps of 1 the slider only gives whole values
    // from 0 to 40.
    m_sliderSpace = makePanelSlider(look, 0, 40, 1, [this](float spacing) { m_bvc.changePlace(static_cast<int>(spacing)); });
    lookGrid->addWidget(new QLabel(QStringLiteral("Spacing"), look), 0, 0);
    lookGrid->addWidget(m_sliderSpace, 0, 1);
    m_checkBorder = makePanelCheckBox(look, "Border", [this](bool on) { m_bvc.photoBorder(on); });
    m_sliderBorder = makePanelSlider(look, 0, 20, 1, [this](float width) { m_bvc.bordWidth(width); });
    lookGrid->addWidget(m_checkBorder, 1, 0);
    lookGrid->addWidget(m_sliderBorder, 1, 1);
    // The boxes of a free page grow or shrink together about their centres.
    m_ibsImgsBox = makePanelSlider(look, 0.2, 2, 100, [this](float factor) { m_bvc.zoomImgsBox(factor); });
    // Starts at factor 1, the boxes' present size; 100 steps per unit make the slider run from 0.2
    // to 2 in hundredths.
    loadSlider(m_ibsImgsBox, 1, 100);
    lookGrid->addWidget(new QLabel(QStringLiteral("Box size"), look), 2, 0);
    lookGrid->addWidget(m_ibsImgsBox, 2, 1);
    m_ibrImgsBox = button("Straighten All", "Turn every item of the page upright", [this] { m_bvc.rHorizontalImgsBox(); });
    m_imageBox = button("Image Box…", "Size, turn and fade the selected items", [this] { m_bvc.setImageBox(); });
    m_ibrImgsBox->setParent(look);
    m_imageBox->setParent(look);
    lookGrid->addWidget(m_ibrImgsBox, 3, 0, 1, 2);
    lookGrid->addWidget(m_imageBox, 4, 0, 1, 2);
    column->addWidget(look);

    auto* panels = new QGroupBox(QStringLiteral("Settings"), this);
    auto* panelColumn = new QVBoxLayout(panels);
    m_page = button("Page…", "Page size, orientation and margins", [this] { m_bvc.pageSetting(); });
    m_frame = button("Frame…", "Borders, shadows and spacing of the photos", [this] { m_bvc.frameSetting(); });
    m_background = button("Background…", "The page's colour, gradient or picture", [this] { m_bvc.backGroundSetting(); });
    for (QPushButton* b : { m_page, m_frame, m_background }) {
        b->setParent(panels);
        panelColumn->addWidget(b);
    }
    column->addWidget(panels);
    column->addStretch(1);
    // Runs once every control exists, so the pane first appears matching the controller;
    // dragSlidersAsOneStep then gets the pane with all its sliders built and loaded.
    load();
    dragSlidersAsOneStep(this, m_bvc);
}

QPushButton* EditingPaneView::button(const char* title, const char* tip, std::function<void()> action)
{
    auto* b = new QPushButton(QString::fromUtf8(title), this);
    b->setToolTip(QString::fromUtf8(tip));
    // Tab focus only: clicking a button leaves keyboard focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    // The pane reloads after each action, since an action can change the selection, the layout or
    // the page, and with them which controls are shown or enabled.
    connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] {
        action();
        load();
    });
    return b;
}

void EditingPaneView::load()
{
    const BrowseViewController::Controls& c = m_bvc.controls();
    {
        // While the blocker lives, setting the index from code raises none of the box's signals.
        QSignalBlocker quiet(m_popLayout);
        m_popLayout->setCurrentIndex(c.popLayoutIndex);
    }
    // The grid fields and Apply show only for layouts whose Controls ask for them.
    for (QWidget* w : { static_cast<QWidget*>(m_rowtext), static_cast<QWidget*>(m_coltext), static_cast<QWidget*>(m_rowTextField),
             static_cast<QWidget*>(m_colTextField), static_cast<QWidget*>(m_btnapplyrc) })
        w->setVisible(c.rowColumnShown);
    m_btnnew->setVisible(c.addRemoveShown);
    m_btnremove->setVisible(c.addRemoveShown);
    {
        // Without the blockers each setValue would call setRowColumnFields at once: setting rows
        // to 4 while columns still read 3 would send (4, 3) before the columns change.
        QSignalBlocker quietRows(m_rowTextField);
        QSignalBlocker quietColumns(m_colTextField);
        // A count of 0 or less leaves the field as it was, instead of the range clamping it to 1.
        if (c.rowTextField > 0)
            m_rowTextField->setValue(c.rowTextField);
        if (c.colTextField > 0)
            m_colTextField->setValue(c.colTextField);
    }
    bool page = m_bvc.hasPage();
    // Each group needs both the controller's present state and the layout's permission in
    // Controls.
    bool restack = m_bvc.canRestack() && c.stackingEnabled;
    for (QPushButton* b : { m_ibup, m_ibdown, m_ibfront, m_ibback })
        b->setEnabled(restack);
    bool turn = m_bvc.hasSelection() && c.turningEnabled;
    for (QPushButton* b : { m_ibhorizontal, m_ibrotationadd, m_ibrotationreduce })
        b->setEnabled(turn);
    m_btnremove->setEnabled(m_bvc.canDelete());
    m_btnnew->setEnabled(m_bvc.canAddOrRemoveCells());
    m_ibsImgsBox->setEnabled(page && c.ibsImgsBox);
    m_ibrImgsBox->setEnabled(page && c.ibrImgsBox);
    m_imageBox->setEnabled(page);
    m_sliderSpace->setEnabled(page && c.sliderSpace);
    m_sliderBorder->setEnabled(page && c.sliderBorder);
    // The border check box follows the border slider's flag; it has none of its own.
    m_checkBorder->setEnabled(page && c.sliderBorder);
    // With no canvas, the sliders and the check box keep their last values.
    if (AssetCollectionView* canvas = m_bvc.acv()) {
        const PageAppearance& a = canvas->appearance();
        loadSlider(m_sliderSpace, a.nPlace, 1);
        loadSlider(m_sliderBorder, a.nbordwidth, 1);
        loadCheckBox(m_checkBorder, a.isBorder);
    }
}

}
