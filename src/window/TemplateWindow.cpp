/*
 * Builds the new-collage sheet: a window-modal dialog with the template chooser, a page-size menu,
 * five number fields, an error label and Open, Cancel and OK buttons. Each field writes its
 * integer into its m_n member when editing finishes, and choose reads all five at once.
 * applyIfValid checks a model with invalidPageModel against the current "layout" default, then
 * hides the sheet and calls onApply. beginSheet records the layout in force when the sheet opens,
 * so cancel can put it back. hidecancelbtn and showcancelbtn switch between a first sheet that
 * offers Open and a sheet that can be cancelled.
 */
#include "window/TemplateWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include "canvas/PageSizePresets.h"
#include "editor/PageDefaults.h"
#include "layout/LayoutValue.h"
#include "platform/graphics/Bitmap.h"
#include "window/TemplateImageBrowserController.h"

namespace montrelle {

namespace {


// Text that does not parse as an int gives 0, and so does an empty field or a lone "-" (the
// validator allows both). invalidPageModel then rejects that 0 for width and height.
int fieldValue(const QLineEdit* field)
{
    bool ok = false;
    int value = field->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

}

// The sheet's window: Escape and the close button cancel it only where it
// can be cancelled.
class TemplateDialog : public QDialog {
public:
    TemplateDialog(TemplateWindow& owner, QWidget* parent)
        : QDialog(parent)
        , m_owner(owner)
    {
    }

