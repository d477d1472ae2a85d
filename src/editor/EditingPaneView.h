#pragma once

#include <functional>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace montrelle {

class BrowseViewController;

// The editing pane beside the page: the layout popup, the grid's rows and
// columns, adding and removing cells, shuffle and clear, the stacking and
// turning buttons, spacing and border, and the buttons of the settings
// panels. Its controls send their actions to the editor controller and
// follow the layout in force through load().
class EditingPaneView : public QWidget {
public:
    static constexpr int kWidth = 230;
    static constexpr const char* kLayoutTitles[6] = { "Classic", "Grid", "Focus", "Free Style", "Circular", "Heart" };

    explicit EditingPaneView(BrowseViewController& bvc, QWidget* parent = nullptr);

    // Shows and enables the controls as the editor's state says.
    void load();

    // The panel buttons, which the window connects to its panels.
    QPushButton& pageButton() { return *m_page; }
    QPushButton& frameButton() { return *m_frame; }
    QPushButton& backgroundButton() { return *m_background; }

    QComboBox& popLayout() { return *m_popLayout; }
    QSpinBox& rowTextField() { return *m_rowTextField; }
    QSpinBox& colTextField() { return *m_colTextField; }
    QPushButton& btnapplyrc() { return *m_btnapplyrc; }
    QPushButton& btnnew() { return *m_btnnew; }
    QPushButton& btnremove() { return *m_btnremove; }
    QPushButton& ibup() { return *m_ibup; }
    QPushButton& ibdown() { return *m_ibdown; }
    QPushButton& ibfront() { return *m_ibfront; }
    QPushButton& ibback() { return *m_ibback; }
    QPushButton& ibhorizontal() { return *m_ibhorizontal; }
    QPushButton& ibrotationadd() { return *m_ibrotationadd; }
    QPushButton& ibrotationreduce() { return *m_ibrotationreduce; }
    QSlider& ibsImgsBox() { return *m_ibsImgsBox; }
    QPushButton& imageBoxButton() { return *m_imageBox; }
    QPushButton& ibrImgsBox() { return *m_ibrImgsBox; }
    QSlider& sliderSpace() { return *m_sliderSpace; }
    QSlider& sliderBorder() { return *m_sliderBorder; }
    QCheckBox& checkBorder() { return *m_checkBorder; }

private:
    QPushButton* button(const char* title, const char* tip, std::function<void()> action);

    BrowseViewController& m_bvc;
    QComboBox* m_popLayout = nullptr;
    QLabel* m_rowtext = nullptr;
    QLabel* m_coltext = nullptr;
    QSpinBox* m_rowTextField = nullptr;
    QSpinBox* m_colTextField = nullptr;
    QPushButton* m_btnapplyrc = nullptr;
    QPushButton* m_btnnew = nullptr;
    QPushButton* m_btnremove = nullptr;
    QPushButton* m_ibup = nullptr;
    QPushButton* m_ibdown = nullptr;
    QPushButton* m_ibfront = nullptr;
    QPushButton* m_ibback = nullptr;
    QPushButton* m_ibhorizontal = nullptr;
    QPushButton* m_ibrotationadd = nullptr;
    QPushButton* m_ibrotationreduce = nullptr;
    QSlider* m_ibsImgsBox = nullptr;
    QPushButton* m_imageBox = nullptr;
    QPushButton* m_ibrImgsBox = nullptr;
    QSlider* m_sliderSpace = nullptr;
    QSlider* m_sliderBorder = nullptr;
    QCheckBox* m_checkBorder = nullptr;
    QPushButton* m_page = nullptr;
    QPushButton* m_frame = nullptr;
    QPushButton* m_background = nullptr;
};

}
