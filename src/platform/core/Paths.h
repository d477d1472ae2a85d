#pragma once

#include <string>
#include <vector>

namespace montrelle {

// Where the application keeps and finds files, after the XDG base and user
// directories. Folders are not created here. The home folder is $HOME when
// that is an absolute path, else the user's entry in the password database;
// when neither gives one, the folders under it are empty rather than
// relative to the current folder, and nothing is stored there.
class Paths {
public:
    // $XDG_DATA_HOME/montrelle (~/.local/share/montrelle).
    static std::string applicationSupport();
    // The scratch folder, where the page handed to mail or sharing is
    // written and which a new document empties: "tempimage" in
    // applicationSupport(). Empty when no home folder is known: the
    // temporary folder, which every user may write in, is no place for a
    // folder that is emptied at every start.
    static std::string scratch();
    // $XDG_CONFIG_HOME/montrelle (~/.config/montrelle).
    static std::string config();
    // $XDG_CACHE_HOME/montrelle (~/.cache/montrelle).
    static std::string cache();
    // $TMPDIR, else /tmp.
    static std::string temp();
    // XDG_PICTURES_DIR and XDG_DOCUMENTS_DIR of the user-dirs.dirs file in
    // the config home; ~/Pictures and ~/Documents when it doesn't say.
    static std::string pictures();
    static std::string documents();
    static std::string home();
    // The first of the folders given that is there, or empty when none is.
    // Where a panel opens: told to open in a folder that is missing, the
    // file panel opens in its parent with the missing folder's name as the
    // file chosen, which is no file at all.
    static std::string firstExistingFolder(const std::vector<std::string>& folders);

    // Points every folder above into root (root/data/montrelle,
    // root/config/montrelle, root/cache/montrelle, root/tmp,
    // root/Pictures, root/Documents, root as home); an empty root goes back
    // to the real ones.
    static void setTestRoot(std::string root);
};

// The names folders are listed under: each folder's own name, and where
// two or more share it, as a file manager tells them apart, the nearest
// parents that differ: "Pictures (ann)", "Pictures (bob)".
std::vector<std::string> distinctFolderTitles(const std::vector<std::string>& paths);

}
