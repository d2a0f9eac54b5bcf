#include "objectmodel/project_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/text/format.h"
#include "foundation/text/near_names.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/model_globals.h"
#include "objectmodel/project_document.h"
#include "objectmodel/table.h"
#include "objectmodel/type_group.h"
#include "objectmodel/xml_names.h"

// How far "the database is left as it was" goes: the check walk runs the
// same code as the writing walk with `apply` clear, so every structural
// error (root, version, tables and their identifiers, type groups, object
// ids, end tags, sprite children, nesting depth) is found before anything is
// written. The check resolves field kinds with the layouts the database has
// when the load starts; when the document has another data version, an
// error that only that version's field kinds reveal (a sprite field that the
// current layouts lack) is found by the writing walk alone, after the
// database was emptied. Values themselves are never refused. A project of
// the database's own version is walked once instead (see WalkDocument): its
// layouts do not change, the check would find exactly what that walk finds,
// and the contents set aside before it come back when it fails.

namespace {

TKestralune* g_database = nullptr;
// A first phase that succeeded leaves its document for the second.
bool g_keptForSecondPhase = false;

constexpr char16_t kPrefix[] = u"Error reading project file. ";
constexpr char16_t kWarningPrefix[] = u"Warning reading project file: ";

// The links of the project being read; a first phase leaves them for the
// second, which checks them once the whole project is in.
std::vector<TLinkCheck> g_linkChecks;

using TNode = rapidxml::xml_node<char>;
using TAttr = rapidxml::xml_attribute<char>;
using TState = TProjectFileReader::TLoaderState;

TString Wide(const char* text, size_t size) { return WideFromUtf8(std::string(text, size).c_str()); }
TString NodeName(const TNode* node) { return Wide(node->name(), node->name_size()); }
TString IdName(int32_t id) { return GetXMLNameWide(id); }

int32_t AttrId(const TAttr* a) { return FindXMLNameId(a->name(), a->name_size()); }
const char* Begin(const TAttr* a) { return a->value(); }
const char* End(const TAttr* a) { return a->value() + a->value_size(); }
int32_t AttrInt(const TAttr* a) { return StringToInt(Begin(a), End(a)); }
bool AttrBool(const TAttr* a) {
  bool v = false;
  ParseLoadedScalar(Begin(a), End(a), kFieldBool, &v);
  return v;
}

// ---- warnings ------------------------------------------------------------------
// What the writer never writes but a person may: a malformed value, an
// attribute nobody reads, a link to no object. The value is kept as read (the
// stored files rely on those rules) and each is warned once, by the writing
// walk, with its place.

TString PlaceSuffix(const TState& s, const char* at) {
  const TString place = s.document ? s.document->PlaceOf(at) : TString();
  return place.empty() ? place : TString(u" (" + place + u")");
}

// `Element name="value"`, or `name="value"` for an attribute of an object's own element.
TString AttrShown(const TNode* element, const TAttr* a) {
  TString shown = element ? NodeName(element) + u" " : TString();
  return shown + Wide(a->name(), a->name_size()) + u"=\"" + Wide(a->value(), a->value_size()) + u"\"";
}

void Warn(const TState& s, const char* at, const TString& what) {
  KES_LOG(kLogWarning, u"%s%s%s", kWarningPrefix, what, PlaceSuffix(s, at));
}

// A colour field ("FontColor", "ParticleBlendColor2", a sprite's
// "TranspColor"): an int whose warning says how a colour is written.
bool IsColourName(std::string_view name) {
  while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
  return name.ends_with("Color");
}

// A value of a scalar kind that the writer would not have written.
void CheckScalar(const TState& s, const TNode* element, const TAttr* a, int32_t kind) {
  if (!s.apply || IsWellFormedScalar(Begin(a), End(a), kind)) return;
  TString read;
  const char16_t* problem = u"";
  switch (kind) {
    case kFieldBool: {
      bool v = false;
      ParseLoadedScalar(Begin(a), End(a), kFieldBool, &v);
      problem = u"is neither T nor F";
      read = v ? u"true" : u"false";
      break;
    }
    case kFieldInt:
      problem = u"is not a whole number of 32 bits";
      read = WideFromUtf8(std::to_string(StringToInt(Begin(a), End(a))).c_str());
      // Hexadecimal and "#RRGGBB" forms are read by the same rule as any int.
      if (IsColourName(std::string_view(a->name(), a->name_size())))
        read +=
            u"; a colour is written as the decimal value of 0xBBGGRR, red in the low byte (white 16777215, red "
            u"255, blue 16711680)";
      break;
    case kFieldFloat: {
      float v = 0.0f;
      ParseLoadedScalar(Begin(a), End(a), kFieldFloat, &v);
      char text[64];
      auto r = std::to_chars(text, text + sizeof text, v);
      problem = u"is not a number";
      read = Wide(text, size_t(r.ptr - text));
      break;
    }
    default:
      return;
  }
  Warn(s, a->name(), AttrShown(element, a) + u" " + problem + u"; it is read as " + read);
}

// The attribute field of `layout` that a misspelt attribute name most likely
// meant; empty when none is near enough.
std::string NearestAttributeField(const TTypeGroup* layout, const TAttr* a) {
  if (!layout) return std::string();
  std::vector<std::string> names;
  for (const TFieldDescriptor& d : layout->Fields()) {
    if (d.GetKind() < kFieldBool || d.GetKind() > kFieldFloat) continue;
    if (const char* name = GetXMLName(d.GetFieldId()); name && *name) names.emplace_back(name);
  }
  // Two slips in a field name of a dozen letters or more are still a typo.
  return NearestName(std::string_view(a->name(), a->name_size()), names, 2);
}

// An attribute that the reader does not read where it stands; a field of
// `layout` near its name is given as a hint.
void WarnUnread(const TState& s, const TNode* element, const TAttr* a, const TString& owner,
                const TTypeGroup* layout = nullptr) {
  if (!s.apply) return;
  TString what = AttrShown(element, a) + (owner.empty() ? TString(u" is not read") : u" is no field of " + owner) +
                 u"; it is ignored";
  if (const std::string near = NearestAttributeField(layout, a); !near.empty())
    what += u"; did you mean " + WideFromUtf8(near.c_str()) + u"?";
  Warn(s, a->name(), what);
}

int32_t CheckedInt(const TState& s, const TNode* element, const TAttr* a) {
  CheckScalar(s, element, a, kFieldInt);
  return AttrInt(a);
}
bool CheckedBool(const TState& s, const TNode* element, const TAttr* a) {
  CheckScalar(s, element, a, kFieldBool);
  return AttrBool(a);
}

// The owner named in a warning about an object's attribute.
TString OwnerName(const TState& s) {
  if (!s.table) return u"the game";
  return u"the table " + IdName(s.table->GetDescriptionId());
}

void NoteLink(TState& s, const TNode* node, const TObjectId& target, int32_t fieldId) {
  if (s.linkChecks && s.apply && !target.IsNone()) s.linkChecks->push_back({target, fieldId, node->name()});
}

// Structural errors set the flag and are logged (the check walk logs them;
// a writing walk after a passed check logs what only it can find).
// The format's first %s is the prefix.
// " (FILE, line L, column C)" of the element being read; empty when unknown.
TString PlaceOf(const TState& s) {
  const TString place = s.document ? s.document->PlaceOf(s.at) : TString();
  return place.empty() ? place : TString(u" (" + place + u")");
}

// The arguments are texts and numbers (the format checks them), which the
// engine's formatter takes as they are.
template <class... Args>
void Fail(TState& s, TWideLogFormat<const char16_t*, std::type_identity_t<Args>...> format, const Args&... args) {
  s.error = true;
  KES_LOG(kLogError, u"%s%s", FormatWide(format.c_str(), kPrefix, args...), PlaceOf(s));
}

int32_t CountElementChildren(const TNode* node) {
  int32_t n = 0;
  for (const TNode* c = node->first_node(); c; c = c->next_sibling()) {
    if (c->type() == rapidxml::node_element) ++n;
  }
  return n;
}

void ClearFieldState(TState& s) {
  s.fieldId = -1;
  s.fieldKind = -1;
  s.slot = nullptr;
  s.list = nullptr;
  s.sprite = nullptr;
}

void Post(TState& s, int32_t tableIndex) {
  if (!s.apply || !s.progressHandler) return;
  LoadSaveProgressEvent event;
  event.Text = u"ProgressLoad%s";
  event.PerTable = 1;
  PostProgress(s.progressHandler, event, tableIndex);
}

// The six names that older savegames used for the active-object tables.
int32_t OldSavegameName(const TNode* node, int32_t& tableIndex) {
  struct Name {
    const char* text;
    int32_t id;
    int32_t table;
  };
  static const Name names[] = {
      {"TextsSave", 532, 24}, {"ActionsSave", 534, 25}, {"AnimationsSave", 536, 26},
      {"TextSave", 531, -1},  {"ActionSave", 533, -1},  {"AnimationSave", 535, -1},
  };
  for (const Name& n : names) {
    if (node->name_size() == std::strlen(n.text) && std::memcmp(node->name(), n.text, node->name_size()) == 0) {
      tableIndex = n.table;
      return n.id;
    }
  }
  return -1;
}

// ---- values --------------------------------------------------------------------

void ReadPoint(const TState& s, const TNode* node, TPoint& p, int32_t absent) {
  p.x = absent;
  p.y = absent;
  for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
    switch (AttrId(a)) {
      case kXmlX:
        p.x = CheckedInt(s, node, a);
        break;
      case kXmlY:
        p.y = CheckedInt(s, node, a);
        break;
      default:
        WarnUnread(s, node, a, TString());
        break;
    }
  }
}

