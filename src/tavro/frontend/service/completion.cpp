// Completion and signature help over the last analysis: the member and
// general lists, the override skeletons, the signature text, indentation on
// Return and "}", and the key filter's decisions.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/gui_skin.h"
#include "gui/skin_model.h"
#include "pictures/fonts/freetype_font.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/frontend/service/tavro_lang_interface.h"

const char* const kCompletionIconsBitmap[6] = {"autocompl/class.png", "autocompl/enum.png",  "autocompl/interface.png",
                                               "autocompl/local.png", "autocompl/method.png", "autocompl/var.png"};
const char* const kCompletionIconsVector[6] = {"autocompl/class.svg", "autocompl/enum.svg",  "autocompl/interface.svg",
                                               "autocompl/local.svg", "autocompl/method.svg", "autocompl/var.svg"};

AutocompleteData::AutocompleteData(TavroLangInterface* owner, float uiScale)
    : service(owner), iconFiles(uiScale > 1.0f ? kCompletionIconsVector : kCompletionIconsBitmap) {}

std::string AutocompleteData::GetText(int32_t index) {
  return index >= 0 && index < GetCount() ? entries[static_cast<size_t>(index)].name : std::string();
}

void AutocompleteData::OnSelectionChanged(const std::vector<int32_t>& rows) {
  selection = rows.empty() ? -1 : rows.front();
  if (!keyboardNavigation && service != nullptr) service->CompletionKeyFilter(kServiceKeyReleased, kServiceKeyTab);
}

const std::string& AutocompleteData::DisplayText(int32_t index) {
  static const std::string kNone;
  if (index < 0 || index >= GetCount()) return kNone;
  CompletionEntry& e = entries[static_cast<size_t>(index)];
  if (e.displayText.empty()) e.displayText = e.name + " " + e.detail;
  return e.displayText;
}

AutocompleteData::ColourRange AutocompleteData::DetailRange(int32_t index) {
  ColourRange range;
  if (index < 0 || index >= GetCount()) return range;
  range.start = static_cast<int32_t>(entries[static_cast<size_t>(index)].name.size()) + 1;
  range.end = static_cast<int32_t>(DisplayText(index).size()) + 1;
  return range;
}

void AutocompleteData::DrawRow(int32_t row, const GuiRect& rect, ItemStyle& style, bool hovered, bool selected,
                               int32_t textX, int32_t textY, TextCache&) {
  if (row < 0 || row >= GetCount()) return;
  style.DrawFace(rect, true, hovered, selected);
  GuiSkin* skin = GetGuiSkin();
  const float scale = skin != nullptr ? skin->GetScale() : 1.0f;
  const CompletionEntry& entry = entries[static_cast<size_t>(row)];
  if (skin != nullptr && entry.icon >= 0 && entry.icon < 6)
    skin->DrawImage(float(rect.x) + 4 * scale, float(rect.y) + style.padding[1], iconFiles[entry.icon], 0xffffff);
  TFreetypeFont* font = style.GetFont();
  if (font == nullptr) return;
  const std::string& text = DisplayText(row);
  const ColourRange grey = DetailRange(row);
  // The font counts the range in characters from the text's start.
  const std::vector<TTextColourRange> ranges{{grey.start, grey.end, static_cast<int32_t>(grey.colour)}};
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  font->DrawTextRange(float(textX) + 20 * scale, float(textY), begin, begin + text.size(), 1.0f, &ranges, 0, nullptr,
                      false);
}

