#pragma once

#include <QWidget>

#include "output/ImageFileWriter.h"
#include "platform/gui/Dialogs.h"

class QComboBox;
class QSlider;

namespace montrelle {

// The format and quality controls of the export's save panel. They edit
// the output format they are given, which every road writes in, so the last
// choice holds for the next export of any road.
class QualityView final : public QWidget, public SavePanelAccessory {
public:
    explicit QualityView(OutputFormat& format, QWidget* parent = nullptr);

    int nFormat() const { return m_format.nFormat; }
    void setNFormat(int format) { m_format.nFormat = format; }
    float nQuality() const { return m_format.nQuality; }
    void setNQuality(float quality) { m_format.nQuality = quality; }
    SavePanel* sp() const { return m_sp; }
    // Takes the panel's required file type from the format chosen.
    void setSp(SavePanel* panel) override;

    // The menu's action: the format of the item chosen; the quality only
    // counts for JPEG, and the panel requires the format's extension.
    void changeFormat();
    // The slider's action, 0 to 1.
    void changeQuality();

    QComboBox* popFormat() const { return m_popFormat; }
    QSlider* qualityslide() const { return m_qualityslide; }

private:
    OutputFormat& m_format;
    SavePanel* m_sp = nullptr;
    QComboBox* m_popFormat;
    QSlider* m_qualityslide;
};

}
