#pragma once
// Loading the game's compiled scripts: every script block's code text is
// unpacked and read, the classes are registered, declared and checked
// together, and only a run free of errors gets code, linked natives, its
// static constructors run and its code ranges recorded for stack traces.
#include <cstdint>
#include <string>
#include <vector>

#include "objectmodel/object_ref.h"
#include "tavro/compiler/declaration_nodes.h"

class CheckContext;
class x86GeneratorFactory;

// The field of a script block that holds its code text.
constexpr int32_t kBlockContainerCodeField = 903;

// The nodes one run read; the vectors do not own them.
struct CompileResult {
  std::vector<ClassDef*> classes;
  std::vector<EnumDef*> enums;  // not filled by the loader
  std::vector<ExtensionDef*> extensions;
};

// One generated function's code, for finding the function of a code address.
struct CodeRange {
  const std::vector<LineRecord>* lines = nullptr;
  ClassDef* cls = nullptr;
  FunctionDef* function = nullptr;
  int32_t codeSize = 0;
  TavroWord code = 0;
};

// Every generated function's range, kept sorted by code start.
extern std::vector<CodeRange> codeRangeTable;
// Every extension loaded, for unloading.
extern std::vector<ExtensionDef*> scriptExtensionList;
// Every class loaded, in load order, including those a later class of the
// same name displaced from ScriptClassTable: unloading destroys them all.
extern std::vector<ClassDef*> loadedScriptClasses;

// Records a generated function's range once; later calls for it do nothing.
void RecordCodeRange(ClassDef* cls, FunctionDef* function);
// Records every member of the class that has code.
void RecordClassCodeRanges(ClassDef* cls);
// The function whose code holds `address`; null when none does.
const CodeRange* FindCodeRange(TavroWord address);
void SortCodeRanges();

// The run's phases over its classes and extensions: resolve, declare the
// extensions, resolve fields, then the check in phase 1. True when the run
// is free of errors, so code may be generated; the messages stay in `ctx`.
bool RunCompilePhases(const CompileResult& run, CheckContext& ctx);

// Records an error, named and placed, for each construct of freshly built
// trees that the stored code text cannot carry: a script's own enum, a
// property's initializer, and `ref` of a field or an array element (whose
// mark the stored form keeps only on a bare name). Whoever writes or stands in for a stored text calls
// it before the checks, which mark references of their own. True when there
// is none.
bool ReportUnstorableConstructs(CompileResult& built, CheckContext& ctx);

// Generates the code of the run's classes, each over the factory's growing
// worklists, then links every class touched once all of them have code.
void GenerateRunCode(const std::vector<ClassDef*>& classes, x86GeneratorFactory& factory);

// The loader over code texts (field 903 of each block, in order).
void LoadCompiledScriptTexts(const std::vector<std::string>& codeTexts);
// The loader over the script blocks of the game's field 877.
void LoadCompiledScripts(const TKesObjRefList& blockContainers);

// Deletes every loaded class and extension, empties the tables and the
// code ranges. The run time's unloading also runs static destructors first.
void ForgetLoadedScripts();
