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

void setOpener(std::function<bool(const std::string&)> opener)
{
    s_opener = std::move(opener);
}

}