void ReadRect(const TState& s, const TNode* node, TRect& r) {
  int64_t top = 0, left = 0, bottom = 0, right = 0;
  for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
    switch (AttrId(a)) {
      case kXmlTop:
        top = CheckedInt(s, node, a);
        break;
      case kXmlLeft:
        left = CheckedInt(s, node, a);
        break;
      case kXmlBottom:
        bottom = CheckedInt(s, node, a);
        break;
      case kXmlRight:
        right = CheckedInt(s, node, a);
        break;
      default:
        WarnUnread(s, node, a, TString());
        break;
    }
  }
  r.y = int32_t(top);
  r.x = int32_t(left);
  // Edges are inclusive; an inverted pair keeps the previous extent. The
  // arithmetic is wide so edges near the limits cannot overflow.
  if (right + 1 > left) r.width = int32_t(uint32_t(right - left + 1));
  if (bottom + 1 > top) r.height = int32_t(uint32_t(bottom - top + 1));
}

void ReadSpriteAttributes(const TState& s, const TNode* node, TSprite& sprite) {
  int32_t pause = 0, transparency = -1;
  uint32_t colour = 0;
  for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
    switch (AttrId(a)) {
      case kXmlName:
        sprite.SetName(TCompactString(Begin(a), End(a)));
        break;
      case kXmlPath:
        ParseLoadedScalar(Begin(a), End(a), kFieldPath, &sprite.GetPath());
        break;
      case kXmlPause:
        pause = CheckedInt(s, node, a);
        break;
      case kXmlTransparency:
        transparency = CheckedInt(s, node, a);
        break;
      case kXmlTranspColor:
        colour = uint32_t(CheckedInt(s, node, a));
        break;
      default:
        WarnUnread(s, node, a, TString());
        break;
    }
  }
  sprite.SetPause(pause);
  sprite.SetTransparency(transparency, colour);
}

struct TLinkAttributes {
  int32_t id = -1;
  int32_t table = -2;
  bool parent = false;
  bool any = false;
};

TLinkAttributes ReadLinkAttributes(const TState& s, const TNode* node) {
  TLinkAttributes l;
  for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
    switch (AttrId(a)) {
      case kXmlId:
        l.id = CheckedInt(s, node, a);
        break;
      case kXmlTableId:
        l.table = CheckedInt(s, node, a);
        break;
      case kXmlParentLink:
        l.parent = CheckedBool(s, node, a);
        break;
      case kXmlLinkAny:
        l.any = CheckedBool(s, node, a);
        break;
      default:
        WarnUnread(s, node, a, TString());
        break;
    }
  }
  return l;
}

const TAttr* FirstAttr(const TNode* node, int32_t id, int32_t orId = -2) {
  for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
    const int32_t got = AttrId(a);
    if (got == id || got == orId) return a;
  }
  return nullptr;
}