bool CompareEntriesIgnoreCase(const CompletionEntry& a, const CompletionEntry& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::toupper(static_cast<unsigned char>(a.name[i]));
    const int y = std::toupper(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

namespace {

std::string TypeText(const bpType* type) { return type != nullptr ? type->ToString(false) : std::string(); }

// A member table's entries as the member list and the scope list show them.
void AppendMembers(const ClassDef* cls, std::vector<CompletionEntry>& entries) {
  for (auto it = cls->members.begin(); it != cls->members.end(); ++it) {
    INode* m = it.value();
    if (m == nullptr) continue;
    CompletionEntry e{it.key(), std::string(), 3, nullptr, std::string()};
    switch (m->kind) {
      case kOverloadNode: {
        char text[48];
        std::snprintf(text, sizeof text, "%d overloads",
                      static_cast<int32_t>(static_cast<OverloadNode*>(m)->functions.size()));
        e.detail = text;
        e.icon = 4;
        break;
      }
      case kFunctionDef:
        e.detail = TypeText(&static_cast<FunctionDef*>(m)->signature);
        e.icon = 4;
        break;
      case kVariableDef: {
        const bpType* t = static_cast<VariableDef*>(m)->type;
        if (t == nullptr) continue;
        e.detail = TypeText(t);
        e.icon = 5;
        break;
      }
      case kFieldDef:
        e.detail = TypeText(&static_cast<FieldDef*>(m)->type);
        e.icon = 5;
        break;
      case kIFunctionDef:
        e.detail = TypeText(&static_cast<IFunctionDef*>(m)->signature);
        e.icon = 4;
        break;
      default:
        break;
    }
    entries.push_back(std::move(e));
  }
}

void AppendVarDefs(const std::vector<INode*>& statements, std::vector<CompletionEntry>& entries) {
  for (INode* s : statements) {
    if (s == nullptr || s->kind != kVarDefNode) continue;
    auto* d = static_cast<VarDefNode*>(s);
    if (d->type == nullptr) continue;
    entries.push_back({d->name, TypeText(d->type), 3, nullptr, std::string()});
  }
}

}  // namespace

void CollectScopeEntries(INode* node, const std::vector<INode*>& chain, std::vector<CompletionEntry>& entries) {
  if (node == nullptr) return;
  for (INode* n : chain) {
    switch (n->kind) {
      case kFunctionDef: {
        auto* f = static_cast<FunctionDef*>(n);
        for (bpParam* p : f->params)
          if (p != nullptr) entries.push_back({p->name, TypeText(&p->type), 3, nullptr, std::string()});
        break;
      }
      case kClassDef:
        AppendMembers(static_cast<ClassDef*>(n), entries);
        break;
      case kBlockNode:
        AppendVarDefs(static_cast<BlockNode*>(n)->statements, entries);
        break;
      case kForNode:
        AppendVarDefs(static_cast<ForNode*>(n)->init, entries);
        break;
      case kForeachNode: {
        auto* f = static_cast<ForeachNode*>(n);
        entries.push_back({f->variable, TypeText(&f->elementType), 3, nullptr, std::string()});
        break;
      }
      default:
        break;
    }
  }
}

namespace {

// Script functions and interface functions keep their parameters alike: named
// parameters when declared, else only the signature's types (the last is the
// result).
template <class Function>
void AppendParameterList(std::string& text, const Function* function, bool fromFirst) {
  if (function == nullptr) return;
  const size_t from = fromFirst ? 0 : 1;
  bool first = true;
  if (!function->params.empty()) {
    for (size_t i = from; i < function->params.size(); ++i) {
      const bpParam* p = function->params[i];
      if (p == nullptr) continue;
      if (!first) text += ", ";
      first = false;
      text += p->type.ToString(false) + " " + p->name;
    }
    return;
  }
  const auto& args = function->signature.args;
  for (size_t i = from; i + 1 < args.size(); ++i) {
    if (!first) text += ", ";
    first = false;
    text += args[i].ToString(false) + " a" + std::to_string(i);
  }
}

}  // namespace

void AppendParameters(std::string& text, const FunctionDef* function, bool fromFirst) {
  AppendParameterList(text, function, fromFirst);
}

void AppendInterfaceParameters(std::string& text, const IFunctionDef* function, bool fromFirst) {
  AppendParameterList(text, function, fromFirst);
}

// --- The service's reactions ----------------------------------------------

namespace {

bool IsLetter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }

const char* const kKeywords[] = {"var",   "if",        "while", "do",   "switch",  "return",   "break",  "continue",
                                 "class", "interface", "enum",  "weak", "virtual", "override", "static", "outlet"};

}  // namespace

void TavroLangInterface::ClosePopup() { popupVisible = false; }

void TavroLangInterface::ShowCompletion(std::vector<CompletionEntry> list) {
  std::stable_sort(list.begin(), list.end(), CompareEntriesIgnoreCase);
  completionData->entries = std::move(list);
  completionData->selection = completionData->entries.empty() ? -1 : 0;
  popupVisible = true;
}

void TavroLangInterface::SelectPrefix(const std::string& prefix) {
  const auto& entries = completionData->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name.compare(0, prefix.size(), prefix) == 0) {
      completionData->selection = static_cast<int32_t>(i);
      return;
    }
  }
}

