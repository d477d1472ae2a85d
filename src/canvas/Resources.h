#pragma once

#include <string>

namespace montrelle {

// The path of an application resource file (name and type, as
// "BlueprintBackground" and "png"), whether or not it exists: in the folder
// named by MONTRELLE_RESOURCE_DIR when set, else in the resources folder
// the application was built with.
std::string resourcePath(const std::string& name, const std::string& type);

}
