#include "output/SaveToDisk.h"

#include <filesystem>

#include "output/PageWriter.h"
#include "platform/core/Paths.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Workspace.h"

namespace montrelle {

namespace {

// Where the panel opens: the folder of the last export, else the user's
// pictures folder, else the home folder. Left to the panel, it opened in
// the program's working folder, which a user did not choose and which,
// for a program started from a terminal, can be anywhere.
std::string startingFolder(const SaveToDiskState& state)
{
    return Paths::firstExistingFolder({ state.folder, Paths::pictures(), Paths::home() });
}

void reportFailure(Dialogs& dialogs, const Error& error)
{
    dialogs.runAlert({ "The image could not be exported.", error.message, { "OK" }, true });
}

}

bool saveToDisk(const PageState& page, Size outputSize, SaveToDiskState& state, Dialogs& dialogs,
    SavePanelAccessory* accessory, ProgressIndicator* progress)
{
    Dialogs::FilePanel panel;
    panel.title = "Export image";
    panel.extensions = { requiredExtension(state.format.nFormat) };
    panel.nameFieldValue = !state.strsavename.empty() ? state.strsavename
        : !state.documentName.empty()                 ? state.documentName
                                                      : "Untitled";
    panel.accessory = accessory;
    panel.directory = startingFolder(state);
    // The name written to can differ from the one chosen (an extension is
    // added), so the replace question is asked here, about that name.
    panel.asksToReplace = false;
    std::filesystem::path path;
    OutputFormat format;
    for (;;) {
        auto chosen = dialogs.runSavePanel(panel);
        if (!chosen)
            return false;
        // A name typed with the extension of a format is written in that
        // format, whatever the popup says, so that the file is what its
        // name claims; any other name gets the extension of the format
        // chosen in the panel.
        path = *chosen;
        format = state.format;
        if (auto named = formatOfExtension(path.extension().string()))
            format.nFormat = *named;
        else
            path += std::string(".") + requiredExtension(state.format.nFormat);
        if (dialogs.confirmReplacing(path.string()))
            break;
        // Not replaced: back to the panel, on the name given.
        panel.nameFieldValue = path.stem().string();
        panel.directory = path.parent_path().string();
    }

    // Written, and the page's pixels given back, before the success alert
    // waits on the user.
    UndrawnPictures undrawn;
    auto written = writePage(page, outputSize, path.string(), format, progress, &undrawn);
    if (written.isError()) {
        reportFailure(dialogs, written.error());
        return false;
    }
    state.strsavename = path.stem().string();
    state.folder = path.parent_path().string();

    Dialogs::Alert done;
    done.messageText = "Export image";
    done.informativeText = undrawn.empty() ? "Export image successfully! Open the output folder?"
                                           : undrawnText(undrawn) + "\n\nOpen the output folder?";
    done.buttons = { "Yes", "No" };
    done.informational = undrawn.empty();
    int answer = dialogs.runAlert(done);
    if (answer == 0) {
        // The file manager is looked for beside the event loop; its absence
        // is said when known. The dialogs are the application's own, which
        // outlive any window.
        std::string folder = path.parent_path().string();
        Workspace::openFolder(folder, [&dialogs, folder](bool shown) {
            if (!shown)
                dialogs.runAlert({ "The output folder could not be opened.",
                    "No program was found to show " + folder + ". The image was saved there.", { "OK" }, true });
        });
    }
    return true;
}

}