void TavroLangInterface::CommonTail() {
  editor->selectionStart = editor->selectionEnd = editor->caret;
  editor->Restyle();
  editor->Invalidate();
  editor->NotifyChanged();
  editor->ScrollToCaret();
}

void TavroLangInterface::OnChar(int32_t c) {
  if (completionData == nullptr) {
    completionData = std::make_unique<AutocompleteData>(this, 1.0f);
    editor->keyFilter = [this](int32_t type, int32_t key) { return CompletionKeyFilter(type, key); };
  }
  if (popupVisible && completionToken >= 0 && static_cast<size_t>(completionToken) * 2 < tokenPositions.size() &&
      !IsLetter(c) && !IsDigit(c))
    ClosePopup();
  if (c == 13) {
    const int32_t line = editor->LineOfPosition(editor->caret);
    if (line < 1) return;
    int32_t n = 0;
    for (size_t i = static_cast<size_t>(editor->LineStart(line - 1)); i < editor->text.size(); ++i) {
      const char ch = editor->text[i];
      if (ch == ' ') {
        n += 1;
      } else if (ch == '\t') {
        n += 2;
      } else {
        if (ch == '{') n += 2;
        break;
      }
    }
    const size_t at = static_cast<size_t>(std::clamp<int32_t>(editor->caret, 0, static_cast<int32_t>(editor->text.size())));
    editor->text.insert(at, static_cast<size_t>(n), ' ');
    editor->TextChanged(static_cast<int32_t>(at), n);
    editor->caret = static_cast<int32_t>(at) + n;
    CommonTail();
  } else if (c == ' ' || c == '.') {
    MemberList(c);
  } else if (c == '(' || c == ',') {
    SignatureHelp();
  } else if (IsLetter(c) && !popupVisible) {
    GeneralList();
  } else if (c == '}') {
    const int32_t caret = editor->caret;
    if (editor->LineOfPosition(caret) >= 1 && caret > 3 && static_cast<size_t>(caret) <= editor->text.size() &&
        editor->text[static_cast<size_t>(caret - 2)] == ' ' && editor->text[static_cast<size_t>(caret - 3)] == ' ') {
      editor->text.erase(static_cast<size_t>(caret - 3), 2);
      editor->TextChanged(caret - 3, -2);
      editor->caret = caret - 2;
      CommonTail();
    }
  }
}

void TavroLangInterface::MemberList(int32_t c) {
  completionPrefix.clear();
  const int32_t t = TokenAtPosition(editor->selectionStart - 1);
  if (t < 0) return;
  completionToken = t + 1;
  INode* node = static_cast<size_t>(t) < tokenNodes.size() ? tokenNodes[static_cast<size_t>(t)] : nullptr;
  if (node == nullptr) return;
  INode* parent = ParentOf(node);
  if (node->kind == kStringNode && parent != nullptr && parent->kind == kIndexNode) node = parent;
  if (node->kind == kSwitchNode) {
    INode* subject = static_cast<SwitchNode*>(node)->subject;
    if (subject != nullptr && (subject->kind == kVarNode || subject->kind == kIndexNode)) {
      node = subject;
      if (c == ' ') {
        const bpType* type = subject->GetType();
        if (type != nullptr) completionPrefix = (type->extra != nullptr ? type->extra->name : type->name) + ".";
      }
    }
  }
  const bpType* type = node->GetType();
  if (type == nullptr) return;
  EnumDef* enumDef = type->extra;
  const ClassDef* cls = type->classDef;
  if ((type->kind == TypeKind::Void || cls == nullptr) && enumDef == nullptr && node->kind == kIndexNode) {
    INode* object = static_cast<IndexNode*>(node)->object;
    if (const bpType* objectType = object != nullptr ? object->GetType() : nullptr) {
      enumDef = objectType->extra;
      cls = objectType->classDef;
    }
  }
  std::vector<CompletionEntry> entries;
  if (enumDef != nullptr)
    for (const EnumEntry& v : enumDef->entries) entries.push_back({v.name, "enum", 1, nullptr, std::string()});
  if (cls != nullptr) AppendMembers(cls, entries);
  if (entries.empty()) return;
  ShowCompletion(std::move(entries));
  memberCompletion = 1;
}

