#pragma once
// Editor colour themes: a property-list theme file sets the skin's script
// colours (the editor's syntax, caret, selection and completion colours).
#include <string>

// Reads the theme at the path and writes what it names into the GUI's skin.
// A missing or malformed file, or one without the expected structure, leaves
// the colours as they were at that point; nothing is logged.
void LoadEditorColourTheme(const std::string& utf8Path);
