#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/JsonValue.h"

namespace montrelle {

// One-call reading and writing with a fresh reader or writer and the default
// nesting limit; a failure is logged with its trace and gives null.
std::optional<JsonValue> JSONValue(std::string_view text);
std::optional<JsonValue> JSONFragmentValue(std::string_view text);
std::optional<std::string> JSONRepresentation(const JsonValue& value);
std::optional<std::string> JSONFragment(const JsonValue& value);

}
