#include "platform/qt/QtDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStringList>

#include "platform/qt/QtConversions.h"
#include "platform/qt/WindowHostWidget.h"

namespace montrelle {

namespace {

QString nameFilter(const Dialogs::FilePanel& panel)
{
    if (panel.extensions.empty())
        return {};
    QStringList patterns;
    for (const auto& extension : panel.extensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    QString filter = QStringLiteral("(") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
    if (!panel.typeName.empty())
        filter = QString::fromStdString(panel.typeName) + QLatin1Char(' ') + filter;
    return filter;
}

// Orders the panel's file list by the caller's comparison of file names;
// the other columns keep the panel's own order.
class FilenameOrder : public QSortFilterProxyModel {
public:
    FilenameOrder(Dialogs::FilePanel::FilenameComparison compare, QObject* parent)
        : QSortFilterProxyModel(parent)
        , m_compare(std::move(compare))
    {
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        if (left.column() != 0 || right.column() != 0)
            return QSortFilterProxyModel::lessThan(left, right);
        std::string name1 = sourceModel()->data(left, Qt::DisplayRole).toString().toStdString();
        std::string name2 = sourceModel()->data(right, Qt::DisplayRole).toString().toStdString();
        return m_compare(name1, name2, sortCaseSensitivity() == Qt::CaseSensitive) < 0;
    }

private:
    Dialogs::FilePanel::FilenameComparison m_compare;
};

// The name without an extension the panel offers, for a name field that
// hides it.
QString withoutOfferedExtension(const std::string& name, const Dialogs::FilePanel& panel)
{
    QString field = QString::fromStdString(name);
    for (const auto& extension : panel.extensions) {
        QString suffix = QLatin1Char('.') + QString::fromStdString(extension);
        if (field.size() > suffix.size() && field.endsWith(suffix, Qt::CaseInsensitive))
            return field.left(field.size() - suffix.size());
    }
    return field;
}

}

void QtDialogs::beginOpenPanel(Window*, const OpenPanelOptions& options, OpenPanelHandler done)
{
    auto* dialog = new QFileDialog(m_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (options.canChooseDirectories && !options.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        if (options.allowsMultipleSelection) {
            // Qt's folder mode takes one folder; its own panel's lists take
            // several once they may, and it hands them all back.
            dialog->setOption(QFileDialog::DontUseNativeDialog, true);
            for (auto* view : dialog->findChildren<QAbstractItemView*>(QRegularExpression(QStringLiteral("^(listView|treeView)$"))))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    } else
        dialog->setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // Symbolic links are followed unless the caller wants them as they are.
    dialog->setOption(QFileDialog::DontResolveSymlinks, !options.resolvesAliases);
    if (!options.directory.empty())
        dialog->setDirectory(QString::fromStdString(options.directory));
    if (!options.allowedFileTypes.empty()) {
        QStringList patterns;
        for (const std::string& type : options.allowedFileTypes)
            patterns << QStringLiteral("*.") + QString::fromStdString(type);
        patterns.removeDuplicates();
        dialog->setNameFilter(QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' '))));
    }
    dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        std::vector<std::string> paths;
        int code = result == QDialog::Accepted ? Dialogs::OK : Dialogs::Cancel;
        if (code == Dialogs::OK) {
            for (const QString& file : dialog->selectedFiles())
                paths.push_back(file.toStdString());
        }
        if (done)
            done(code, paths);
    });
    dialog->open();
}

namespace {

// The top-level window that shows our window, or none.
QWidget* widgetShowing(const Window* window)
{
    if (!window)
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (WindowHostWidget* host : top->findChildren<WindowHostWidget*>()) {
            if (&host->hostedWindow() == window)
                return top;
        }
    }
    return nullptr;
}

// Each button's label with a key of its own: the first letter of its title
// that no button before it took. A message box presses a button for its
// key alone or with Alt, as Don't Save answers Command-D elsewhere; a
// title's own ampersands are shown as written.
std::vector<QString> withMnemonics(const std::vector<std::string>& titles)
{
    std::vector<QString> labels;
    QString taken;
    for (const std::string& title : titles) {
        QString text = QString::fromStdString(title);
        QString label;
        bool marked = false;
        for (QChar c : text) {
            if (c == u'&') {
                label += QStringLiteral("&&");
                continue;
            }
            if (!marked && c.isLetter() && !taken.contains(c.toLower())) {
                label += u'&';
                taken += c.toLower();
                marked = true;
            }
            label += c;
        }
        labels.push_back(label);
    }
    return labels;
}

}

