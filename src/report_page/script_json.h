// JSON that can sit inside an HTML <script type="application/json"> element.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tonarium {

// `value` as compact UTF-8 JSON in which '<', '>', '&', U+2028 and U+2029 are
// written as \u escapes. The HTML parser ends a script element at the first
// "</script" whatever the JSON means, so no file name may carry a '<' into the
// page as itself; the two separators are escaped as well so the text stays
// valid JavaScript if it is ever read as a script. All five occur only inside
// JSON strings, where the escape means the same character.
std::string script_safe_json(const nlohmann::ordered_json& value);

}  // namespace tonarium
