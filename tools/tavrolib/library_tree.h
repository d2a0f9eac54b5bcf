#pragma once
// The script library that ships inside the player: the generic array
// functions as an extension of the shared array class, and the Random
// class. Built from the compiler's node classes, so its stored form is
// exactly what the node writer makes of them.
#include <string>
#include <vector>

class INode;

// The extension node "Array", then the class node "Random"; the caller owns them.
std::vector<INode*> BuildLibraryNodes();
// The library text: the code text of those nodes without its leading "#".
// Empty when the nodes cannot be stored.
std::string BuildLibraryText();
// The C++ source that defines EmbeddedLibraryText() as `text`.
std::string LibrarySource(const std::string& text);