void TavroLangInterface::GeneralList() {
  completionPrefix.clear();
  const int32_t t = TokenAtPosition(editor->selectionStart - 1);
  if (t < 0) return;
  completionToken = t;
  INode* node = static_cast<size_t>(t) < tokenNodes.size() ? tokenNodes[static_cast<size_t>(t)] : nullptr;
  std::vector<CompletionEntry> entries;
  CollectScopeEntries(node, ParentChain(node), entries);
  const auto addClasses = [&](const NameMap<ClassDef*>& table) {
    for (auto it = table.begin(); it != table.end(); ++it)
      if (it.value() != nullptr)
        entries.push_back({it.key(), "class", it.value()->isInterface ? 2 : 0, nullptr, std::string()});
  };
  addClasses(checkContext->runClasses);
  for (auto it = checkContext->enums.begin(); it != checkContext->enums.end(); ++it)
    entries.push_back({it.key(), "enum", 1, nullptr, std::string()});
  addClasses(TypeTable());
  for (auto it = GlobalObjectTable().begin(); it != GlobalObjectTable().end(); ++it)
    entries.push_back({it.key(), TypeText(it.value().type), 3, nullptr, std::string()});
  for (auto it = EnumTable().begin(); it != EnumTable().end(); ++it)
    entries.push_back({it.key(), "enum", 1, nullptr, std::string()});
  addClasses(ScriptClassTable());
  for (const char* k : kKeywords) entries.push_back({k, "keyword", 1, nullptr, std::string()});
  // Inside a class body: its virtual methods to override, its interfaces' functions to implement.
  if (node != nullptr && node->kind == kBlockNode && t > 0 && tokenNodes[static_cast<size_t>(t - 1)] != nullptr &&
      tokenNodes[static_cast<size_t>(t - 1)]->kind == kClassDef)
    node = tokenNodes[static_cast<size_t>(t - 1)];
  if (node != nullptr && node->kind == kClassDef) {
    auto* cls = static_cast<ClassDef*>(node);
    for (auto it = cls->members.begin(); it != cls->members.end(); ++it) {
      INode* m = it.value();
      if (m != nullptr && m->kind == kFunctionDef && static_cast<FunctionDef*>(m)->isVirtual)
        entries.push_back({it.key() + " (Create Override)", std::string(), 3, m, std::string()});
    }
    for (ClassDef* i : cls->interfaces) {
      if (i == nullptr) continue;
      for (IFunctionDef* f : i->interfaceFunctions)
        if (f != nullptr) entries.push_back({f->name + " (Create Implementation)", std::string(), 3, f, std::string()});
    }
  }
  ShowCompletion(std::move(entries));
  OnCaretMoved();
  memberCompletion = 0;
}

namespace {

std::string ConstructorLines(const ClassDef* cls, const std::string& prefix) {
  std::string text;
  if (cls == nullptr || cls->constructors == nullptr) return text;
  for (const FunctionDef* f : cls->constructors->functions) {
    if (f == nullptr) continue;
    if (!text.empty()) text += "\n";
    text += f->returnType.ToString(false) + " " + prefix;
    AppendParameters(text, f, true);
    text += ")";
  }
  return text;
}

}  // namespace

