#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "canvas/PageLimits.h"
#include "editor/BrowseViewController.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace montrelle {

class TemplateImageBrowserController;
class TemplateDialog;

// The new-collage sheet: the template chooser, the page size and the rows,
// columns and number of items of a new page. OK, or a double-click on a
// picture, applies the page model through onApply.
class TemplateWindow {
public:
    using PageModel = BrowseViewController::PageModel;

    static constexpr PageModel kDefaults { 1600, 1200, 4, 5, 20 };
    // The largest page the sheet accepts: a side a painter still draws and
    // no more pixels than the renderer makes a bitmap of (800 MB of
    // pixels), and no more cells than a page lays out in good time.
    static constexpr int kMaxSide = pagelimits::kMaxSide;
    static constexpr int kMaxCells = pagelimits::kMaxCells;
    static constexpr int kMaxRowsOrColumns = pagelimits::kMaxRowsOrColumns;

    // Which of rows, columns and total a layout uses; nothing for a value
    // that is no layout (the fields stay as they are).
    struct FieldsEnabled {
        bool rows;
        bool columns;
        bool total;
        bool operator==(const FieldsEnabled&) const = default;
    };
    static std::optional<FieldsEnabled> fieldsEnabledForLayout(int layout);
    // Why the sheet refuses a model in that layout, or nothing when it is
    // fine. Only the fields the layout uses are checked.
    static std::optional<std::string> invalidPageModel(const PageModel& model, int layout);

    // The sheet becomes a window of the parent (the main window).
    explicit TemplateWindow(QWidget* parent);
    ~TemplateWindow();

    TemplateWindow(const TemplateWindow&) = delete;
    TemplateWindow& operator=(const TemplateWindow&) = delete;

    // Runs with a valid page model after OK or a double-click, the sheet
    // closed.
    std::function<void(const PageModel&)> onApply;
    // The window's close button on a sheet that cannot be cancelled: the
    // document decides.
    std::function<void()> onCloseRequest;
    // Open… on a new document's first sheet: a saved collage instead of a
    // new one.
    std::function<void()> onOpen;

    void awakeFromNib();
    void upTemplateInfo();
    void choosePageSize(int index);
    // Copies all five fields into the properties; a field that holds no
    // number reads as 0.
    void getDataInfo();
    PageModel pageModel() const { return { m_nWidth, m_nHeight, m_nRow, m_nCol, m_nTotal }; }
    void choose();
    void doubleClick(const PageModel& model);
    void cancel();
    void hidecancelbtn();
    void showcancelbtn();
    bool isCancelShown() const;

    // Shows the sheet over its parent (modal for it) or, with no parent in
    // sight, alone in the middle of the screen.
    void beginSheet(bool alone);
    // Fills the sheet with a page as it stands (its layout's picture
    // selected), so that OK with nothing changed gives the same page back.
    void showPageModel(const PageModel& model, int layout);
    bool isShown() const;

    int nWidth() const { return m_nWidth; }
    int nHeight() const { return m_nHeight; }
    int nRow() const { return m_nRow; }
    int nCol() const { return m_nCol; }
    int nTotal() const { return m_nTotal; }

    // The controls, as the interface file's outlets.
    QDialog* window() const;
    QLineEdit* tfWidth() const { return m_tfWidth; }
    QLineEdit* tfHeight() const { return m_tfHeight; }
    QLineEdit* tfRow() const { return m_tfRow; }
    QLineEdit* tfCol() const { return m_tfCol; }
    QLineEdit* tfTotal() const { return m_tfTotal; }
    QComboBox* pbPageSize() const { return m_pbPageSize; }
    QPushButton* ibcancel() const { return m_ibcancel; }
    QPushButton* openButton() const { return m_open; }
    QLabel* message() const { return m_message; }
    TemplateImageBrowserController& chooser() { return *m_chooser; }

private:
    friend class TemplateDialog;
    void showFields();
    // The five values and the fields and popup that show them.
    void setPageModel(const PageModel& model);
    // Applies a model when it is valid, else says why on the sheet.
    void applyIfValid(const PageModel& model);

    std::unique_ptr<TemplateDialog> m_window;
    QLineEdit* m_tfWidth = nullptr;
    QLineEdit* m_tfHeight = nullptr;
    QLineEdit* m_tfRow = nullptr;
    QLineEdit* m_tfCol = nullptr;
    QLineEdit* m_tfTotal = nullptr;
    QComboBox* m_pbPageSize = nullptr;
    QPushButton* m_ibcancel = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_message = nullptr;
    std::unique_ptr<TemplateImageBrowserController> m_chooser;
    // The "layout" user default when the sheet was shown: a cancelled sheet
    // leaves it as it found it, whatever picture was selected meanwhile.
    std::optional<int> m_layoutBefore;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nRow = 0;
    int m_nCol = 0;
    int m_nTotal = 0;
};

}
