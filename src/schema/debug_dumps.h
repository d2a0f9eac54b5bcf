#pragma once
// Developer listings of scenes, characters, conditions and values; the text
// form of action parts and the numbering and indentation of part names.
#include <cstdint>
#include <vector>

#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"

class TKestralune;

void DumpScenes(std::vector<TString>& lines, const TKestralune& db);
void DumpCharacters(std::vector<TString>& lines, const TKestralune& db);
void DumpConditions(std::vector<TString>& lines, const TKestralune& db);
void DumpValues(std::vector<TString>& lines, const TKestralune& db);

// keep false empties the list first; the first name gets command id 0.
void AddActionPartCommandName(bool keep, const TCompactString& name);
// Command name, then the link, alternative link and file name in quotes.
// A command without a registered name contributes nothing.
TString ActionPartToText(const TKesObjRef& part);

bool IsConditionalActionPartCommand(int32_t command);
bool IsMarkedActionPartCommand(int32_t command);