    void reject() override
    {
        // Without Cancel (a new document's first sheet) Escape is the
        // close button: the document asks whether to quit.
        if (m_owner.isCancelShown())
            m_owner.cancel();
        else if (m_owner.onCloseRequest)
            m_owner.onCloseRequest();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The event is ignored, so the dialog never closes itself: cancel hides it, and otherwise
        // onCloseRequest decides what happens.
        event->ignore();
        if (m_owner.isCancelShown())
            m_owner.cancel();
        else if (m_owner.onCloseRequest)
            m_owner.onCloseRequest();
    }

private:
    TemplateWindow& m_owner;
};

// Grid uses rows and columns, Heart uses all three fields, and the other named layouts use only
// the item count. Any other value gives nullopt.
std::optional<TemplateWindow::FieldsEnabled> TemplateWindow::fieldsEnabledForLayout(int layout)
{
    switch (layout) {
    case layoutvalue::kCircular:
        return FieldsEnabled { false, false, true };
    case layoutvalue::kGrid:
        return FieldsEnabled { true, true, false };
    case layoutvalue::kHeart:
        return FieldsEnabled { true, true, true };
    case layoutvalue::kClassic:
    case layoutvalue::kFreeStyle:
    case layoutvalue::kFocus:
        return FieldsEnabled { false, false, true };
    default:
        return std::nullopt;
    }
}

// The checks run in order and the first failure's message is returned, so the user sees one
// problem at a time.
std::optional<std::string> TemplateWindow::invalidPageModel(const PageModel& model, int layout)
{
    auto side = std::to_string(kMaxSide);
    if (model.width < 1 || model.height < 1)
        return "The page needs a width and a height of at least 1 pixel.";
    if (model.width > kMaxSide || model.height > kMaxSide)
        return "A page side can be at most " + side + " pixels.";
    // The product is taken in 64 bits because two large sides can pass an int's range; 50,000 ×
    // 50,000 is 2.5 billion.
    if (int64_t(model.width) * model.height > Bitmap::maxPixels())
        return "The page would have " + Bitmap::tooManyPixelsText(model.width, model.height) + ".";
    // A layout with no entry here has all three fields checked.
    FieldsEnabled used = fieldsEnabledForLayout(layout).value_or(FieldsEnabled { true, true, true });
    auto cells = std::to_string(kMaxCells);
    auto rowsOrColumns = std::to_string(kMaxRowsOrColumns);
    if (used.rows && (model.row < 1 || model.row > kMaxRowsOrColumns))
        return "Rows must be between 1 and " + rowsOrColumns + ".";
    if (used.columns && (model.col < 1 || model.col > kMaxRowsOrColumns))
        return "Columns must be between 1 and " + rowsOrColumns + ".";
    // This runs after rows and columns are known to be in range. For example, 10 rows and 10
    // columns make 100 cells, which are checked against kMaxCells.
    if (layout == layoutvalue::kGrid && model.row * model.col > kMaxCells)
        return "A grid can have at most " + cells + " cells.";
    // Grid does not use the item count, so a grid's total is never checked.
    if (used.total && (model.total < 1 || model.total > kMaxCells))
        return "The number of items must be between 1 and " + cells + ".";
    return std::nullopt;
}

TemplateWindow::TemplateWindow(QWidget* parent)
    : m_window(std::make_unique<TemplateDialog>(*this, parent))
{
    m_window->setWindowTitle(QStringLiteral("New Collage"));
    m_window->setObjectName(QStringLiteral("templateWindow"));
    m_window->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(m_window.get());
    m_chooser = std::make_unique<TemplateImageBrowserController>(*this, m_window.get());
    auto* top = new QHBoxLayout;
    top->addWidget(m_chooser->searchField(), 1);
    top->addWidget(m_chooser->addButton());
    column->addLayout(top);
    column->addWidget(m_chooser->imageBrowser(), 1);

    // An optional minus sign and up to nine digits always fit in an int (at most 999,999,999).
    // Negative values pass through here and are rejected by invalidPageModel.
    auto* numbers = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,9}")), m_window.get());
    auto field = [&](QLineEdit*& outlet, const char* name, int* committed) {
        outlet = new QLineEdit(m_window.get());
        outlet->setObjectName(QString::fromUtf8(name));
        outlet->setValidator(numbers);
        outlet->setMaximumWidth(90);
        QLineEdit* edit = outlet;
        // The edit is the connection's context, so the connection goes away with the edit. The
        // member is written only once editing finishes, not on every keystroke.
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, committed] { *committed = fieldValue(edit); });
    };
    field(m_tfWidth, "tfWidth", &m_nWidth);
    field(m_tfHeight, "tfHeight", &m_nHeight);
    field(m_tfRow, "tfRow", &m_nRow);
    field(m_tfCol, "tfCol", &m_nCol);
    field(m_tfTotal, "tfTotal", &m_nTotal);

    m_pbPageSize = new QComboBox(m_window.get());
    m_pbPageSize->setObjectName(QStringLiteral("pbPageSize"));
    // The menu entries follow kPageSizePresets in order, so a menu index is also the preset index
    // used by choosePageSize and pageSizePresetIndex.
    for (const PageSizePreset& preset : kPageSizePresets)
        m_pbPageSize->addItem(QStringLiteral("%1 × %2").arg(int(preset.width)).arg(int(preset.height)));
    // activated fires only on a user's choice, not on setCurrentIndex, so setPageModel picking an
    // entry neither rewrites the sides nor saves a page-size index.
    QObject::connect(m_pbPageSize, &QComboBox::activated, m_pbPageSize, [this](int index) { choosePageSize(index); });

    auto* fields = new QHBoxLayout;
    auto* page = new QFormLayout;
    page->addRow(QStringLiteral("Page size:"), m_pbPageSize);
    page->addRow(QStringLiteral("Width:"), m_tfWidth);
    page->addRow(QStringLiteral("Height:"), m_tfHeight);
    auto* cells = new QFormLayout;
    cells->addRow(QStringLiteral("Rows:"), m_tfRow);
    cells->addRow(QStringLiteral("Columns:"), m_tfCol);
    cells->addRow(QStringLiteral("Items:"), m_tfTotal);
    fields->addLayout(page);
    fields->addSpacing(24);
    fields->addLayout(cells);
    fields->addStretch(1);
    column->addLayout(fields);

    m_message = new QLabel(m_window.get());
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_message->setWordWrap(true);
    m_message->hide();
    column->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    // Shown where the sheet is the way in: a user who came for last week's
    // collage sees how to open it.
    m_open = new QPushButton(QStringLiteral("&Open…"), m_window.get());
    m_open->setObjectName(QStringLiteral("openDocument"));
    m_open->setToolTip(QStringLiteral("Open a saved collage instead (Ctrl+O)"));
    // Only OK takes Enter; Open and Cancel never become the default button on focus.
    m_open->setAutoDefault(false);
    m_open->hide();
    buttons->addWidget(m_open);
    buttons->addStretch(1);
    m_ibcancel = new QPushButton(QStringLiteral("Cancel"), m_window.get());
    m_ok = new QPushButton(QStringLiteral("OK"), m_window.get());
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    m_ibcancel->setAutoDefault(false);
    buttons->addWidget(m_ibcancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    QObject::connect(m_ok, &QPushButton::clicked, m_ok, [this] { choose(); });
    QObject::connect(m_ibcancel, &QPushButton::clicked, m_ibcancel, [this] { cancel(); });
    QObject::connect(m_open, &QPushButton::clicked, m_open, [this] {
        if (onOpen)
            onOpen();
    });
    m_window->resize(640, 620);
}

TemplateWindow::~TemplateWindow()
{
    // The chooser's widgets are the dialog's children; the chooser goes
    // before them.
    m_chooser.reset();
    m_window.reset();
}

QDialog* TemplateWindow::window() const
{
    return m_window.get();
}

// Sets the default page and the Free Style layout before the chooser wakes; the chooser then
// selects its own first picture.
void TemplateWindow::awakeFromNib()
{
    setPageModel(kDefaults);
    pagedefaults::setLayout(layoutvalue::kFreeStyle);
    m_chooser->awakeFromNib();
}