int QtDialogs::runAlert(const Alert& alert)
{
    // With several documents open, the prompt stands over the one it asks
    // about, which comes forward so that the user sees which it is.
    QWidget* over = widgetShowing(alert.window);
    if (over && over->isVisible()) {
        over->raise();
        over->activateWindow();
    } else {
        over = QApplication::activeWindow();
    }
    QMessageBox box(over);
    box.setIcon(alert.critical ? QMessageBox::Critical : alert.informational ? QMessageBox::Information
                                                                             : QMessageBox::Warning);
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QPushButton*> buttons;
    std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string> { "OK" } : alert.buttons;
    // Only a button with the reject role answers Escape and the title bar's
    // close button; with every button accepting, both did nothing and the
    // next Return pressed the default button.
    std::vector<QString> labels = withMnemonics(titles);
    for (size_t i = 0; i < titles.size(); ++i) {
        bool cancels = i + 1 == titles.size();
        buttons.push_back(box.addButton(labels[i], cancels ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.back());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    // Closed by the window manager or Escape: the last button, which is the
    // cancelling one in every alert we ask.
    return static_cast<int>(buttons.size() - 1);
}

std::vector<std::string> QtDialogs::runOpenPanel(const FilePanel& panel)
{
    QWidget* parent = QApplication::activeWindow();
    QString title = QString::fromStdString(panel.title);
    QString directory = QString::fromStdString(panel.directory);
    QStringList chosen;
    if (panel.allowsMultipleSelection)
        chosen = QFileDialog::getOpenFileNames(parent, title, directory, nameFilter(panel));
    else if (QString path = QFileDialog::getOpenFileName(parent, title, directory, nameFilter(panel)); !path.isEmpty())
        chosen << path;
    std::vector<std::string> paths;
    for (const QString& path : chosen)
        paths.push_back(path.toStdString());
    return paths;
}

namespace {

// A file dialog as the save panel its accessory changes.
class FileDialogPanel final : public SavePanel {
public:
    explicit FileDialogPanel(QFileDialog& dialog)
        : m_dialog(dialog)
    {
    }

    void setRequiredFileType(const std::string& extension) override
    {
        QString suffix = QString::fromStdString(extension);
        m_dialog.setDefaultSuffix(suffix);
        m_dialog.setNameFilter(QStringLiteral("(*.") + suffix + QStringLiteral(")"));
        // The name typed so far keeps its stem and takes the new extension.
        auto* field = m_dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field || field->text().isEmpty())
            return;
        QFileInfo typed(field->text());
        field->setText(typed.completeBaseName() + QLatin1Char('.') + suffix);
    }

private:
    QFileDialog& m_dialog;
};

}

std::optional<std::string> QtDialogs::runSavePanel(const FilePanel& panel)
{
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(panel.title), QString::fromStdString(panel.directory), nameFilter(panel));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!panel.asksToReplace)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!panel.extensions.empty())
        dialog.setDefaultSuffix(QString::fromStdString(panel.extensions.front()));
    if (panel.compareFilenames) {
        // Only the panel Qt draws itself takes a model of ours.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setProxyModel(new FilenameOrder(panel.compareFilenames, &dialog));
    }
    if (!panel.nameFieldValue.empty()) {
        // The default suffix puts a hidden extension back on the chosen name.
        dialog.selectFile(panel.extensionHidden && !panel.extensions.empty() ? withoutOfferedExtension(panel.nameFieldValue, panel)
                                                                             : QString::fromStdString(panel.nameFieldValue));
    }
    FileDialogPanel sp(dialog);
    // The accessory is one of our widgets; it goes back to its owner before
    // the dialog, which would delete it with its children, goes away.
    auto* accessory = dynamic_cast<QWidget*>(panel.accessory);
    if (accessory) {
        // Only Qt's own dialog takes extra controls.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
        accessory->show();
        panel.accessory->setSp(&sp);
    }
    int result = dialog.exec();
    if (accessory) {
        panel.accessory->setSp(nullptr);
        accessory->hide();
        accessory->setParent(nullptr);
    }
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<Color> QtDialogs::runColorPanel(const std::string& title, const Color& color)
{
    QColor chosen = QColorDialog::getColor(toQt(color), QApplication::activeWindow(), QString::fromStdString(title),
        QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return std::nullopt;
    return Color::rgb(chosen.redF(), chosen.greenF(), chosen.blueF(), chosen.alphaF());
}

std::optional<Font> QtDialogs::runFontPanel(const Font& font)
{
    QFont initial(QString::fromStdString(font.resolvedFamilyName()));
    initial.setBold(font.isBold());
    initial.setItalic(font.isItalic());
    initial.setPointSizeF(font.pointSize() > 0 ? font.pointSize() : 12);
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, initial, QApplication::activeWindow());
    if (!ok)
        return std::nullopt;
    return fontFromQt(chosen);
}

Font QtDialogs::fontFromQt(const QFont& font)
{
    const char* style = "Regular";
    if (font.bold() && font.italic())
        style = "BoldItalic";
    else if (font.bold())
        style = "Bold";
    else if (font.italic())
        style = "Italic";
    double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    return Font(font.family().toStdString() + "-" + style, size);
}

}
