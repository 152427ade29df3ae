#pragma once
// Parsing of the JSON files the visual editor exports. The text is parsed
// with RapidJSON's iterative parser (no recursion, whatever the nesting) and
// refused when it nests deeper or holds a longer array than any editor file
// does, so a hostile file costs neither the stack nor unbounded memory.

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace kitestudio {

// Deepest nesting of objects and arrays accepted.
inline constexpr int kEditorJsonMaxDepth = 64;
// Most elements of one array, or members of one object, accepted.
inline constexpr size_t kEditorJsonMaxElements = 1u << 20;

// Parses the text into the document. On failure the document is left null,
// `error` holds the parser's text (or why the text was refused) with the
// byte offset where parsing stopped and its line and column, and false is
// returned.
bool parseEditorJson(const std::string& text, rapidjson::Document& document, std::string& error);

// Reads the file (found through the search paths) whole into `text`, its
// size checked against `maxBytes` before anything is read; a gzip-wrapped
// file is inflated up to the same cap. False, with the reason in `error`,
// when the file is missing, unreadable, empty or too large.
bool readEditorFile(const std::string& name, size_t maxBytes, std::string& text, std::string& error);

} // namespace kitestudio
