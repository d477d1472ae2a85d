#include "window/TemplateImageBrowserController.h"

#include <filesystem>

#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include "layout/LayoutValue.h"
#include "window/TemplateImageBrowserCell.h"
#include "window/TemplateImageBrowserView.h"
#include "window/TemplatePictures.h"
#include "window/TemplateWindow.h"

namespace montrelle {

std::string templateImageObject::imageTitle() const
{
    return std::filesystem::path(m_path).stem().string();
}

TemplateImageBrowserController::TemplateImageBrowserController(TemplateWindow& templateWindow, QWidget* parent, PictureLookup hasPicture)
    : m_templateWindow(templateWindow)
    , m_hasPicture(std::move(hasPicture))
    , m_receiver(std::make_unique<QObject>())
{
    m_searchField = new QLineEdit(parent);
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setObjectName(QStringLiteral("templateSearch"));
    m_imageBrowser = new TemplateImageBrowserView(parent);
    m_imageBrowser->setItemDelegate(new TemplateImageBrowserCell(m_imageBrowser));
    m_imageBrowser->setObjectName(QStringLiteral("templateBrowser"));
    m_imageBrowser->setViewMode(QListView::IconMode);
    m_imageBrowser->setIconSize(QSize(TemplatePictures::kWidth, TemplatePictures::kHeight));
    // The cell's own rectangle holds the spacing between cells.
    m_imageBrowser->setGridSize(TemplateImageBrowserCell::itemSize());
    m_imageBrowser->setResizeMode(QListView::Adjust);
    m_imageBrowser->setMovement(QListView::Static);
    m_imageBrowser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_imageBrowser->setWrapping(true);
    m_imageBrowser->setUniformItemSizes(true);

    QObject::connect(m_imageBrowser, &QListWidget::itemSelectionChanged, m_receiver.get(), [this] {
        if (m_reloading)
            return;
        std::vector<int> selection;
        for (const QModelIndex& index : m_imageBrowser->selectionModel()->selectedIndexes())
            selection.push_back(index.row());
        imageBrowserSelectionDidChange(selection);
    });
    QObject::connect(m_imageBrowser, &QListWidget::itemDoubleClicked, m_receiver.get(), [this](QListWidgetItem* item) {
        imageBrowserCellWasDoubleClickedAtIndex(m_imageBrowser->row(item));
    });
    QObject::connect(m_searchField, &QLineEdit::textChanged, m_receiver.get(), [this](const QString& text) {
        searchFieldChanged(text.toStdString());
    });
}

TemplateImageBrowserController::~TemplateImageBrowserController()
{
    m_receiver.reset();
    // Widgets made without a parent are the controller's own.
    if (!m_imageBrowser->parent())
        delete m_imageBrowser;
    if (!m_searchField->parent())
        delete m_searchField;
}

void TemplateImageBrowserController::awakeFromNib()
{
    m_allImages.clear();
    for (size_t place = 0; place < std::size(kLayoutPictures); ++place) {
        std::string name = kLayoutPictures[place];
        if (m_hasPicture && !m_hasPicture(name))
            continue;
        m_allImages.emplace_back("templates/" + name + ".png", kLayoutOfPicture[place]);
    }
    // "Free Style" first.
    selectLayout(kLayoutOfPicture[kFirstSelected]);
}

void TemplateImageBrowserController::selectLayout(int layout)
{
    // Every picture shown again: the one asked for may be filtered out.
    m_search.clear();
    if (!m_searchField->text().isEmpty()) {
        QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
    }
    reloadData();
    for (int i = 0; i < numberOfItemsInImageBrowser(); ++i) {
        if (imageBrowserItemAtIndex(i).layout() == layout)
            selectIndex(i);
    }
    layoutvalue::setUserDefault(layout);
    m_templateWindow.upTemplateInfo();
}

std::vector<std::string> TemplateImageBrowserController::titles() const
{
    std::vector<std::string> shown;
    for (int i = 0; i < numberOfItemsInImageBrowser(); ++i)
        shown.push_back(imageBrowserItemAtIndex(i).imageTitle());
    return shown;
}

void TemplateImageBrowserController::reloadData()
{
    // The selected picture stays selected while it is shown.
    const templateImageObject* selected = nullptr;
    if (int index = selectedIndex(); index >= 0)
        selected = &imageBrowserItemAtIndex(index);
    m_images.clear();
    for (size_t i = 0; i < m_allImages.size(); ++i) {
        if (m_search.empty() || keywordMatchSearch(m_allImages[i].imageTitle(), m_search))
            m_images.push_back(i);
    }
    m_reloading = true;
    m_imageBrowser->clear();
    for (int i = 0; i < numberOfItemsInImageBrowser(); ++i) {
        const templateImageObject& object = imageBrowserItemAtIndex(i);
        auto* item = new QListWidgetItem(QString::fromStdString(object.imageTitle()), m_imageBrowser);
        item->setData(Qt::DecorationRole, TemplatePictures::picture(object.imageTitle()));
        if (&object == selected)
            item->setSelected(true);
    }
    m_reloading = false;
}

int TemplateImageBrowserController::selectedIndex() const
{
    const auto selected = m_imageBrowser->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void TemplateImageBrowserController::selectIndex(int index)
{
    if (index < 0 || index >= numberOfItemsInImageBrowser())
        return;
    m_imageBrowser->setCurrentRow(index);
}

void TemplateImageBrowserController::setLayoutOfPicture(int shownIndex)
{
    if (shownIndex < 0 || shownIndex >= numberOfItemsInImageBrowser())
        return;
    layoutvalue::setUserDefault(imageBrowserItemAtIndex(shownIndex).layout());
}

void TemplateImageBrowserController::imageBrowserSelectionDidChange(const std::vector<int>& selection)
{
    if (!selection.empty())
        setLayoutOfPicture(selection.front());
    m_templateWindow.upTemplateInfo();
}

void TemplateImageBrowserController::imageBrowserCellWasDoubleClickedAtIndex(int index)
{
    setLayoutOfPicture(index);
    m_templateWindow.upTemplateInfo();
    m_templateWindow.getDataInfo();
    m_templateWindow.doubleClick(m_templateWindow.pageModel());
}

void TemplateImageBrowserController::searchFieldChanged(const std::string& search)
{
    m_search = search;
    reloadData();
}

bool TemplateImageBrowserController::keywordMatchSearch(const std::string& title, const std::string& search)
{
    // Qt folds case beyond ASCII, as a search field should.
    return QString::fromStdString(title).contains(QString::fromStdString(search), Qt::CaseInsensitive);
}

}