TObjectId OwnerId(const TState& s) { return s.object ? s.object->GetId() : TObjectId(); }

// A sprite element, either the sprite field itself or a sprite-list item.
void EnterSprite(TState& s, const TNode* node, int32_t id, TSprite* sprite) {
  if (sprite) ReadSpriteAttributes(s, node, *sprite);
  s.spriteElementId = id;
  s.sprite = sprite;
  s.mode = 5;
}

void StartFieldElement(TState& s, const TNode* node, int32_t id) {
  s.fieldId = id;
  const TFieldDescriptor* d = s.apply ? &s.typeGroup->FindFieldOrDefault(id) : s.typeGroup->FindField(id);
  s.fieldKind = d ? d->GetKind() : -1;
  s.slot = nullptr;
  s.list = nullptr;
  if (s.apply && d && s.fieldKind != -1 && s.object && s.object->GetDataGroup()) {
    s.slot = s.object->GetDataGroup()->GetSlot(*d);
  }
  void* slot = s.slot;
  switch (s.fieldKind) {
    case kFieldPoint:
      if (slot) ReadPoint(s, node, SlotPoint(slot), -1);
      break;
    case kFieldRect:
      if (slot) ReadRect(s, node, SlotRect(slot));
      break;
    case kFieldSprite:
      EnterSprite(s, node, id, slot ? &SlotSprite(slot) : nullptr);
      break;
    case kFieldLink: {
      if (!slot) break;
      const TLinkAttributes l = ReadLinkAttributes(s, node);
      TLink& link = SlotLink(slot);
      if (s.savegame && !link.IsEmpty() && !link.IsParentLink()) {
        s.database->RemoveLinkRecord(OwnerId(s), link.GetTarget(), link.GetFieldId());
      }
      link.SetFromAttributes(l.id, l.table, id, l.parent, l.any);
      if (!l.any) NoteLink(s, node, link.GetTarget(), id);
      if (!l.any) {
        if (l.parent) {
          s.database->AddPendingParent(OwnerId(s), link.GetTarget(), id);
        } else {
          s.database->AddLinkRecord(OwnerId(s), link.GetTarget(), id, false);
        }
      }
      break;
    }
    case kFieldRectList:
    case kFieldSpriteList:
    case kFieldPointList:
    case kFieldStringList:
    case kFieldIntList:
    case kFieldPathList:
    case kFieldFloatList:
    case kFieldLinkList:
    case kFieldTextList:
    case kFieldBoolList: {
      if (!slot) break;
      s.list = slot;
      const size_t n = size_t(CountElementChildren(node));
      switch (s.fieldKind) {
        case kFieldRectList:
          SlotRectList(slot).reserve(SlotRectList(slot).size() + n);
          break;
        case kFieldSpriteList:
          SlotSpriteList(slot).reserve(SlotSpriteList(slot).size() + n);
          break;
        case kFieldPointList:
          SlotPointList(slot).reserve(SlotPointList(slot).size() + n);
          break;
        case kFieldStringList:
        case kFieldPathList:
          SlotStringList(slot).reserve(SlotStringList(slot).size() + n);
          break;
        case kFieldIntList:
          SlotIntList(slot).reserve(SlotIntList(slot).size() + n);
          break;
        case kFieldFloatList:
          SlotFloatList(slot).reserve(SlotFloatList(slot).size() + n);
          break;
        case kFieldTextList:
          SlotTextList(slot).reserve(SlotTextList(slot).size() + n);
          break;
        case kFieldLinkList: {
          TLinkList& links = SlotLinkList(slot);
          if (s.savegame) {
            for (const TLink& link : links) {
              if (!link.IsParentLink()) s.database->RemoveLinkRecord(OwnerId(s), link.GetTarget(), link.GetFieldId());
            }
            links.clear();
          }
          links.reserve(links.size() + n);
          break;
        }
        default:
          break;  // bool lists have no capacity of their own
      }
      break;
    }
    default:
      break;
  }
}

// The attributes an item of a list of this kind holds its value in.
std::span<const int32_t> ItemAttributes(int32_t kind) {
  static constexpr int32_t kInts[] = {kXmlInt};
  static constexpr int32_t kFloats[] = {kXmlFloat};
  static constexpr int32_t kStrings[] = {kXmlText, kXmlPath};
  static constexpr int32_t kPaths[] = {kXmlPath};
  static constexpr int32_t kBools[] = {kXmlValue};
  static constexpr int32_t kTexts[] = {kXmlTextElement, 209, kXmlPath, kXmlInt};
  switch (kind) {
    case kFieldIntList:
      return kInts;
    case kFieldFloatList:
      return kFloats;
    case kFieldStringList:
      return kStrings;
    case kFieldPathList:
      return kPaths;
    case kFieldBoolList:
      return kBools;
    case kFieldTextList:
      return kTexts;
    default:
      return {};
  }
}

