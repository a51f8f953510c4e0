// The one escape for text that came from a file: a name, FFmpeg's message
// about it, a tag. Every output (text, CSV, JSON, standard error, the
// progress bar) writes such text through it, so nothing a file holds can
// reach a terminal as a command or make one line look like another.
#pragma once

#include <string>
#include <string_view>

namespace tonarium {

// Valid UTF-8 is kept as is, except that a backslash is written "\\" and each
// byte that is not part of valid UTF-8, or that belongs to a control
// character, is written "\xNN" (two upper-case hex digits). The control
// characters are U+0000-U+001F, U+007F and U+0080-U+009F (a newline would
// split a text line or a CSV row, an ESC would speak to the terminal) and the
// bidirectional controls U+061C, U+200E, U+200F, U+202A-U+202E and
// U+2066-U+2069 (U+202E shows "calf.transcode.flac" as something else).
// Undoing the two escapes gives back the bytes: every backslash written
// starts one of them.
std::string escaped_text(std::string_view text);

}  // namespace tonarium
