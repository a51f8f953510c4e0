// How the page links a picture the records name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tonarium {

// The bytes of a path written with the records' escape (a backslash as
// "\\", any other byte as "\xNN"); nothing when `escaped` is not such a path
// (a lone backslash, a bad hex digit).
std::optional<std::string> unescaped_path(std::string_view escaped);

// The URL the page at `page_dir`/index.html uses for the picture at
// `escaped_picture` (as the records write it; relative to the current folder):
// a relative URL when the picture lies below `page_dir`, so the folder can be
// moved or shared whole, else an absolute file:// URL. Every byte but the
// URL's unreserved characters and the slashes is percent-encoded, so a name
// holding ':' '#' '?' or bytes that are not UTF-8 still names its file and
// can never read as another scheme. Nothing for an unreadable escape. The
// paths are compared as written (made absolute, "." and ".." folded), not
// through symbolic links.
std::optional<std::string> picture_url(std::string_view escaped_picture,
                                       const std::string& page_dir);

}  // namespace tonarium
