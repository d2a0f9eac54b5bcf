// Completion and signature help over the last analysis: the popups on the
// editor's root, the member and general lists, the override skeletons, the
// signature tooltip, indentation on Return and "}", and the key filter.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/platform/thread.h"
#include "gui/base_container.h"
#include "gui/gui_skin.h"
#include "gui/script_editor.h"
#include "gui/scroll_pane.h"
#include "gui/skin_model.h"
#include "gui/tooltip.h"
#include "pictures/fonts/freetype_font.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/statement_nodes.h"
#include "tavro/frontend/service/tavro_lang_interface.h"

// CompletionEntry::icon indexes this table and the vector one below, so both must keep the same
// order: 0 class, 1 enum, 2 interface, 3 local, 4 method, 5 variable. Keywords borrow 1, and 3
// also serves entries with no icon of their own kind.
const char* const kCompletionIconsBitmap[6] = {"autocompl/class.png", "autocompl/enum.png",   "autocompl/interface.png",
                                               "autocompl/local.png", "autocompl/method.png", "autocompl/var.png"};
const char* const kCompletionIconsVector[6] = {"autocompl/class.svg", "autocompl/enum.svg",   "autocompl/interface.svg",
                                               "autocompl/local.svg", "autocompl/method.svg", "autocompl/var.svg"};

// The icon set is picked once, from the scale at construction; a later change of scale does not
// switch it.
AutocompleteData::AutocompleteData(TavroLangInterface* owner, float uiScale)
    : service(owner), iconFiles(uiScale > 1.0f ? kCompletionIconsVector : kCompletionIconsBitmap) {}

// Gives the bare name, without the detail that DisplayText adds; an index outside the list gives
// an empty string.
std::string AutocompleteData::GetText(int32_t index) {
  return index >= 0 && index < GetCount() ? entries[static_cast<size_t>(index)].name : std::string();
}

// Runs for a pick with the mouse and for a move with the arrow keys alike; keyboardNavigation, set
// by CompletionKeyFilter around the move, tells them apart.
void AutocompleteData::OnSelectionChanged(const std::vector<int32_t>&) {
  ScriptEditor* editor = service != nullptr ? service->GetEditor() : nullptr;
  if (editor == nullptr) return;
  // A row the user picked: the editor's key filter accepts it on a Tab release.
  if (!keyboardNavigation) {
    // Only a release is sent, because CompletionKeyFilter inserts the entry on KeyUp and just
    // swallows the KeyDown.
    Event tab = MakeKeyEvent(EventType::KeyUp, kServiceKeyTab, false, false, false, false);
    editor->HandleEvent(&tab);
  }
  editor->SetFocus();
}

const std::string& AutocompleteData::DisplayText(int32_t index) {
  static const std::string kNone;
  if (index < 0 || index >= GetCount()) return kNone;
  CompletionEntry& e = entries[static_cast<size_t>(index)];
  // Built at the first request and kept in the entry, so name and detail must not change
  // afterwards. The returned reference points into entries and ends when ShowCompletion replaces
  // the list.
  if (e.displayText.empty()) e.displayText = e.name + " " + e.detail;
  return e.displayText;
}

AutocompleteData::ColourRange AutocompleteData::DetailRange(int32_t index) {
  ColourRange range;
  if (index < 0 || index >= GetCount()) return range;
  // The detail begins after the name and one blank. For name "count" and detail "int" the text has
  // 9 characters and the range is 6 to 10.
  range.start = static_cast<int32_t>(entries[static_cast<size_t>(index)].name.size()) + 1;
  range.end = static_cast<int32_t>(DisplayText(index).size()) + 1;
  return range;
}