// One child of a list field.
void ReadListItem(TState& s, const TNode* node, int32_t id) {
  if (s.fieldKind == kFieldSpriteList) {
    TSprite* sprite = nullptr;
    if (s.list) {
      TSpriteList& sprites = SlotSpriteList(s.list);
      sprites.emplace_back();
      sprite = &sprites.back();
    }
    EnterSprite(s, node, id, sprite);
    return;
  }
  if (!s.list) return;
  if (const std::span<const int32_t> read = ItemAttributes(s.fieldKind); !read.empty() && s.apply) {
    for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
      if (std::find(read.begin(), read.end(), AttrId(a)) == read.end()) WarnUnread(s, node, a, TString());
    }
  }
  void* list = s.list;
  switch (s.fieldKind) {
    case kFieldPointList: {
      TPoint p;
      ReadPoint(s, node, p, -1);
      SlotPointList(list).push_back(p);
      break;
    }
    case kFieldRectList: {
      TRect r;
      ReadRect(s, node, r);
      SlotRectList(list).push_back(r);
      break;
    }
    case kFieldIntList:
      for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
        if (a->name_size() == 3 && std::memcmp(a->name(), "int", 3) == 0) {
          SlotIntList(list).push_back(CheckedInt(s, node, a));
          break;
        }
      }
      break;
    case kFieldFloatList:
      if (const TAttr* a = FirstAttr(node, kXmlFloat)) {
        CheckScalar(s, node, a, kFieldFloat);
        float v = 0.0f;
        ParseLoadedScalar(Begin(a), End(a), kFieldFloat, &v);
        SlotFloatList(list).push_back(v);
      }
      break;
    case kFieldStringList:
      if (const TAttr* a = FirstAttr(node, kXmlText, kXmlPath)) SlotStringList(list).emplace_back(Begin(a), End(a));
      break;
    case kFieldPathList:
      if (const TAttr* a = FirstAttr(node, kXmlPath)) {
        TCompactString path;
        ParseLoadedScalar(Begin(a), End(a), kFieldPath, &path);
        SlotStringList(list).push_back(path);
      }
      break;
    case kFieldBoolList:
      if (const TAttr* a = FirstAttr(node, kXmlValue)) {
        CheckScalar(s, node, a, kFieldBool);
        SlotBoolList(list).PushBack(a->value_size() == 1 && a->value()[0] == 'T');
      }
      break;
    case kFieldTextList: {
      TTextList& texts = SlotTextList(list);
      texts.emplace_back();
      TLanguageText& entry = texts.back();
      for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
        const int32_t aid = AttrId(a);
        if (aid == kXmlTextElement || aid == 209) {
          entry.text.SetRange(Begin(a), End(a));
        } else if (aid == kXmlPath) {
          entry.sound.SetRange(Begin(a), End(a));
        } else if (aid == kXmlInt) {
          entry.language = CheckedInt(s, node, a);
        }
      }
      break;
    }
    case kFieldLinkList: {
      const TLinkAttributes l = ReadLinkAttributes(s, node);
      TLink link;
      if (l.any) {
        link.MakeAny(true);
      } else {
        link.Set(TObjectId(l.id, l.table), s.fieldId, l.parent);
        NoteLink(s, node, link.GetTarget(), s.fieldId);
      }
      SlotLinkList(list).push_back(link);
      break;
    }
    default:
      break;
  }
}

// ---- start processing -------------------------------------------------------

// False ends the walk of the sibling list.
bool StartRoot(TState& s, const TNode* node, int32_t id) {
  if (id != s.rootId) {
    Fail(s, u"%sExpected tag %s but found %s", IdName(s.rootId).c_str(), NodeName(node).c_str());
    return false;
  }
  int32_t version = -1, projectType = -1, revision = -1;
  // A second phase reads the root again: the first has warned of it.
  TState quiet;
  quiet.apply = false;
  const TState& warn = s.phase == kLoadPhaseSecond ? quiet : s;
  for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
    switch (AttrId(a)) {
      case kXmlVersion:
        version = CheckedInt(warn, node, a);
        break;
      case kXmlProjectType:
        projectType = CheckedInt(warn, node, a);
        break;
      case kXmlRevision:
        revision = CheckedInt(warn, node, a);
        break;
      default:
        WarnUnread(warn, node, a, TString());
        break;
    }
  }
  if (version == -1) {
    Fail(s, u"%sMissing file version.");
    return true;
  }
  s.version = version;
  if (s.apply) {
    TKestralune& db = *s.database;
    if (s.versionOut) *s.versionOut = version;
    // Layouts follow the document's version; a savegame's objects then get
    // legacy blocks that match them.
    if (version != db.GetDataVersion()) {
      db.SetDataVersion(version);
      if (TKestraluneObject* game = db.GameObject(); game && game->GetDataGroup()) {
        game->GetDataGroup()->RebuildLegacyBlock();
      }
      if (s.savegame) db.RebuildLegacyBlocks();
    }
    if (!s.savegame) {
      db.SetProjectType(projectType);
      db.SetRevision(revision);
    }
    if (GetOrderedTablesSwitch()) db.SortTablesForLoading();
  }
  s.mode = 2;
  return true;
}

void StartGameObject(TState& s, const TNode* node, int32_t id) {
  TKestralune& db = *s.database;
  Post(s, -1);
  TKestraluneObject* game = db.GameObject();
  if (!s.skip) {
    const TTypeGroup* layout = db.GetGameTypeGroup();
    if (!game || !game->GetDataGroup() || !layout) {
      Fail(s, u"%sCould not find type group for game object.");
    } else {
      int32_t lastModified = -1;
      for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
        const int32_t aid = AttrId(a);
        if (aid == -1) WarnUnread(s, nullptr, a, u"the game", layout);
        if (aid == -1 || aid == kXmlName || aid == kXmlId || aid == kXmlOrder) continue;
        if (aid == kXmlLastModified) {
          lastModified = CheckedInt(s, nullptr, a);
          continue;
        }
        if (!s.apply) continue;
        const TFieldDescriptor& d = layout->FindFieldOrDefault(aid);
        if (d.GetKind() < kFieldBool || d.GetKind() > kFieldFloat) {
          WarnUnread(s, nullptr, a, u"the game", layout);
          continue;
        }
        CheckScalar(s, nullptr, a, d.GetKind());
        if (void* slot = game->GetDataGroup()->GetSlot(d)) ParseLoadedScalar(Begin(a), End(a), d.GetKind(), slot);
      }
      if (s.apply && s.phase != kLoadPhaseSecond) {
        game->GetDataGroup()->SetLoadedIdentity(TObjectId::kGameObjectId, 1, lastModified, TCompactString());
      }
    }
  }
  const bool usable = game && game->GetDataGroup() && db.GetGameTypeGroup();
  s.object = s.apply && usable ? game : nullptr;
  s.hasObject = usable;
  s.objectId = TObjectId::kGameObjectId;
  s.objectElementId = id;
  s.typeGroup = db.GetGameTypeGroup();
  s.table = nullptr;
  s.mode = 4;
}

