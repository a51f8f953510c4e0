# Writes OUTPUT, a header holding the page's style sheet and script as string
# constants, from CSS and JS: the page carries them inside it, so it opens
# from file:// with nothing beside it. Run at build time, so an edit of either
# file rebuilds the scanner.
file(READ ${CSS} css)
file(READ ${JS} js)
foreach(text css js)
  string(FIND "${${text}}" ")tonarium_asset\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${text} holds the raw string's closing delimiter")
  endif()
endforeach()
file(WRITE ${OUTPUT}.part
  "// Generated from report.css and report.js by embed_assets.cmake; do not edit.\n"
  "#pragma once\n#include <string_view>\nnamespace tonarium {\n"
  "inline constexpr std::string_view report_css = R\"tonarium_asset(${css})tonarium_asset\";\n"
  "inline constexpr std::string_view report_js = R\"tonarium_asset(${js})tonarium_asset\";\n"
  "}  // namespace tonarium\n")
file(COPY_FILE ${OUTPUT}.part ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.part)