void TavroLangInterface::SignatureHelp() {
  const int32_t t = TokenAtPosition(editor->selectionStart - 1);
  if (t < 0) return;
  signatureToken = t;
  INode* node = static_cast<size_t>(t) < tokenNodes.size() ? tokenNodes[static_cast<size_t>(t)] : nullptr;
  if (node == nullptr) return;
  std::string text;
  if (node->kind == kNewNode) {
    const bpType& type = static_cast<NewNode*>(node)->type;
    text = type.ToString(false);
    if (type.classDef != nullptr && type.classDef->constructors != nullptr)
      text = ConstructorLines(type.classDef, "new " + type.name + "(");
  } else if (node->kind == kFunctionCallNode) {
    auto* call = static_cast<FunctionCallNode*>(node);
    INode* f = call->callee != nullptr ? call->callee : call->originalCallee;
    if (f == nullptr) return;
    text = TypeText(f->GetType());
    const bpType* ft = f->GetType();
    if (f->kind == kVarNode && ft != nullptr && ft->kind == TypeKind::Type && ft->classDef != nullptr &&
        ft->classDef->constructors != nullptr) {
      text = ConstructorLines(ft->classDef, "new " + ft->ToString(false) + "(");
    } else if (f->kind == kIndexNode) {
      auto* index = static_cast<IndexNode*>(f);
      const bpType* ot = index->object != nullptr ? index->object->GetType() : nullptr;
      std::string d;
      if (ot != nullptr)
        d = ot->kind == TypeKind::Class || ot->kind == TypeKind::Type || ot->kind == TypeKind::Array ? ot->name
                                                                                                       : ot->ToString(false);
      const std::string memberName =
          index->key != nullptr && index->key->kind == kStringNode ? static_cast<StringNode*>(index->key)->text : "";
      const std::string prefix = d + "." + memberName + "(";
      text = prefix;
      const bool fromFirst = ot != nullptr && ot->kind == TypeKind::Type;
      const bool named = index->key != nullptr && index->key->kind == kStringNode;
      if (index->member != nullptr && named && index->member->kind == kFunctionDef) {
        auto* fn = static_cast<FunctionDef*>(index->member);
        text = fn->returnType.ToString(false) + " " + prefix;
        AppendParameters(text, fn, fromFirst);
        text += ")";
      } else if (index->member != nullptr && named && index->member->kind == kOverloadNode) {
        text.clear();
        for (FunctionDef* fn : static_cast<OverloadNode*>(index->member)->functions) {
          if (fn == nullptr) continue;
          if (!text.empty()) text += "\n";
          text += fn->returnType.ToString(false) + " " + prefix;
          AppendParameters(text, fn, fromFirst);
          text += ")";
        }
      }
    }
  } else {
    return;
  }
  signatureText = text;
  signatureVisible = !text.empty();
}

void TavroLangInterface::OnCaretMoved() {
  if (signatureToken != -1) {
    if (static_cast<size_t>(signatureToken) * 2 < tokenPositions.size()) {
      INode* node = tokenNodes[static_cast<size_t>(signatureToken)];
      const int32_t caret = editor->caret;
      if (node == nullptr || node->span.firstToken < 0 ||
          caret < tokenPositions[static_cast<size_t>(node->span.firstToken) * 2] ||
          caret > tokenPositions[static_cast<size_t>(node->span.lastToken) * 2 + 1] + 1) {
        signatureToken = -1;
        signatureVisible = false;
      }
    } else {
      signatureVisible = false;
    }
  }
  if (!popupVisible) return;
  if (completionToken < 0 || static_cast<size_t>(completionToken) * 2 >= tokenPositions.size()) {
    ClosePopup();
    return;
  }
  const int32_t s = tokenPositions[static_cast<size_t>(completionToken) * 2];
  const int32_t e = tokenPositions[static_cast<size_t>(completionToken) * 2 + 1];
  if (editor->caret < s || editor->caret > e + 1) {
    ClosePopup();
    return;
  }
  if (memberCompletion == 1) {
    INode* node = tokenNodes[static_cast<size_t>(completionToken)];
    if (node == nullptr) return;
    if (node->kind == kStringNode) {
      SelectPrefix(static_cast<StringNode*>(node)->text);
      return;
    }
    ClosePopup();
  } else if (memberCompletion == 0) {
    if (static_cast<size_t>(e) < editor->text.size() && s <= e)
      SelectPrefix(editor->text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s + 1)));
  }
}

