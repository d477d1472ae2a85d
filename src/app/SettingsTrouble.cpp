/*
 * Turns a settings trouble into an alert and shows it: the handler given to the defaults posts
 * each trouble to the main thread, where the alert waits for the first paint.
 */
#include "app/SettingsTrouble.h"

#include "app/FirstPaint.h"
#include "platform/core/MainThread.h"

namespace montrelle::SettingsTrouble {

Dialogs::Alert alertFor(const UserDefaults::Trouble& trouble)
{
    // Unreadable settings show only their reason; any other trouble adds that changes are lost at
    // quit.
    if (trouble.unreadable)
        return { "Your settings could not be read.", trouble.reason, { "OK" }, false, false, nullptr };
    return { "Your settings will not be kept.",
        trouble.reason + " Montrelle goes on, but changes to its settings are lost when it quits.", { "OK" }, false, false, nullptr };
}

void showOnScreen(UserDefaults& defaults)
{
    defaults.setTroubleHandler([](const UserDefaults::Trouble& trouble) {
        // The trouble is copied into each call, as the posted call may outlive the reference
        // passed in.
        MainThread::post([trouble] {
            FirstPaint::later([trouble] { Dialogs::shared().runAlert(alertFor(trouble)); });
        });
    });
}

}
