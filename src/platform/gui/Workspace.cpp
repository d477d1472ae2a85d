#include "platform/gui/Workspace.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/core/Log.h"

namespace montrelle::Workspace {

namespace {
std::function<bool(const std::string&)> s_opener;
}

bool openURL(const std::string& url)
{
    if (s_opener)
        return s_opener(url);
    // Detached, so the browser outlives neither a modal alert nor us.
    bool started = QProcess::startDetached(QStringLiteral("xdg-open"), QStringList { QString::fromStdString(url) });
    if (!started)
        logWarning("cannot start xdg-open for " + url);
    return started;
}

bool openFolder(const std::string& path)
{
    if (!s_opener) {
        QProcess query;
        query.start(QStringLiteral("xdg-mime"), { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory") });
        bool answered = query.waitForFinished(3000);
        if (!answered)
            query.kill();
        if (!answered || query.exitCode() != 0 || query.readAllStandardOutput().trimmed().isEmpty()) {
            logWarning("no program is set to show folders (inode/directory)");
            return false;
        }
    }
    return openURL("file://" + path);
}

void setOpener(std::function<bool(const std::string&)> opener)
{
    s_opener = std::move(opener);
}

}
