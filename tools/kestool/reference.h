#pragma once
// The author's reference: the action-part commands with their numbers and
// arguments, the execution types and the fields of each table, as Markdown
// made from the player's own tables.
#include <cstdint>
#include <string>
#include <vector>

// What a command reads from its part, beside its number.
struct TCommandDoc {
  int32_t id;
  const char* name;
  const char* arguments;
};

// Every built-in command and the three the interpreter runs as nothing, by
// number.
const std::vector<TCommandDoc>& CommandDocs();

// The reference's text; false with the reason when the command table and
// CommandDocs disagree (a command without a line, or a line without one).
bool MakeReference(std::string& out, std::string& problem);