void StartTable(TState& s, const TNode* node, int32_t id, int32_t oldIndex) {
  TKestralune& db = *s.database;
  const int32_t index = oldIndex >= 0 ? oldIndex : db.GetTableIndex(id, s.apply);
  Post(s, index);
  s.tableElementId = id;
  const int32_t firstPhaseTable = db.GetFileLayout().firstPhaseTable;
  if ((s.phase == kLoadPhaseFirst && index != firstPhaseTable) ||
      (s.phase == kLoadPhaseSecond && index == firstPhaseTable)) {
    s.mode = 3;
    s.skip = true;
    return;
  }
  TTable* table = nullptr;
  if (!db.GetTable(index, table) || !table) {
    Fail(s, u"%sFailed to get table %s (identifier %d).", NodeName(node).c_str(), index);
    return;
  }
  int32_t tableId = -2, versionedId = -1;
  for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
    switch (AttrId(a)) {
      case kXmlTableId:
        tableId = CheckedInt(s, node, a);
        break;
      case kXmlVersionedId:
        versionedId = CheckedInt(s, node, a);
        break;
      case kXmlNewId:
        // The next free id follows from the objects read.
        break;
      default:
        WarnUnread(s, node, a, TString());
        break;
    }
  }
  const TString tableName = IdName(table->GetDescriptionId());
  if (tableId != table->GetTableIndex()) {
    Fail(s, u"%sTable %s has invalid identifier. Expected identifier %d but found %d.", tableName.c_str(),
         table->GetTableIndex(), tableId);
    return;
  }
  if (s.apply && !s.savegame) table->SetVersionedId(versionedId);
  if (!table->GetTypeGroup()) {
    Fail(s, u"%sCould not find type group for table %s", tableName.c_str());
    return;
  }
  s.table = table;
  s.typeGroup = table->GetTypeGroup();
  s.mode = 3;
}

void StartObject(TState& s, const TNode* node, int32_t id) {
  if (s.skip || s.hasObject) return;
  s.objectElementId = id;
  const TAttr* name = nullptr;
  int32_t objectId = -1, order = -1, lastModified = -1;
  int seen = 0;
  // Each name is looked up once: the value attributes are kept for after
  // the object exists (a longer list is looked up again then).
  struct TValueAttr {
    const TAttr* attr;
    int32_t id;
  };
  TValueAttr values[32];
  int32_t valueCount = 0;
  bool moreValues = false;
  for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
    const int32_t aid = AttrId(a);
    if (seen < 4) {
      switch (aid) {
        case kXmlName:
          name = a;
          ++seen;
          break;
        case kXmlId:
          objectId = CheckedInt(s, nullptr, a);
          ++seen;
          break;
        case kXmlOrder:
          order = CheckedInt(s, nullptr, a);
          ++seen;
          break;
        case kXmlLastModified:
          lastModified = CheckedInt(s, nullptr, a);
          ++seen;
          break;
        default:
          break;
      }
    }
    if (aid == -1) WarnUnread(s, nullptr, a, OwnerName(s), s.typeGroup);
    if (aid == -1 || aid == kXmlName || aid == kXmlId || aid == kXmlOrder || aid == kXmlLastModified) continue;
    if (valueCount < int32_t(std::size(values))) {
      values[valueCount++] = {a, aid};
    } else {
      moreValues = true;
    }
  }
  TTable& table = *s.table;
  s.objectId = objectId;
  s.object = nullptr;
  s.hasObject = false;
  if (s.savegame && !table.IsSavegameOnly()) {
    // A savegame updates what the project made; objects it lacks are skipped.
    TKestraluneObject* found = s.database->FindObject(TObjectId(objectId, table.GetTableIndex()));
    s.hasObject = found != nullptr;
    if (s.apply) s.object = found;
  } else if (!s.apply) {
    const uint64_t key = (uint64_t(uint32_t(table.GetTableIndex())) << 32) | uint32_t(objectId);
    if (objectId < 0 || objectId > TTable::kMaxObjectId || !s.seenObjects.insert(key).second) {
      Fail(s, u"%sCould not create object %s (id: %d) in table %s.", NodeName(node).c_str(), objectId,
           IdName(table.GetDescriptionId()).c_str());
    } else {
      s.hasObject = true;
    }
  } else if (TKestraluneObject* object = table.CreateObjectForLoad(objectId)) {
    object->GetDataGroup()->SetLoadedIdentity(objectId, order, lastModified, TCompactString());
    if (name) object->SetName(TCompactString(Begin(name), End(name)));
    s.object = object;
    s.hasObject = true;
  } else {
    Fail(s, u"%sCould not create object %s (id: %d) in table %s.", NodeName(node).c_str(), objectId,
         IdName(table.GetDescriptionId()).c_str());
  }
  if (s.object) {
    const TTypeGroup& layout = *s.typeGroup;
    TDataGroup& group = *s.object->GetDataGroup();
    auto apply = [&](const TAttr* a, int32_t aid) {
      const TFieldDescriptor& d = layout.FindFieldOrDefault(aid);
      if (d.GetKind() < kFieldBool || d.GetKind() > kFieldFloat) {
        WarnUnread(s, nullptr, a, OwnerName(s), s.typeGroup);
        return;
      }
      CheckScalar(s, nullptr, a, d.GetKind());
      if (void* slot = group.GetSlot(d)) ParseLoadedScalar(Begin(a), End(a), d.GetKind(), slot);
    };
    if (!moreValues) {
      for (int32_t i = 0; i < valueCount; ++i) apply(values[i].attr, values[i].id);
    } else {
      for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
        const int32_t aid = AttrId(a);
        if (aid == -1 || aid == kXmlName || aid == kXmlId || aid == kXmlOrder || aid == kXmlLastModified) continue;
        apply(a, aid);
      }
    }
  }
  s.mode = 4;
}

void StartField(TState& s, const TNode* node, int32_t id) {
  if (s.skip) return;
  if (!s.hasObject) {
    if (s.fieldId == -1) {
      s.fieldId = id;
      s.fieldKind = -1;
    }
    return;
  }
  if (s.fieldId == -1) {
    if (id != -1) StartFieldElement(s, node, id);
    return;
  }
  ReadListItem(s, node, id);
}

void StartSpriteChild(TState& s, const TNode* node, int32_t id) {
  if (s.skip) return;
  if (id == kXmlPosition) {
    TPoint p;
    ReadPoint(s, node, p, 0);
    if (s.sprite) s.sprite->SetPosition(p);
  } else if (id != kXmlCutting && id != kXmlTransparent) {
    Fail(s, u"%sFailed to read sprite. Expected tag %s but found %s.", IdName(kXmlPosition).c_str(),
         NodeName(node).c_str());
  }
}

// ---- end processing -----------------------------------------------------------

