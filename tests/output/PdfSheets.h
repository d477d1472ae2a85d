#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace montrelle::test {

// Runs a tool to its end; its standard output, or nothing when it is not
// installed or fails.
inline std::optional<std::string> runTool(const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().toStdString();
}

inline bool havePdfTools()
{
    return !QStandardPaths::findExecutable("pdfinfo").isEmpty() && !QStandardPaths::findExecutable("pdftoppm").isEmpty();
}

// The number of pages pdfinfo counts; -1 when it cannot read the file.
inline int pdfPageCount(const std::string& pdf)
{
    auto info = runTool("pdfinfo", { QString::fromStdString(pdf) });
    if (!info)
        return -1;
    auto at = info->find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info->substr(at + 6));
}

// The sheets of a PDF file at 72 dots per inch, one pixel per point,
// rendered by pdftoppm into `prefix`-N.png.
inline std::vector<QImage> pdfSheets(const std::string& pdf, const std::string& prefix)
{
    std::vector<QImage> images;
    if (!runTool("pdftoppm", { "-r", "72", "-png", QString::fromStdString(pdf), QString::fromStdString(prefix) }))
        return images;
    for (int i = 1;; ++i) {
        QImage image(QString::fromStdString(prefix + "-" + std::to_string(i) + ".png"));
        if (image.isNull())
            break;
        images.push_back(image.convertToFormat(QImage::Format_RGB32));
    }
    return images;
}

inline bool nearRgb(QRgb pixel, int r, int g, int b, int tolerance = 12)
{
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance
        && std::abs(qBlue(pixel) - b) <= tolerance;
}

}
