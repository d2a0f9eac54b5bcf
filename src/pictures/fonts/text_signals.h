#pragma once
// The signals the font manager answers. Both take the text in `text`, the
// position in a and b; the lines signal also takes a font key in c.
#include <cstdint>

// Draws the text centred on the position in the current font.
constexpr uint32_t kSignalDrawText = 8195;
// Makes the font of the key current and draws the text's lines (split at
// line feeds), each centred on the position by its own width.
constexpr uint32_t kSignalDrawTextLines = 8196;