void EndObjects(TState& s, const TNode* node, int32_t id) {
  if (id == s.tableElementId) {
    if (s.hasObject) {
      s.error = true;
      return;
    }
    s.mode = 2;
    s.skip = false;
    s.table = nullptr;
    s.typeGroup = nullptr;
    s.tableElementId = -1;
  } else if (!s.skip) {
    const int32_t expected = s.objectElementId != -1 ? s.objectElementId : s.tableElementId;
    Fail(s, u"%sFound invalid end tag. Excepted %s (id: %d) but found %s (id: %d).", IdName(expected).c_str(), expected,
         NodeName(node).c_str(), id);
  }
}

void EndField(TState& s, int32_t id) {
  if (id == s.fieldId && !s.skip) {
    if (s.fieldKind == kFieldLinkList && s.list) {
      const TObjectId owner = OwnerId(s);
      for (const TLink& link : SlotLinkList(s.list)) {
        if (link.IsParentLink()) {
          s.database->AddPendingParent(owner, link.GetTarget(), link.GetFieldId());
        } else {
          s.database->AddLinkRecord(owner, link.GetTarget(), link.GetFieldId(), false);
        }
      }
    }
    ClearFieldState(s);
  } else if (id == s.objectElementId) {
    // A skipped game object (second phase) was not read again.
    if (s.object && !s.savegame && !s.skip) s.typeGroup->RunStateDefaults(s.object);
    if (s.table) {
      if (s.object) s.table->BumpNextId(s.objectId);
      s.mode = 3;
    } else {
      s.mode = 2;
      s.skip = false;
      s.typeGroup = nullptr;
    }
    s.object = nullptr;
    s.hasObject = false;
    s.objectElementId = -1;
    s.objectId = -1;
  }
}

void EndSprite(TState& s, const TNode* node, int32_t id) {
  if (s.skip) return;
  if (id == s.spriteElementId) {
    s.sprite = nullptr;
    s.spriteElementId = -1;
    s.mode = 4;
    if (id == s.fieldId) ClearFieldState(s);
  } else if (id != kXmlPosition && id != kXmlCutting && id != kXmlTransparent) {
    Fail(s, u"%sFound invalid end tag. Excepted %s (id: %d) or %s (id: %d) but found %s (id: %d).",
         IdName(kXmlPosition).c_str(), int32_t(kXmlPosition), IdName(s.fieldId).c_str(), s.fieldId,
         NodeName(node).c_str(), id);
  }
}

TState MakeState(TKestralune* db, bool savegame, int32_t rootId, int32_t phase, int32_t* versionOut,
                 TSignalSlot* signalReceiver, EventHandler* progressHandler, int32_t tableCount) {
  TState s;
  s.database = db;
  s.savegame = savegame;
  s.rootId = rootId;
  s.phase = phase;
  s.versionOut = versionOut;
  s.signalReceiver = signalReceiver;
  s.progressHandler = progressHandler;
  s.tableCount = tableCount;
  return s;
}

}  // namespace

// ---- scalar texts ---------------------------------------------------------------