void AutocompleteData::DrawRow(int32_t row, const GuiRect& rect, ItemStyle& style, bool hovered, bool selected,
                               int32_t textX, int32_t textY, TextCache&) {
  if (row < 0 || row >= GetCount()) return;
  // The face and the icon come before the font check, so a row without a font still shows its
  // selection state.
  style.DrawFace(rect, true, hovered, selected);
  GuiSkin* skin = GetGuiSkin();
  const float scale = skin != nullptr ? skin->GetScale() : 1.0f;
  const CompletionEntry& entry = entries[static_cast<size_t>(row)];
  // Guards the six-element icon table: an entry with an index outside it is drawn without a
  // picture.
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

// A strict ordering for ShowCompletion's stable sort: names that differ only in case compare equal
// and keep the order in which they were collected. Folding to upper case places '_' (95) after the
// letters, which end at 'Z' (90).
bool CompareEntriesIgnoreCase(const CompletionEntry& a, const CompletionEntry& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::toupper(static_cast<unsigned char>(a.name[i]));
    const int y = std::toupper(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  // With a common beginning the shorter name goes first, "Get" before "GetText".
  return a.name.size() < b.name.size();
}

namespace {

std::string TypeText(const bpType* type) { return type != nullptr ? type->ToString(false) : std::string(); }

// A member table's entries as the member list and the scope list show them.
void AppendMembers(const ClassDef* cls, std::vector<CompletionEntry>& entries) {
  // The key in the table, not the node's own name, becomes the entry's name. Members are appended
  // in table order; ShowCompletion sorts later.
  for (auto it = cls->members.begin(); it != cls->members.end(); ++it) {
    INode* m = it.value();
    if (m == nullptr) continue;
    // Starts as an entry with icon 3 and no detail, which is how a member of a kind the switch
    // does not treat is listed.
    CompletionEntry e{it.key(), std::string(), 3, nullptr, std::string(), std::string()};
    switch (m->kind) {
      case kOverloadNode: {
        // Room to spare: the longest int32_t takes 11 characters and " overloads" another 10.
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
        // This continue belongs to the loop, not the switch: a variable whose type is not known
        // yet is left out altogether.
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

// Looks only at the statements directly in the list. Declarations in nested blocks are not visited
// here; they show up when the nested block is itself in the chain.
void AppendVarDefs(const std::vector<INode*>& statements, std::vector<CompletionEntry>& entries) {
  for (INode* s : statements) {
    if (s == nullptr || s->kind != kVarDefNode) continue;
    auto* d = static_cast<VarDefNode*>(s);
    if (d->type == nullptr) continue;
    entries.push_back({d->name, TypeText(d->type), 3, nullptr, std::string(), std::string()});
  }
}

}  // namespace

// Adds what each enclosing construct in `chain` declares, in chain order. Names that occur at
// several levels are all added, with no removal of hidden ones. The chain must hold no null nodes;
// a null `node` adds nothing.
void CollectScopeEntries(INode* node, const std::vector<INode*>& chain, std::vector<CompletionEntry>& entries) {
  if (node == nullptr) return;
  for (INode* n : chain) {
    switch (n->kind) {
      case kFunctionDef: {
        auto* f = static_cast<FunctionDef*>(n);
        for (bpParam* p : f->params)
          if (p != nullptr) entries.push_back({p->name, TypeText(&p->type), 3, nullptr, std::string(), std::string()});
        break;
      }
      case kClassDef:
        AppendMembers(static_cast<ClassDef*>(n), entries);
        break;
      case kBlockNode:
        AppendVarDefs(static_cast<BlockNode*>(n)->statements, entries);
        break;
      case kForNode:
        // Variables declared in the loop's head are in no block's statements, so they are taken
        // from here.
        AppendVarDefs(static_cast<ForNode*>(n)->init, entries);
        break;
      case kForeachNode: {
        auto* f = static_cast<ForeachNode*>(n);
        entries.push_back({f->variable, TypeText(&f->elementType), 3, nullptr, std::string(), std::string()});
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
  // Entry 0 is the receiver of a member function, which the caller does not write; fromFirst keeps
  // it for functions called without one.
  const size_t from = fromFirst ? 0 : 1;
  // Tracks the separator instead of testing the index, since the loop may start at 1 and may pass
  // over null parameters.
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
  // The bound leaves out the result and is written as i + 1 so that an empty list cannot
  // underflow. Invented names carry the signature index: for {Foo, int, string, void} without the
  // first, the text is "int a1, string a2".
  for (size_t i = from; i + 1 < args.size(); ++i) {
    if (!first) text += ", ";
    first = false;
    text += args[i].ToString(false) + " a" + std::to_string(i);
  }
}

}  // namespace

// FunctionDef and IFunctionDef are separate types, so each gets its own entry to the shared
// template. The closing parenthesis is left to the caller.
void AppendParameters(std::string& text, const FunctionDef* function, bool fromFirst) {
  AppendParameterList(text, function, fromFirst);
}

void AppendInterfaceParameters(std::string& text, const IFunctionDef* function, bool fromFirst) {
  AppendParameterList(text, function, fromFirst);
}

// --- The popups -------------------------------------------------------------

namespace {

// The completion popup and the signature tooltip live on the editor's root
// while shown. A root that goes deletes its popups: these tell the service,
// which makes them again when next needed.
class CompletionPopup : public ScrollPane {
 public:
  CompletionPopup(Component* content, TavroLangInterface* owner) : ScrollPane(content), owner_(owner) {}
  // Reached when the root deletes a shown popup; clearing the service's pointers here keeps it
  // from using or deleting the popup again.
  ~CompletionPopup() override {
    if (owner_ != nullptr) owner_->ForgetPopup(this);
  }
  // Called by the service before it deletes the popup itself, so that the destructor does not call
  // back into a service that is going away.
  void Disown() { owner_ = nullptr; }

 private:
  TavroLangInterface* owner_;
};

class SignatureTooltip : public Tooltip {
 public:
  explicit SignatureTooltip(TavroLangInterface* owner) : owner_(owner) {}
  ~SignatureTooltip() override {
    if (owner_ != nullptr) owner_->ForgetPopup(this);
  }
  // Same agreement as for the completion popup: after this call the destructor leaves the service
  // alone.
  void Disown() { owner_ = nullptr; }

 private:
  TavroLangInterface* owner_;
};

float SkinScale() {
  GuiSkin* skin = GetGuiSkin();
  return skin != nullptr ? skin->GetScale() : 1.0f;
}

// Takes a popup off the root it is shown on.
void TakeOff(Component* popup) {
  // A popup without a parent is not shown, which makes repeated calls harmless.
  if (popup == nullptr || popup->GetParent() == nullptr) return;
  if (BaseContainer* root = popup->GetParent()->GetRoot()) root->RemovePopup(popup);
  // Cleared last, since the root is found through the parent, and a null parent marks the popup as
  // hidden for the next call.
  popup->SetParent(nullptr);
}

}  // namespace

TavroLangInterface::~TavroLangInterface() {
  // The editor may be gone already: its key filter is left in place, but
  // finds no service behind it any more.
  *self = nullptr;
  if (popup != nullptr) {
    static_cast<CompletionPopup*>(popup)->Disown();
    delete popup;  // a shown one leaves its root's popups as it goes
  }
  if (signatureTooltip != nullptr) {
    static_cast<SignatureTooltip*>(signatureTooltip)->Disown();
    delete signatureTooltip;
  }
  // Only after the popup: its list box was built on a raw pointer to this data.
  completionData.reset();
  // The thread has to end before the analysis is freed, or it could still be working on it.
  StopAnalysisThread();
  FreeAnalysis();
}

// Called from the popups' destructors, so `gone` is only compared by address and must not be used
// as an object.
void TavroLangInterface::ForgetPopup(const Component* gone) {
  if (gone == popup) {
    popup = nullptr;
    popupList = nullptr;
    // Without this OnChar and OnCaretMoved would go on treating a deleted popup as shown.
    popupVisible = false;
  }
  if (gone == signatureTooltip) signatureTooltip = nullptr;
}

// Creates whatever is missing and keeps the rest, so it may run at every typed character.
// ShowCompletion and ShowSignature use the pointers without a check and depend on this having run
// first.
void TavroLangInterface::MakePopups() {
  if (completionData == nullptr) {
    // Outlives popups that a root deletes, so the key filter below is installed once, not again
    // with each new popup.
    completionData = std::make_unique<AutocompleteData>(this, SkinScale());
    // The filter holds a share of the pointer cell rather than the service. The destructor sets
    // the cell to null, and the filter then lets every event pass.
    std::shared_ptr<TavroLangInterface*> service = self;
    editor->SetEventFilter(
        [service](Event* event) { return *service == nullptr || (*service)->CompletionKeyFilter(event); });
  }
  if (popup == nullptr) {
    // The list and the pane around it are made as a pair, and ForgetPopup drops both pointers
    // together.
    popupList = new ListBox(completionData.get());
    popup = new CompletionPopup(popupList, this);
  }
  if (signatureTooltip == nullptr) signatureTooltip = new SignatureTooltip(this);
}

// Gives the point just below the caret's row, where both popups are placed.
void TavroLangInterface::CaretPoint(int32_t& x, int32_t& y) {
  x = 0;
  y = 0;
  editor->ToScreen(x, y);
  const int32_t row = editor->RowOfPosition(editor->GetCaret().caret);
  x += editor->CaretXInRow() + editor->GetTextLeftOffset();
  // One row further than the caret's, so the popup does not cover the line being typed: row 4 with
  // lines of 18 pixels lies 90 down, plus the content's offset.
  y += (row + 1) * editor->GetLineHeight() + editor->GetContentOffsetY();
}

// Hides the popup but keeps the object and its entries for the next ShowCompletion.
void TavroLangInterface::ClosePopup() {
  popupVisible = false;
  TakeOff(popup);
}

// Takes the list by value and moves it into the data the list box reads. An earlier popup is taken
// off its root first, so that showing again does not add it twice.
void TavroLangInterface::ShowCompletion(std::vector<CompletionEntry> list) {
  // Must be sorted before it is stored: rows, the selection and AcceptSelected address entries by
  // index.
  std::stable_sort(list.begin(), list.end(), CompareEntriesIgnoreCase);
  completionData->entries = std::move(list);
  TakeOff(popup);
  popupVisible = true;
  popupList->InvalidateRow(-1);
  popupList->ClearSelection();
  popupList->SetSelection(0);
  int32_t x = 0, y = 0;
  CaretPoint(x, y);
  const float scale = SkinScale();
  // Measured after the entries were replaced, so that the preferred height belongs to the new
  // list.
  popupList->Measure();
  float listWidth = 0, listHeight = 0;
  popupList->GetPreferredSize(listWidth, listHeight);
  // The width is fixed and the height follows the list up to a limit: at scale 1.5 the popup is
  // 750 wide and at most 600 high.
  popup->SetRect(float(x), float(y), 500 * scale, std::min(listHeight, 400 * scale));
  // Placed first: the root keeps a popup inside itself as it takes it.
  if (BaseContainer* root = editor->GetRoot()) root->AddPopup(popup);
  popup->Layout();
  popupList->InvalidateRow(-1);
}

void TavroLangInterface::HideSignature() { TakeOff(signatureTooltip); }

void TavroLangInterface::ShowSignature(const std::string& text) {
  int32_t x = 0, y = 0;
  CaretPoint(x, y);
  // Only the position counts here; UpdateSize sets the size once the parent and the text are in
  // place.
  signatureTooltip->SetRect(float(x), float(y), 0, 0);
  BaseContainer* root = editor->GetRoot();
  signatureTooltip->SetParent(root);
  signatureTooltip->SetText(text);
  signatureTooltip->UpdateSize();
  if (root != nullptr) root->AddPopup(signatureTooltip);
}

// --- The service's reactions ----------------------------------------------

namespace {

bool IsLetter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }

const char* const kKeywords[] = {"var",   "if",        "while", "do",   "switch",  "return",   "break",  "continue",
                                 "class", "interface", "enum",  "weak", "virtual", "override", "static", "outlet"};

// Spaces count 1, tabs 2, up to the line's first other character.
int32_t IndentOf(const std::string& text, size_t from, char* stop) {
  int32_t n = 0;
  *stop = '\0';
  // Does not stop at a line's end by itself: the newline counts as the first other character and
  // comes back in `stop`. A tab, two blanks and "{" give 4 and '{'; reaching the end of the text
  // leaves '\0'.
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == ' ') {
      n += 1;
    } else if (text[i] == '\t') {
      n += 2;
    } else {
      *stop = text[i];
      break;
    }
  }
  return n;
}

// A line number outside the table gives 0, the start of the text, so callers that need a real line
// check first.
int32_t LineStartOf(const ScriptEditor& editor, int32_t line) {
  const auto& lines = editor.GetLines();
  return line >= 0 && static_cast<size_t>(line) < lines.size() ? lines[static_cast<size_t>(line)].start : 0;
}

}  // namespace

std::vector<std::string> CompletionClassNames() {
  // The type keywords that name a class: the checks resolve these names to
  // their basic classes, and no other table lists them.
  std::vector<std::string> names;
  for (auto it = TypeKeywordTable().begin(); it != TypeKeywordTable().end(); ++it)
    if (BasicTypeClassTable().Lookup(it.value()) != nullptr) names.push_back(it.key());
  return names;
}

// Ends an automatic edit of OnChar. The caller has already moved the caret; the selection
// collapses onto it, and the layout is redone before the caret is scrolled into view because that
// depends on the new rows.
void TavroLangInterface::CommonTail() {
  TextCursor& cursor = editor->GetCaret();
  cursor.selectionStart = cursor.selectionEnd = cursor.caret;
  editor->Relayout();
  editor->Invalidate();
  editor->CallChangeHandlers(0);
  editor->EnsureCaretVisible();
}

// Runs after the editor has put the character into the text: the caret stands behind it, and on
// Return it is already on the new line.
void TavroLangInterface::OnChar(int32_t c) {
  MakePopups();
  // A character that cannot continue a name ends the list. When completionToken has no position
  // the popup is left to OnCaretMoved, which closes it in that case.
  if (popupVisible && completionToken >= 0 && static_cast<size_t>(completionToken) * 2 < tokenPositions.size() &&
      !IsLetter(c) && !IsDigit(c))
    ClosePopup();
  TextCursor& cursor = editor->GetCaret();
  std::string& text = editor->GetText();
  if (c == 13) {
    const int32_t line = editor->LineOfPosition(cursor.caret);
    if (line < 1) return;
    char stop = '\0';
    // Measures the line just left. Its tabs count 2 and are written as blanks on the new line.
    int32_t n = IndentOf(text, static_cast<size_t>(LineStartOf(*editor, line - 1)), &stop);
    // Only a brace that is the first character of its line deepens the indentation: "  {" gives 2
    // + 2 = 4 blanks, "if (a) {" keeps that line's own indentation.
    if (stop == '{') n += 2;
    const int32_t at = std::clamp<int32_t>(cursor.caret, 0, static_cast<int32_t>(text.size()));
    text.insert(static_cast<size_t>(at), static_cast<size_t>(n), ' ');
    // An insertion is told after the bytes are in, with a positive length; a removal is told
    // before, with a negative one.
    editor->OnTextChanged(at, n);
    cursor.caret = at + n;
    CommonTail();
  } else if (c == ' ' || c == '.') {
    MemberList(c);
  } else if (c == '(' || c == ',') {
    // While a list is shown, further letters do not rebuild it; OnCaretMoved moves the selection
    // in it instead.
    SignatureHelp();
  } else if (IsLetter(c) && !popupVisible) {
    GeneralList();
  } else if (c == '}') {
    const int32_t caret = cursor.caret;
    // The brace is at caret - 1, so these are the two characters before it. With the caret at 7
    // behind four blanks and "}", the blanks at 4 and 5 go and the caret ends at 5.
    if (editor->LineOfPosition(caret) >= 1 && caret > 3 && static_cast<size_t>(caret) <= text.size() &&
        text[static_cast<size_t>(caret - 2)] == ' ' && text[static_cast<size_t>(caret - 3)] == ' ') {
      // Told before the bytes go, so the edit record still holds them.
      editor->OnTextChanged(caret - 3, -2);
      text.erase(static_cast<size_t>(caret - 3), 2);
      cursor.caret = caret - 2;
      CommonTail();
    }
  }
}

// Lists what can follow the expression at the caret, using the nodes of the last analysis. It
// returns without a popup when there is no token, node or type, or nothing to list.
void TavroLangInterface::MemberList(int32_t c) {
  // A prefix left by an earlier list must not be put before an entry of this one.
  completionPrefix.clear();
  const int32_t t = TokenAtPosition(editor->GetCaret().selectionStart - 1);
  if (t < 0) return;
  // The name to be completed is the token after the one found here; OnCaretMoved keeps the list
  // open while the caret stays within it.
  completionToken = t + 1;
  INode* node = static_cast<size_t>(t) < tokenNodes.size() ? tokenNodes[static_cast<size_t>(t)] : nullptr;
  if (node == nullptr) return;
  INode* parent = ParentOf(node);
  // The member name of an index expression is a string node. Its parent stands for the whole
  // expression, whose type is the one wanted.
  if (node->kind == kStringNode && parent != nullptr && parent->kind == kIndexNode) node = parent;
  if (node->kind == kSwitchNode) {
    INode* subject = static_cast<SwitchNode*>(node)->subject;
    if (subject != nullptr && (subject->kind == kVarNode || subject->kind == kIndexNode)) {
      node = subject;
      if (c == ' ') {
        const bpType* type = subject->GetType();
        // After a blank the values are written with their type in front: for an enum Colour the
        // accepted entry Red goes in as "Colour.Red". After a dot the type is already there.
        if (type != nullptr) completionPrefix = (type->extra != nullptr ? type->extra->name : type->name) + ".";
      }
    }
  }
  const bpType* type = node->GetType();
  if (type == nullptr) return;
  EnumDef* enumDef = type->extra;
  const ClassDef* cls = type->classDef;
  // An index expression without a usable type, such as one whose member is not resolved, falls
  // back to the object before it and offers that object's members.
  if ((type->kind == TypeKind::Void || cls == nullptr) && enumDef == nullptr && node->kind == kIndexNode) {
    INode* object = static_cast<IndexNode*>(node)->object;
    if (const bpType* objectType = object != nullptr ? object->GetType() : nullptr) {
      enumDef = objectType->extra;
      cls = objectType->classDef;
    }
  }
  std::vector<CompletionEntry> entries;
  if (enumDef != nullptr)
    for (const EnumEntry& v : enumDef->entries)
      entries.push_back({v.name, "enum", 1, nullptr, std::string(), std::string()});
  if (cls != nullptr) AppendMembers(cls, entries);
  if (entries.empty()) return;
  ShowCompletion(std::move(entries));
  // Makes OnCaretMoved take the typed prefix from the string node of the member name, not from the
  // text.
  memberCompletion = 1;
}

// Gathers every kind of name for the word being started: the scope, run classes and enums,
// process-wide names, keywords, and function skeletons inside a class.
void TavroLangInterface::GeneralList() {
  completionPrefix.clear();
  const int32_t t = TokenAtPosition(editor->GetCaret().selectionStart - 1);
  if (t < 0) return;
  // Here the token is the typed word itself, not the one after it as in MemberList.
  completionToken = t;
  INode* node = static_cast<size_t>(t) < tokenNodes.size() ? tokenNodes[static_cast<size_t>(t)] : nullptr;
  std::vector<CompletionEntry> entries;
  CollectScopeEntries(node, ParentChain(node), entries);
  const auto addClasses = [&](const NameMap<ClassDef*>& table) {
    for (auto it = table.begin(); it != table.end(); ++it)
      if (it.value() != nullptr)
        entries.push_back({it.key(), "class", it.value()->isInterface ? 2 : 0, nullptr, std::string(), std::string()});
  };
  // These tables belong to the check context, so they are read directly whether or not there is an
  // analysis thread.
  addClasses(checkContext->runClasses);
  for (auto it = checkContext->enums.begin(); it != checkContext->enums.end(); ++it)
    entries.push_back({it.key(), "enum", 1, nullptr, std::string(), std::string()});
  if (HasAnalysisThread()) {
    // The process-wide tables may be changing on the analysis thread.
    entries.insert(entries.end(), globalEntries.begin(), globalEntries.end());
  } else {
    addClasses(TypeTable());
    for (auto it = GlobalObjectTable().begin(); it != GlobalObjectTable().end(); ++it)
      entries.push_back({it.key(), TypeText(it.value().type), 3, nullptr, std::string(), std::string()});
    for (const std::string& name : CompletionClassNames())
      entries.push_back({name, "class", 0, nullptr, std::string(), std::string()});
    for (auto it = EnumTable().begin(); it != EnumTable().end(); ++it)
      entries.push_back({it.key(), "enum", 1, nullptr, std::string(), std::string()});
    addClasses(ScriptClassTable());
  }
  for (const char* k : kKeywords) entries.push_back({k, "keyword", 1, nullptr, std::string(), std::string()});
  // Inside a class body: its virtual methods to override, its interfaces' functions to implement.
  if (node != nullptr && node->kind == kBlockNode && t > 0 && tokenNodes[static_cast<size_t>(t - 1)] != nullptr &&
      tokenNodes[static_cast<size_t>(t - 1)]->kind == kClassDef)
    node = tokenNodes[static_cast<size_t>(t - 1)];
  // Works on the class found at the caret or, for its opening brace, the class node of the token
  // before.
  if (node != nullptr && node->kind == kClassDef) {
    auto* cls = static_cast<ClassDef*>(node);
    for (auto it = cls->members.begin(); it != cls->members.end(); ++it) {
      INode* m = it.value();
      if (m == nullptr || m->kind != kFunctionDef || !static_cast<FunctionDef*>(m)->isVirtual) continue;
      auto* f = static_cast<FunctionDef*>(m);
      const auto& args = f->signature.args;
      // The signature's last type is the result; returnType steps in when the signature is empty.
      // The head stops before the closing parenthesis, which AcceptSelected adds with the body.
      std::string head = "override " + (args.empty() ? f->returnType.ToString(false) : args.back().ToString(false)) +
                         " " + f->name + "(";
      AppendParameters(head, f, false);
      // The name is only what the list shows and sorts by. A non-empty skeleton, here `head`, is
      // inserted in its place.
      entries.push_back({it.key() + " (Create Override)", std::string(), 3, m, std::string(), head});
    }
    for (ClassDef* i : cls->interfaces) {
      if (i == nullptr) continue;
      for (IFunctionDef* f : i->interfaceFunctions) {
        if (f == nullptr) continue;
        // Same skeleton form as an override, but without the keyword.
        std::string head = f->returnType.ToString(false) + " " + f->name + "(";
        AppendInterfaceParameters(head, f, false);
        entries.push_back({f->name + " (Create Implementation)", std::string(), 3, f, std::string(), head});
      }
    }
  }
  ShowCompletion(std::move(entries));
  // The list is a general one before the caret selects in it: left at 1
  // from a member list, the selection would close it as no member name.
  memberCompletion = 0;
  // Selects the entry that matches the letter just typed, or closes the popup if the caret is not
  // within the token.
  OnCaretMoved();
}

namespace {

// One line for each constructor, the result type first and then `prefix`, which already ends in
// "(". A class without constructors gives an empty string.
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

// Builds the tooltip from the construct at the caret: a new expression, or a call of a type, a
// member or some other value. The later, more specific cases replace the text set by the general
// ones.
void TavroLangInterface::SignatureHelp() {
  const int32_t t = TokenAtPosition(editor->GetCaret().selectionStart - 1);
  if (t < 0) return;
  // Remembered so that OnCaretMoved can hide the tooltip once the caret leaves this token's node.
  signatureToken = t;
  INode* node = static_cast<size_t>(t) < tokenNodes.size() ? tokenNodes[static_cast<size_t>(t)] : nullptr;
  if (node == nullptr) return;
  std::string text;
  if (node->kind == kNewNode) {
    const bpType& type = static_cast<NewNode*>(node)->type;
    text = type.ToString(false);
    // A type without constructors shows just its name.
    if (type.classDef != nullptr && type.classDef->constructors != nullptr)
      text = ConstructorLines(type.classDef, "new " + type.name + "(");
  } else if (node->kind == kFunctionCallNode) {
    auto* call = static_cast<FunctionCallNode*>(node);
    INode* f = call->callee != nullptr ? call->callee : call->originalCallee;
    if (f == nullptr) return;
    text = TypeText(f->GetType());
    const bpType* ft = f->GetType();
    // A plain name that stands for a type: the call creates an object, so its constructors are
    // shown.
    if (f->kind == kVarNode && ft != nullptr && ft->kind == TypeKind::Type && ft->classDef != nullptr &&
        ft->classDef->constructors != nullptr) {
      text = ConstructorLines(ft->classDef, "new " + ft->ToString(false) + "(");
    } else if (f->kind == kIndexNode) {
      auto* index = static_cast<IndexNode*>(f);
      const bpType* ot = index->object != nullptr ? index->object->GetType() : nullptr;
      std::string d;
      if (ot != nullptr)
        d = ot->kind == TypeKind::Class || ot->kind == TypeKind::Type || ot->kind == TypeKind::Array
                ? ot->name
                : ot->ToString(false);
      // Only a constant string key names a member; for another key the name stays empty and no
      // parameters are looked up.
      const std::string memberName =
          index->key != nullptr && index->key->kind == kStringNode ? static_cast<StringNode*>(index->key)->text : "";
      const std::string prefix = d + "." + memberName + "(";
      // Stays as the whole text when the member is not resolved to a function or an overload set.
      text = prefix;
      // Called on a type there is no receiver, so the first parameter is one the caller writes and
      // is shown.
      const bool fromFirst = ot != nullptr && ot->kind == TypeKind::Type;
      const bool named = index->key != nullptr && index->key->kind == kStringNode;
      if (index->member != nullptr && named && index->member->kind == kFunctionDef) {
        auto* fn = static_cast<FunctionDef*>(index->member);
        text = fn->returnType.ToString(false) + " " + prefix;
        AppendParameters(text, fn, fromFirst);
        text += ")";
      } else if (index->member != nullptr && named && index->member->kind == kOverloadNode) {
        text.clear();
        // Each overload gets its own line in the tooltip.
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
  if (text.empty()) {
    HideSignature();
  } else {
    ShowSignature(text);
  }
}

// Called on caret moves and by GeneralList. It hides the tooltip when the caret leaves its node,
// then closes the list or moves its selection to match the word at the caret.
void TavroLangInterface::OnCaretMoved() {
  const int32_t caret = editor->GetCaret().caret;
  if (signatureToken != -1) {
    // tokenPositions holds two numbers for each token, its first and its last position, hence the
    // factor 2 here and below.
    if (static_cast<size_t>(signatureToken) * 2 < tokenPositions.size()) {
      INode* node = tokenNodes[static_cast<size_t>(signatureToken)];
      if (node == nullptr || node->span.firstToken < 0 ||
          caret < tokenPositions[static_cast<size_t>(node->span.firstToken) * 2] ||
          caret > tokenPositions[static_cast<size_t>(node->span.lastToken) * 2 + 1] + 1) {
        signatureToken = -1;
        HideSignature();
      }
    } else {
      HideSignature();
    }
  }
  if (!popupVisible) return;
  if (completionToken < 0 || static_cast<size_t>(completionToken) * 2 >= tokenPositions.size()) {
    ClosePopup();
    return;
  }
  const int32_t s = tokenPositions[static_cast<size_t>(completionToken) * 2];
  const int32_t e = tokenPositions[static_cast<size_t>(completionToken) * 2 + 1];
  // The last position is inclusive, and the caret may also stand right behind it: a token from 4
  // to 6 keeps the list open for carets 4 to 7.
  if (caret < s || caret > e + 1) {
    ClosePopup();
    return;
  }
  if (memberCompletion == 1) {
    INode* node = tokenNodes[static_cast<size_t>(completionToken)];
    // No node for the name yet: the list stays open with its selection unchanged.
    if (node == nullptr) return;
    if (node->kind == kStringNode) {
      SelectPrefix(static_cast<StringNode*>(node)->text);
      return;
    }
    // The token turned out not to be a member name, so a member list no longer fits.
    ClosePopup();
  } else if (memberCompletion == 0) {
    const std::string& text = editor->GetText();
    // The positions come from the analysis and may lie beyond the present text, so they are
    // checked before cutting. The whole token is the prefix, including what stands right of the
    // caret.
    if (static_cast<size_t>(e) < text.size() && s <= e)
      SelectPrefix(text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s + 1)));
  }
}

// Selects the first entry that starts with `prefix`, matching case although the sort ignores it:
// in "bar", "Box" the prefix "B" selects "Box". An empty prefix takes the first row; without a
// match the selection stays.
void TavroLangInterface::SelectPrefix(const std::string& prefix) {
  if (popupList == nullptr) return;
  const auto& entries = completionData->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name.compare(0, prefix.size(), prefix) == 0) {
      popupList->SetSelection(static_cast<int32_t>(i));
      return;
    }
  }
}

// True lets the editor handle the event, false ends it here. With no popup shown all keys pass.
bool TavroLangInterface::CompletionKeyFilter(Event* event) {
  if (event->type != EventType::KeyDown && event->type != EventType::KeyUp) return true;
  if (!popupVisible || popup == nullptr) return true;
  switch (event->key) {
    case kServiceKeyUp:
    case kServiceKeyDown:
      // The list moves its selection; the move is no choice.
      completionData->keyboardNavigation = true;
      popup->HandleEvent(event);
      completionData->keyboardNavigation = false;
      return false;
    case kServiceKeyEscape:
      ClosePopup();
      return false;
    case kServiceKeyTab:
      // The press is swallowed too, or the editor would act on the Tab before the release accepts
      // the entry.
      if (event->type == EventType::KeyUp) AcceptSelected();
      return false;
    default:
      return true;
  }
}

// Replaces the part of the word before the caret with the selected entry, its prefix or its
// skeleton, then closes the list. It serves the Tab key and, through OnSelectionChanged, a row
// picked by the user.
void TavroLangInterface::AcceptSelected() {
  const int32_t i = popupList != nullptr ? popupList->GetSelection() : -1;
  if (completionData == nullptr || i < 0 || i >= completionData->GetCount()) {
    // Nothing to insert from an empty list.
    completionPrefix.clear();
    ClosePopup();
    return;
  }
  // Held until the function returns, so both the removal and the insertion happen under the one
  // lock.
  TMutexLocker locker(EditorStylingLock());
  std::string& text = editor->GetText();
  TextCursor& cursor = editor->GetCaret();
  int32_t p = std::clamp<int32_t>(cursor.selectionStart, 0, static_cast<int32_t>(text.size()));
  const int32_t old = p;
  // Right after a dot or a blank nothing has been typed yet and nothing is removed. In "foo.ba"
  // with the caret at 6 the search stops at the dot at 3, so p becomes 4.
  if (p > 0 && std::isalnum(static_cast<unsigned char>(text[static_cast<size_t>(p - 1)]))) {
    int32_t k = p - 1;
    while (k >= 0 && std::string_view("\t\n ()],.[").find(text[static_cast<size_t>(k)]) == std::string_view::npos) --k;
    p = k + 1;
  }
  if (p != old) {
    // The negative length reports a removal, for p = 4 and old = 6 a change of -2, while the bytes
    // are still in the text.
    editor->OnTextChanged(p, p - old);
    text.erase(static_cast<size_t>(p), static_cast<size_t>(old - p));
    cursor.caret = cursor.selectionStart = cursor.selectionEnd = p;
  }
  // A copy, so the steps below do not depend on the list keeping its entries.
  const CompletionEntry entry = completionData->entries[static_cast<size_t>(i)];
  std::string insert = entry.name;
  // -1 puts the caret behind the inserted text; a skeleton sets the place inside its body instead.
  int32_t offset = -1;
  if (!entry.skeleton.empty()) {
    int32_t n = 0;
    const int32_t line = editor->LineOfPosition(cursor.caret);
    if (line >= 1) {
      char stop = '\0';
      // The body takes the indentation of the line it is inserted in; the first line of the text
      // is treated as not indented.
      n = IndentOf(text, static_cast<size_t>(LineStartOf(*editor, line)), &stop);
    }
    insert = entry.skeleton + ")\n" + std::string(static_cast<size_t>(n), ' ') + "{\n" +
             std::string(static_cast<size_t>(n + 2), ' ');
    // Taken before the closing brace is added, so the caret lands on the empty body line. With n =
    // 2 the braces stand at column 2 and the caret at column 4.
    offset = static_cast<int32_t>(insert.size());
    insert += "\n" + std::string(static_cast<size_t>(n), ' ') + "}";
  }
  if (!completionPrefix.empty()) {
    insert = completionPrefix + insert;
    // The prefix shifts the body by its own length, so the caret's place has to move with it.
    if (offset >= 0) offset += static_cast<int32_t>(completionPrefix.size());
  }
  // Used once; a later list sets its own.
  completionPrefix.clear();
  const int32_t at = std::clamp<int32_t>(cursor.caret, 0, static_cast<int32_t>(text.size()));
  text.insert(static_cast<size_t>(at), insert);
  editor->OnTextChanged(at, static_cast<int32_t>(insert.size()));
  cursor.caret = cursor.selectionStart = cursor.selectionEnd =
      at + (offset < 0 ? static_cast<int32_t>(insert.size()) : offset);
  editor->Relayout();
  editor->CallChangeHandlers(0);
  ClosePopup();
}
