#pragma once
// Which model files are handed to Assimp. Assimp reads a file with the reader
// its extension names; when no reader claims the extension, or none of the
// several that claim it accepts the file, it tries every reader it has, and
// some of those overrun their buffers on text that was never theirs (the
// OpenGEX reader on a damaged .gltf). So a file goes to Assimp only when
// exactly one reader claims its extension, or when the readers that share
// the extension are sure to take it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why the model file `name` (with `size` bytes at `bytes`) must not be
// imported, or empty when it may. `readerExtensions` holds one entry per
// Assimp reader: its extensions, separated by blanks ("dae xml zae").
std::string ModelFileRefusal(const std::string& name, const uint8_t* bytes, size_t size,
                             const std::vector<std::string>& readerExtensions);