int32_t StringToInt(const char* begin, const char* end) {
  if (!begin || !end || begin >= end) return 0;
  const bool negative = *begin == '-';
  if (negative) ++begin;
  uint32_t value = 0;
  for (const char* p = begin; p < end; ++p) {
    value = value * 10u + uint32_t(int32_t(static_cast<unsigned char>(*p)) - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

void ParseLoadedScalar(const char* begin, const char* end, int32_t kind, void* slot) {
  if (!slot) return;
  if (!begin || !end || end < begin) begin = end = nullptr;
  switch (kind) {
    case kFieldBool:
      *static_cast<bool*>(slot) = end - begin == 1 && (*begin == 'T' || *begin == 't');
      break;
    case kFieldInt:
      *static_cast<int32_t*>(slot) = StringToInt(begin, end);
      break;
    case kFieldString:
      static_cast<TCompactString*>(slot)->SetRange(begin, end);
      break;
    case kFieldPath: {
      TCompactString& s = *static_cast<TCompactString*>(slot);
      s.SetRange(begin, end);
      for (int32_t i = 0; i < s.Size(); ++i) {
        if (s.Data()[i] == '\\') s.Data()[i] = '/';
      }
      break;
    }
    case kFieldFloat: {
      // As atof: leading white space, an optional sign, the longest number
      // prefix; 0 when there is none.
      const char* p = begin;
      while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
      bool minus = false;
      if (p < end && (*p == '+' || *p == '-')) minus = *p++ == '-';
      double v = 0.0;
      auto result = std::from_chars(p, end, v, std::chars_format::general);
      if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves v alone then; a huge number is infinite, a tiny one 0.
        std::string text(p, result.ptr);
        v = std::strtod(text.c_str(), nullptr);
      } else if (result.ec != std::errc()) {
        v = 0.0;
      }
      *static_cast<float*>(slot) = float(minus ? -v : v);
      break;
    }
    default:
      break;
  }
}

bool IsWellFormedScalar(const char* begin, const char* end, int32_t kind) {
  if (!begin || !end || end < begin) begin = end = nullptr;
  switch (kind) {
    case kFieldBool:
      return end - begin == 1 && (*begin == 'T' || *begin == 't' || *begin == 'F' || *begin == 'f');
    case kFieldInt: {
      // Colours above 2^31 are written unsigned; both read into the same 32 bits.
      const bool negative = begin < end && *begin == '-';
      const char* p = negative ? begin + 1 : begin;
      if (p == end || end - p > 10) return false;
      uint64_t v = 0;
      for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
      }
      return v <= (negative ? uint64_t(1) << 31 : uint64_t(0xFFFFFFFFu));
    }
    case kFieldFloat: {
      const char* p = begin;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      if (p == end) return false;
      double v = 0.0;
      const auto r = std::from_chars(p, end, v, std::chars_format::general);
      return r.ec == std::errc() && r.ptr == end;
    }
    default:
      return true;
  }
}

// ---- unknown elements -------------------------------------------------------------

namespace {

// The element an item of a list of `kind` is written as; -1 for no list.
int32_t ListItemElement(int32_t kind) {
  switch (kind) {
    case kFieldLinkList:
      return kXmlLink;
    case kFieldPointList:
      return kXmlPoint;
    case kFieldRectList:
      return kXmlRect;
    case kFieldSpriteList:
      return kXmlSprite;
    case kFieldIntList:
      return kXmlInt;
    case kFieldFloatList:
      return kXmlFloat;
    case kFieldStringList:
    case kFieldPathList:
      return kXmlPath;
    case kFieldTextList:
      return kXmlText;
    case kFieldBoolList:
      return kXmlValue;
    default:
      return -1;
  }
}

// Where an element stands, taken before its start changes the state.
struct TElementPlace {
  int32_t mode;
  int32_t fieldId;
  int32_t fieldKind;
};

// The name an unknown element most likely meant where it stood: a table (or
// the game's element) among the tables, the table's element among its
// objects, an element field of the object among its fields, the list's item
// in a list, a word of the format elsewhere; empty when none is near enough.
std::string NearestElementName(const TState& s, const TElementPlace& place, const TNode* node) {
  std::vector<std::string> names;
  const auto add = [&names](int32_t id) {
    if (const char* name = GetXMLName(id); name && *name) names.emplace_back(name);
  };
  if (place.mode == 2 && s.database) {
    add(s.database->GetFileLayout().gameElementId);
    for (int32_t i = 0; i < s.database->GetTableSlotCount(); ++i)
      if (const TTable* table = s.database->TableAt(i)) add(table->GetDescriptionId());
  } else if (place.mode == 3 && s.typeGroup) {
    add(s.typeGroup->GetElementNameId());
  } else if (place.mode == 4 && place.fieldId == -1 && s.typeGroup) {
    for (const TFieldDescriptor& d : s.typeGroup->Fields())
      if (d.GetKind() > kFieldFloat && !d.IsLegacy()) add(d.GetFieldId());
  } else if (place.mode == 4 && ListItemElement(place.fieldKind) != -1) {
    add(ListItemElement(place.fieldKind));
  } else {
    for (int32_t id = kXmlX; id <= kXmlLastGenericName; ++id) add(id);
  }
  return NearestName(std::string_view(node->name(), node->name_size()), names, 2);
}

// "Object 'Sign'", "Scene (id 0)" or "SceneObjects": the element an unknown
// one stands in, as the person who wrote it knows it.
TString ElementShown(const TNode* element) {
  TString shown = NodeName(element);
  const TAttr* name = element->first_attribute("name", 4);
  if (name && name->value_size() > 0) return shown + u" '" + Wide(name->value(), name->value_size()) + u"'";
  if (const TAttr* id = element->first_attribute("id", 2))
    return shown + u" (id " + Wide(id->value(), id->value_size()) + u")";
  return shown;
}

// What the reader leaves out because of an unknown element: the elements
// that follow it in its parent, whose walk it ends. Empty when none follows.
TString LeftOutAfter(const TNode* node) {
  constexpr int32_t kShown = 5;
  TString names;
  int32_t count = 0;
  for (const TNode* next = node->next_sibling(); next; next = next->next_sibling()) {
    if (next->type() != rapidxml::node_element) continue;
    if (count++ < kShown) names += (names.empty() ? u"" : u", ") + NodeName(next);
  }
  if (count == 0) return TString();
  if (count > kShown) names += FormatWide(u" and %d more", count - kShown);
  const TNode* parent = node->parent();
  const TString owner =
      parent && parent->type() == rapidxml::node_element ? ElementShown(parent) : TString(u"the document");
  return u" What follows it in " + owner + u" is not read: " + names + u".";
}

}  // namespace

// ---- the walk ---------------------------------------------------------------------

void TProjectFileReader::SetDatabase(TKestralune* database) { g_database = database; }
TKestralune* TProjectFileReader::GetDatabase() { return g_database; }
bool TProjectFileReader::HasKeptDocument() { return g_keptForSecondPhase; }

void TProjectFileReader::ParseTree(TNode* node, TLoaderState& s) {
  if (!node || s.skip) return;
  if (s.depth >= kMaxDocumentDepth) {
    Fail(s, u"%sElements are nested deeper than %d levels.", kMaxDocumentDepth);
    return;
  }
  ++s.depth;
  for (; node; node = node->next_sibling()) {
    if (node->type() != rapidxml::node_element) continue;  // text between elements carries nothing
    s.at = node->name();
    int32_t id = FindXMLNameId(node->name(), node->name_size());
    int32_t oldTable = -1;
    if (id == -1 && s.savegame) id = OldSavegameName(node, oldTable);
    if (s.mode == 2 && (id == s.database->GetFileLayout().gameElementId || id == kXmlClipboard)) {
      s.mode = 1;
      if (s.phase == kLoadPhaseSecond) s.skip = true;
    }
    bool go = true;
    const TElementPlace place{s.mode, s.fieldId, s.fieldKind};
    // An unknown element where an object belongs is no object: started as
    // one, it would leave the walk inside an object after its table's end,
    // and every table after it would be read as that object's fields and lost.
    const bool unknownObject = id == -1 && s.mode == 3;
    switch (s.mode) {
      case 0:
        go = StartRoot(s, node, id);
        break;
      case 1:
        StartGameObject(s, node, id);
        break;
      case 2:
        StartTable(s, node, id, oldTable);
        break;
      case 3:
        if (!unknownObject) StartObject(s, node, id);
        break;
      case 4:
        StartField(s, node, id);
        break;
      case 5:
        StartSpriteChild(s, node, id);
        break;
      default:
        Fail(s, u"%sInvalid parser state.");
        break;
    }
    if (!go) break;
    if (TNode* child = node->first_node(); child && !unknownObject) ParseTree(child, s);
    if (id == -1) {
      if (s.logUnknownTags) {
        s.at = node->name();
        const std::string near = NearestElementName(s, place, node);
        const TString hint = near.empty() ? TString(u".") : u"; did you mean " + WideFromUtf8(near.c_str()) + u"?";
        KES_LOG(kLogError, u"%sFound unknown tag: %s%s%s%s", kPrefix, NodeName(node).c_str(), hint.c_str(),
                LeftOutAfter(node).c_str(), PlaceOf(s));
      }
      break;
    }
    switch (s.mode) {
      case 3:
        EndObjects(s, node, id);
        break;
      case 4:
        EndField(s, id);
        break;
      case 5:
        EndSprite(s, node, id);
        break;
      default:
        break;
    }
  }
  --s.depth;
}

namespace {

// The version the document's root names; -1 when the root is not the
// expected one or names none (the walk then reports it).
int32_t RootVersion(const TNode* first, int32_t rootId) {
  for (const TNode* node = first; node; node = node->next_sibling()) {
    if (node->type() != rapidxml::node_element) continue;
    if (FindXMLNameId(node->name(), node->name_size()) != rootId) return -1;
    for (const TAttr* a = node->first_attribute(); a; a = a->next_attribute()) {
      if (AttrId(a) == kXmlVersion) return AttrInt(a);
    }
    return -1;
  }
  return -1;
}

}  // namespace

bool TProjectFileReader::WalkDocument(TNode* first, TLoaderState& state, const std::function<void()>& prepare,
                                      bool replace) {
  TKestralune* db = state.database;
  if (replace && db && !state.savegame && state.phase == kLoadPhaseSingle &&
      RootVersion(first, state.rootId) == db->GetDataVersion()) {
    // One writing walk: the layouts stay as they are, so what the check walk
    // would find, this walk finds too, and the old contents come back then.
    db->SetContentsAside();
    db->MarkLinkRecordsSorted();
    ParseTree(first, state);
    if (state.error) {
      db->RestoreContentsAside();
      return false;
    }
    db->DropContentsAside();
    return true;
  }
  if (state.phase != kLoadPhaseSecond) {
    // The whole document is checked, also what a first phase leaves to the
    // second, so the second phase walks a document known to be sound.
    TLoaderState check = state;
    check.apply = false;
    check.phase = kLoadPhaseSingle;
    ParseTree(first, check);
    if (check.error) {
      state.error = true;
      return false;
    }
    state.logUnknownTags = false;  // the check has reported them
  }
  if (prepare) prepare();
  ParseTree(first, state);
  return !state.error;
}

bool TProjectFileReader::Read(TXodFile& file, const TString& password, int32_t rootId, int32_t phase,
                              int32_t* versionOut, TSignalSlot* signalReceiver, EventHandler* progressHandler,
                              int32_t tableCount, const std::function<void()>& prepare, bool replace) {
  TProjectDocument& document = GetSharedProjectDocument();
  if (!g_database) {
    KES_LOG(kLogError, u"%sNo database to load into.", kPrefix);
    return false;
  }
  if (phase == kLoadPhaseSecond) {
    if (!g_keptForSecondPhase || !document.IsLoaded()) {
      KES_LOG(kLogError, u"%sNo document kept from the first load phase.", kPrefix);
      return false;
    }
  } else {
    g_keptForSecondPhase = false;
    g_linkChecks.clear();
    if (!document.Load(file, password)) return false;
  }
  TLoaderState state =
      MakeState(g_database, file.IsSavegame(), rootId, phase, versionOut, signalReceiver, progressHandler, tableCount);
  state.document = &document;
  if (!state.savegame) state.linkChecks = &g_linkChecks;
  SendLoadingSignal(signalReceiver);
  const bool ok = WalkDocument(document.GetFirstNode(), state, prepare, replace);
  if (ok && phase != kLoadPhaseFirst) {
    // Every object is in now, so a link to none names a mistake of the text.
    for (const TLinkCheck& link : g_linkChecks) {
      if (g_database->FindObject(link.target)) continue;
      const int32_t table = link.target.GetTableIndex();
      std::string tableName =
          table >= 0 && g_database->TableAt(table) ? g_database->GetTablePluralName(table, false) : std::string();
      if (tableName.empty()) tableName = "table " + std::to_string(table);
      Warn(state, link.at,
           FormatWide(u"%s (id=\"%d\" tableId=\"%d\") names no object: %s has no object %d",
                      IdName(link.fieldId).c_str(), link.target.GetObjectId(), table,
                      WideFromUtf8(tableName.c_str()).c_str(), link.target.GetObjectId()));
    }
  }
  if (!ok || phase != kLoadPhaseFirst) g_linkChecks.clear();
  if (phase == kLoadPhaseFirst && ok) {
    g_keptForSecondPhase = true;
    if (TKestraluneObject* game = g_database->GameObject(); game && game->GetDataGroup()) {
      game->GetDataGroup()->DropLegacyBlock();
    }
  } else {
    g_keptForSecondPhase = false;
    document.Release();
  }
  return ok;
}

bool TProjectFileReader::ReadClipboard(const TString& text) {
  if (text.empty()) return true;
  if (!g_database) return false;
  const std::string utf8 = Utf8FromWide(text);
  // The clipboard has a document of its own, so a kept first-phase
  // document stays untouched.
  TProjectDocument document;
  if (!document.LoadText(utf8.c_str(), utf8.size(), nullptr, true)) return false;
  TLoaderState state = MakeState(g_database, false, g_database->GetFileLayout().projectRootId, kLoadPhaseSingle,
                                 nullptr, nullptr, nullptr, -1);
  return WalkDocument(document.GetFirstNode(), state, {}, false);
}

std::unique_ptr<rapidxml::xml_document<char>> LoadXMLDocument(const std::string& utf8Path) {
  const TString path = WideFromUtf8(utf8Path.c_str());
  TFile file;
  if (!file.OpenForRead(path)) return nullptr;
  const int64_t size = file.GetSizeLimit();
  if (size < 0 || size >= int64_t(kMaxDocumentText)) {
    KES_LOG(kLogError, u"XML file %s is too large", ShownPath(path));
    return nullptr;
  }
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  try {
    char* text = document->allocate_string(nullptr, size_t(size) + 1);
    const int32_t got = size ? file.Read(text, int32_t(size)) : 0;
    const size_t length = got > 0 ? size_t(got) : 0;
    text[length] = '\0';
    size_t where = 0;
    if (!XmlNestingWithin(text, length, kMaxParseDepth, &where)) {
      KES_LOG(kLogError, u"Failed to parse XML file %s: elements nested too deeply at byte %d", ShownPath(path),
              int32_t(where));
      return nullptr;
    }
    document->parse<rapidxml::parse_default>(text);
  } catch (const rapidxml::parse_error& e) {
    KES_LOG(kLogError, u"Failed to parse XML file %s: %s", ShownPath(path), e.what());
    return nullptr;
  } catch (const std::exception& e) {
    KES_LOG(kLogError, u"Failed to parse XML file %s: %s", ShownPath(path), e.what());
    return nullptr;
  }
  return document;
}
