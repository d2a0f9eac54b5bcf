#pragma once
// The adventure game's data model as plain data: the XML names of ids
// 100..905, the type-group parameters of the game object and the 44 tables,
// and every table's field list in definition order. The field definers and
// type-group creators of the game database are fed from these tables; tools
// and checks can read them without a database.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace schema {

// Field value kinds, numbered as the stored forms and the value operations
// number them (5 and 19 are unused).
enum FieldKind : int8_t {
  kBool = 0,
  kInt = 1,
  kString = 2,
  kPath = 3,
  kFloat = 4,
  kRectList = 6,
  kSpriteList = 7,
  kPointList = 8,
  kStringList = 9,
  kIntList = 10,
  kPathList = 11,
  kFloatList = 12,
  kPoint = 13,
  kRect = 14,
  kSprite = 15,
  kLink = 16,
  kLinkList = 17,
  kTextList = 18,
  kBoolList = 20,
};

// Which kind of file stores a field or a table.
enum RangeMode : int8_t {
  kProjectFiles = 0,
  kSavegames = 1,
  kBothFiles = 2,
};

// Table indices of the game database. The game object itself is -1.
namespace table {
enum : int8_t {
  Game = -1,
  Characters = 0,
  Interfaces = 1,
  Buttons = 2,
  Fonts = 3,
  Scenes = 4,
  Points = 5,
  Objects = 6,
  Actions = 7,
  ActionParts = 8,
  Animations = 9,
  Conditions = 10,
  Dialogs = 11,
  DialogParts = 12,
  Sprites = 13,
  Texts = 14,
  Cursors = 15,
  CommentSets = 16,
  Outfits = 17,
  Languages = 18,
  TextLanguages = 19,
  Values = 20,
  Loadings = 21,
  Particles = 22,
  ParticleContainers = 23,
  ActiveTexts = 24,
  ActiveActions = 25,
  ActiveAnimations = 26,
  CommentSetEntries = 27,
  AnimationFrames = 28,
  WaySystems = 29,
  Scripts = 30,
  InterfaceClasses = 31,
  ActionAreas = 32,
  AreaActions = 33,
  ScriptVariables = 34,
  Models = 35,
  Shaders = 36,
  AudioBusses = 37,
  Events = 38,
  Plugins = 39,
  BlockContainers = 40,
  Blocks = 41,
  Curves = 42,
  Components = 43,
};
}  // namespace table

inline constexpr int kGameTableCount = 44;
inline constexpr int8_t kNoLinkTable = -2;

inline constexpr int kProgramDataVersion = 198;

inline constexpr int kFirstGameXmlId = 100;  // KestraluneAdventure, the root element
inline constexpr int kLastGameXmlId = 905;   // KestraluneAdventureMax, closes the list
inline constexpr int kGameXmlNameCount = kLastGameXmlId - kFirstGameXmlId + 1;
// Size of the database's field-id table: one entry per id 0..904.
inline constexpr int kFieldIdTableSize = kLastGameXmlId;

// Data versions from..to: from inclusive, to exclusive, -1 leaves an end open.
struct VersionRange {
  int16_t from;
  int16_t to;
};

// One field descriptor as a field definer adds it.
struct FieldDef {
  int16_t id;             // global field id, also its XML name id
  int8_t kind;            // FieldKind
  int8_t mode;            // RangeMode
  VersionRange project;   // versions of project files that have the field
  VersionRange savegame;  // versions of savegames that have the field
  int8_t linkTable;       // target table of links, or kNoLinkTable
};

// A table's registration and type-group parameters, with its field list.
struct TableDef {
  int8_t index;               // table index; -1 for the game object
  std::string_view enumName;  // "eCharacters"
  std::string_view singular;  // XML name of elementId
  std::string_view plural;    // XML name of descriptionId
  int16_t descriptionId;      // the table element; -1 for the game object
  int16_t elementId;          // the element of one object
  int8_t groupId;             // equals the index
  int8_t mode;                // RangeMode of the table
  VersionRange project;
  VersionRange savegame;
  int16_t activeObjectField;  // link back to the tracked object, or -1
  int8_t flag;                // stored with the table, read by nobody
  std::span<const FieldDef> fields;
};

// Names of ids 100..905 in id order (index = id - 100).
std::span<const std::string_view> GameXmlNames();
// The name of a game id, empty outside 100..905.
std::string_view GameXmlName(int id);

// The game object's own type group and fields.
const TableDef& GameObjectDef();
// The 44 tables in table-index order.
std::span<const TableDef> GameTableDefs();
// A table by index (-1 gives the game object); null outside -1..43.
const TableDef* FindTableDef(int index);
// Table indices in the order the database registers and lays them out:
// Loadings first, so the loading screen can be read before anything else.
std::span<const int8_t> TableRegistrationOrder();
// The field of a table (-1: the game object), or null.
const FieldDef* FindFieldDef(int tableIndex, int fieldId);
// The index of the table that defines a field (-1: the game object), or
// kNoLinkTable when no table does.
int FindFieldTable(int fieldId);

}  // namespace schema