void TemplateWindow::showFields()
{
    m_tfWidth->setText(QString::number(m_nWidth));
    m_tfHeight->setText(QString::number(m_nHeight));
    m_tfRow->setText(QString::number(m_nRow));
    m_tfCol->setText(QString::number(m_nCol));
    m_tfTotal->setText(QString::number(m_nTotal));
}

// For a layout with no entry, the fields keep whatever enabled state they already had.
void TemplateWindow::upTemplateInfo()
{
    std::optional<FieldsEnabled> enabled = fieldsEnabledForLayout(pagedefaults::layout());
    if (!enabled)
        return;
    m_tfRow->setEnabled(enabled->rows);
    m_tfCol->setEnabled(enabled->columns);
    m_tfTotal->setEnabled(enabled->total);
}

// An index with no preset keeps the current sides but still saves the index. Rewriting the two
// fields also drops any uncommitted typing in them.
void TemplateWindow::choosePageSize(int index)
{
    if (std::optional<PageSizePreset> preset = pageSizePreset(index)) {
        m_nWidth = int(preset->width);
        m_nHeight = int(preset->height);
    }
    pagedefaults::setPageSizeIndex(index);
    m_tfWidth->setText(QString::number(m_nWidth));
    m_tfHeight->setText(QString::number(m_nHeight));
}

// Reads disabled fields too; invalidPageModel ignores the values that the layout does not use.
void TemplateWindow::getDataInfo()
{
    m_nWidth = fieldValue(m_tfWidth);
    m_nHeight = fieldValue(m_tfHeight);
    m_nRow = fieldValue(m_tfRow);
    m_nCol = fieldValue(m_tfCol);
    m_nTotal = fieldValue(m_tfTotal);
}

void TemplateWindow::choose()
{
    // Every field as it reads now, committed or not: what the user sees is
    // what the page gets.
    getDataInfo();
    applyIfValid(pageModel());
}

// Applies the model it is given as it stands, without reading the fields.
void TemplateWindow::doubleClick(const PageModel& model)
{
    applyIfValid(model);
}

void TemplateWindow::applyIfValid(const PageModel& model)
{
    // On a problem the message is shown and the sheet stays open with its fields as typed.
    if (auto problem = invalidPageModel(model, pagedefaults::layout())) {
        m_message->setText(QString::fromStdString(*problem));
        m_message->show();
        return;
    }
    m_message->hide();
    m_window->hide();
    // Clearing the recorded layout keeps a later cancel from undoing the layout just applied.
    m_layoutBefore.reset();
    // After a successful apply the sheet shows Cancel again, so the next opening of it can be
    // cancelled.
    showcancelbtn();
    if (onApply)
        onApply(model);
}

// Puts back the layout recorded when the sheet opened, if one was recorded. The fields are left as
// they are.
void TemplateWindow::cancel()
{
    m_message->hide();
    m_window->hide();
    if (m_layoutBefore)
        pagedefaults::setLayout(*m_layoutBefore);
    m_layoutBefore.reset();
}

void TemplateWindow::showPageModel(const PageModel& model, int layout)
{
    setPageModel(model);
    m_message->hide();
    // Selecting the layout in the chooser also makes it the "layout" user default.
    m_chooser->selectLayout(layout);
}

void TemplateWindow::setPageModel(const PageModel& model)
{
    m_nWidth = model.width;
    m_nHeight = model.height;
    m_nRow = model.row;
    m_nCol = model.col;
    m_nTotal = model.total;
    showFields();
    // Picks the menu entry that matches these sides; this does not emit activated.
    m_pbPageSize->setCurrentIndex(pageSizePresetIndex({ double(m_nWidth), double(m_nHeight) }));
}

void TemplateWindow::hidecancelbtn()
{
    m_ibcancel->hide();
    m_open->show();
}

void TemplateWindow::showcancelbtn()
{
    m_ibcancel->show();
    m_open->hide();
}

// isHidden is the button's own flag, so the answer stays the same while the dialog itself is
// hidden; isVisible would then always be false.
bool TemplateWindow::isCancelShown() const
{
    return !m_ibcancel->isHidden();
}

void TemplateWindow::beginSheet(bool alone)
{
    // The layout is recorded only when the sheet opens, not when it is already shown, so a second
    // call keeps the first value and cancel restores the layout from before the sheet.
    if (!isShown())
        m_layoutBefore = pagedefaults::layout();
    QWidget* parent = m_window->parentWidget();
    QRect frame = m_window->frameGeometry();
    QRect around;
    // The sheet is centred on a visible parent's frame. When alone, or when there is no parent, it
    // is centred on the parent's or primary screen, or on a 1280 × 800 area if no screen is found.
    if (!alone && parent && parent->isVisible()) {
        around = parent->frameGeometry();
    } else {
        QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
        around = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    }
    frame.moveCenter(around.center());
    m_window->move(frame.topLeft());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Keyboard input goes to the picture list first.
    m_chooser->imageBrowser()->setFocus();
}

bool TemplateWindow::isShown() const
{
    return m_window->isVisible();
}

}
