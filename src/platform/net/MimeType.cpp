/*
 * Maps file-name extensions to MIME types through Qt's QMimeDatabase, falling back to
 * application/octet-stream. forFileAtPath first checks with stat that something exists at the
 * path, then uses only the extension of its last path component.
 */
#include "platform/net/MimeType.h"

#include <sys/stat.h>

#include <QMimeDatabase>
#include <QString>

namespace montrelle::MimeType {

std::string forFileExtension(std::string_view extension)
{
    if (extension.empty())
        return kOctetStream;
    // By the extension alone, never the contents: the type goes out with the
    // file's name, as other systems would see it.
    QMimeDatabase database;
    // The database matches whole file names, so the extension is placed after a fixed stem.
    const QString name = QStringLiteral("file.") + QString::fromUtf8(extension.data(), qsizetype(extension.size()));
    const QList<QMimeType> types = database.mimeTypesForFileName(name);
    // No match, or the database's default type, falls back to octet-stream.
    if (types.isEmpty() || !types.front().isValid() || types.front().isDefault())
        return kOctetStream;
    return types.front().name().toStdString();
}

std::optional<std::string> forFileAtPath(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    size_t slash = path.rfind('/');
    std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = name.rfind('.');
    // A name without a dot, or one whose only dot leads it such as ".profile", has no extension.
    // "a.tar.gz" yields "gz".
    if (dot == std::string_view::npos || dot == 0)
        return std::string(kOctetStream);
    return forFileExtension(name.substr(dot + 1));
}

}
