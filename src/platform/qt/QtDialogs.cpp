#include "platform/qt/QtDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace montrelle {

void QtDialogs::beginOpenPanel(Window*, const OpenPanelOptions& options, OpenPanelHandler done)
{
    auto* dialog = new QFileDialog(m_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (options.canChooseDirectories && !options.canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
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

}