bool TavroLangInterface::CompletionKeyFilter(int32_t type, int32_t key) {
  if (type != kServiceKeyPressed && type != kServiceKeyReleased) return true;
  if (!popupVisible || completionData == nullptr) return true;
  switch (key) {
    case kServiceKeyUp:
    case kServiceKeyDown: {
      // The list moves its selection on the press; moving does not accept.
      completionData->keyboardNavigation = true;
      if (type == kServiceKeyPressed) {
        const int32_t n = completionData->GetCount();
        int32_t& s = completionData->selection;
        if (n > 0) s = key == kServiceKeyUp ? std::max(s - 1, 0) : std::min(s + 1, n - 1);
      }
      completionData->keyboardNavigation = false;
      return false;
    }
    case kServiceKeyEscape:
      ClosePopup();
      return false;
    case kServiceKeyTab:
      if (type == kServiceKeyReleased) AcceptSelected();
      return false;
    default:
      return true;
  }
}

void TavroLangInterface::AcceptSelected() {
  const int32_t i = completionData != nullptr ? completionData->selection : -1;
  if (i < 0 || i >= completionData->GetCount()) {
    // Nothing to insert from an empty list.
    completionPrefix.clear();
    ClosePopup();
    return;
  }
  std::string& text = editor->text;
  int32_t p = std::clamp<int32_t>(editor->selectionStart, 0, static_cast<int32_t>(text.size()));
  const int32_t old = p;
  if (p > 0 && std::isalnum(static_cast<unsigned char>(text[static_cast<size_t>(p - 1)]))) {
    int32_t k = p - 1;
    while (k >= 0 && std::string_view("\t\n ()],.[").find(text[static_cast<size_t>(k)]) == std::string_view::npos) --k;
    p = k + 1;
  }
  if (p != old) {
    text.erase(static_cast<size_t>(p), static_cast<size_t>(old - p));
    editor->TextChanged(p, p - old);
    editor->caret = editor->selectionStart = editor->selectionEnd = p;
  }
  const CompletionEntry entry = completionData->entries[static_cast<size_t>(i)];
  std::string insert = entry.name;
  int32_t cursor = -1;
  if (entry.target != nullptr) {
    int32_t n = 0;
    const int32_t line = editor->LineOfPosition(editor->caret);
    if (line >= 1) {
      for (size_t k = static_cast<size_t>(editor->LineStart(line)); k < text.size(); ++k) {
        if (text[k] == ' ') {
          n += 1;
        } else if (text[k] == '\t') {
          n += 2;
        } else {
          break;
        }
      }
    }
    if (entry.target->kind == kFunctionDef) {
      auto* f = static_cast<FunctionDef*>(entry.target);
      const auto& args = f->signature.args;
      insert = "override " + (args.empty() ? f->returnType.ToString(false) : args.back().ToString(false)) + " " +
               f->name + "(";
      AppendParameters(insert, f, false);
    } else {
      auto* f = static_cast<IFunctionDef*>(entry.target);
      insert = f->returnType.ToString(false) + " " + f->name + "(";
      AppendInterfaceParameters(insert, f, false);
    }
    insert += ")\n" + std::string(static_cast<size_t>(n), ' ') + "{\n" + std::string(static_cast<size_t>(n + 2), ' ');
    cursor = static_cast<int32_t>(insert.size());
    insert += "\n" + std::string(static_cast<size_t>(n), ' ') + "}";
  }
  if (!completionPrefix.empty()) {
    insert = completionPrefix + insert;
    if (cursor >= 0) cursor += static_cast<int32_t>(completionPrefix.size());
  }
  completionPrefix.clear();
  const int32_t at = std::clamp<int32_t>(editor->caret, 0, static_cast<int32_t>(text.size()));
  text.insert(static_cast<size_t>(at), insert);
  editor->TextChanged(at, static_cast<int32_t>(insert.size()));
  editor->caret = editor->selectionStart = editor->selectionEnd =
      at + (cursor < 0 ? static_cast<int32_t>(insert.size()) : cursor);
  editor->Restyle();
  editor->NotifyChanged();
  ClosePopup();
}
