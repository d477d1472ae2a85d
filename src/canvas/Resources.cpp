/*
 * Builds a resource's path from the environment folder when it is set and non-empty, else from the
 * built-in folder.
 */
#include "canvas/Resources.h"

#include <cstdlib>

namespace montrelle {

std::string resourcePath(const std::string& name, const std::string& type)
{
    const char* folder = std::getenv("MONTRELLE_RESOURCE_DIR");
    std::string base = folder && *folder ? folder : MONTRELLE_RESOURCE_DIR;
    return base + "/" + name + "." + type;
}

}
