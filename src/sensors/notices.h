// A small HTML template renderer with contextual escaping, used for the
// acknowledgements page: "{{.Name}}" actions are replaced by the named value,
// HTML-escaped. Actions are accepted only in text context (not inside a tag,
// a comment, or a script or style element), where that escaping is the right
// one; anything else is refused when the template is parsed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/error.h"

namespace fv {

// Escapes text for HTML element content or a quoted attribute value.
std::string htmlEscape(std::string_view s);

// Renders tmpl (named name in error texts) with values into out. A parse error
// leaves out empty; an execution error (an unknown value) keeps what was
// rendered up to it.
Error renderTemplate(std::string_view name, std::string_view tmpl,
                     const std::map<std::string, std::string>& values, std::string& out);

}  // namespace fv
