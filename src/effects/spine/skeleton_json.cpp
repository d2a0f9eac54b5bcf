// The one translation unit that sees RapidJSON.
#include "effects/spine/skeleton_json.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <vector>

#include "effects/spine/atlas.h"
#include "effects/spine/attachment_loader.h"
#include "effects/spine/skeleton_data.h"
#include "effects/spine/spine_extension.h"
#include "effects/spine/timelines.h"
#include "foundation/log.h"
#include "foundation/text/json_document.h"

namespace spine {

namespace {

using Value = rapidjson::Value;

// Far deeper than any export (about ten levels); the parser keeps its own
// stack, this bounds the tree.
constexpr int kMaxDepth = 64;
// Vertices a mesh may have: triangle indices are 16 bits.
constexpr int kMaxMeshVertices = 65536;
// Upper bound for vertex counts and, on both sides of zero, for the IK order. It fits an int, and
// the counts are doubled as size_t, so two floats per vertex cannot overflow.
constexpr int kMaxCount = 1 << 24;

// Thrown by Fail and caught in readSkeletonData, where the text becomes the error message. It does
// not derive from std::exception, so a handler for that type would not catch it.
struct ReadError {
  std::string text;
};

// Being noreturn lets callers use a pointer straight after their null check, and lets
// readAttachment end on a Fail without returning a value.
[[noreturn]] void Fail(const std::string& text) { throw ReadError{text}; }

// Forwards the parser's events to the document and refuses nesting deeper than kMaxDepth.
template <class Handler>
struct DepthLimit {
  // The handler that builds the tree; held by reference, so it must outlive the parse.
  Handler& to;
  // Objects and arrays open at this moment. Both kinds count alike: an object inside an array
  // inside the root object is at depth 3.
  int depth = 0;
  // Tells a refusal by enter() apart from a real syntax error, since the parser reports both as an
  // error.
  bool tooDeep = false;

  bool Null() { return to.Null(); }
  bool Bool(bool b) { return to.Bool(b); }
  bool Int(int i) { return to.Int(i); }
  bool Uint(unsigned u) { return to.Uint(u); }
  bool Int64(int64_t i) { return to.Int64(i); }
  bool Uint64(uint64_t u) { return to.Uint64(u); }
  bool Double(double d) { return to.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return to.RawNumber(s, n, copy); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return to.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return to.Key(s, n, copy); }
  // enter() runs first, so a container beyond the limit never reaches the document.
  bool StartObject() { return enter() && to.StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --depth;
    return to.EndObject(n);
  }
  bool StartArray() { return enter() && to.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth;
    return to.EndArray(n);
  }
  // Counts the container about to open. With a limit of 64 the 64th nested container passes and
  // the 65th returns false, which makes the parser stop with an error.
  bool enter() {
    if (++depth <= kMaxDepth) return true;
    tooDeep = true;
    return false;
  }
};

// Generator for the document's Populate, which calls it with the document as handler and takes
// over the finished root only when it returns true. The result and the depth flag stay here for
// the caller to turn into a message.
struct Parse {
  rapidjson::MemoryStream& in;
  rapidjson::ParseResult result;
  bool tooDeep = false;

  template <class Handler>
  bool operator()(Handler& handler) {
    DepthLimit<Handler> limited{handler};
    // Our work stack: RapidJSON's own adds an offset to null at its first push.
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, TJsonStackAllocator> reader;
    // The iterative flag keeps nesting off the call stack, so deep input reaches the depth check
    // instead of exhausting the thread's stack.
    result = reader.Parse<rapidjson::kParseIterativeFlag>(in, limited);
    tooDeep = limited.tooDeep;
    return !result.IsError();
  }
};

// Looks up a member and gives null when it is absent. The value must already be known to be an
// object, because RapidJSON asserts on anything else. The pointer leads into the document and is
// good only while that lives.
const Value* Find(const Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

std::string What(const char* what, const std::string& name) { return std::string(what) + " " + name; }

// Checks presence only: a member written as null is found, and the type check around the call then
// refuses it.
const Value& Need(const Value& object, const char* key, const std::string& where) {
  const Value* v = Find(object, key);
  if (!v) Fail(where + " has no \"" + key + "\"");
  return *v;
}

const Value& AsObject(const Value& v, const std::string& what) {
  if (!v.IsObject()) Fail(what + " is not an object");
  return v;
}

const Value& AsArray(const Value& v, const std::string& what) {
  if (!v.IsArray()) Fail(what + " is not an array");
  return v;
}

// Uses the stored length rather than the terminator, so a text holding a zero character is kept
// whole.
std::string AsText(const Value& v, const std::string& what) {
  if (!v.IsString()) Fail(what + " is not a text");
  return std::string(v.GetString(), v.GetStringLength());
}

float AsNumber(const Value& v, const std::string& what) {
  if (!v.IsNumber()) Fail(what + " is not a number");
  double d = v.GetDouble();
  // The check comes before the narrowing because converting a double beyond float's range is
  // undefined. Written as a negation it would refuse NaN as well, since every comparison with NaN
  // is false.
  if (!(std::fabs(d) <= FLT_MAX)) Fail(what + " is out of range");
  return float(d);
}

// Accepts a whole number however it is written, so 3 and 3.0 both give 3 while 3.5 fails. Both
// bounds are included and must fit an int. When hi is below lo every value fails, which callers
// use for an empty range.
int AsInteger(const Value& v, const std::string& what, long lo, long hi) {
  if (!v.IsNumber()) Fail(what + " is not a number");
  double d = v.GetDouble();
  if (!(d >= double(lo) && d <= double(hi)) || d != std::floor(d)) Fail(what + " is out of range");
  return int(d);
}

std::string KeyOf(const Value::ConstMemberIterator& it) {
  return std::string(it->name.GetString(), it->name.GetStringLength());
}

// The fallback serves only an absent member. A member that is there with another type, null
// included, is an error, unlike in Text.
float Number(const Value& object, const char* key, float fallback, const std::string& where) {
  const Value* v = Find(object, key);
  return v ? AsNumber(*v, where + " \"" + key + "\"") : fallback;
}

bool Boolean(const Value& object, const char* key, bool fallback, const std::string& where) {
  const Value* v = Find(object, key);
  if (!v) return fallback;
  if (!v->IsBool()) Fail(where + " \"" + key + "\" is not true or false");
  return v->GetBool();
}

// A text member; null counts as absent.
std::string Text(const Value& object, const char* key, const std::string& fallback, const std::string& where) {
  const Value* v = Find(object, key);
  if (!v || v->IsNull()) return fallback;
  return AsText(*v, where + " \"" + key + "\"");
}

// Gives -1 for anything but a hex digit, which AsColor tests before combining the pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "RRGGBBAA", or "RRGGBB" where alpha is not written.
Color AsColor(const Value& v, bool withAlpha, const std::string& what) {
  std::string text = AsText(v, what);
  // The length must match exactly, so the loop below always finds full pairs and fills at most
  // four channels.
  if (text.size() != (withAlpha ? 8u : 6u)) Fail(what + " is not a colour");
  // Alpha starts at 1 and stays so for the six-digit form, whose loop ends after three channels.
  float channel[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) Fail(what + " is not a colour");
    // Each pair becomes a share of 255: "80" is 8 * 16 + 0 = 128, or about 0.502.
    channel[i / 2] = float(hi * 16 + lo) / 255.0f;
  }
  return Color(channel[0], channel[1], channel[2], channel[3]);
}

// Brings an angle into the range from -180 up to but not including 180. For 350, fmod(530, 360) is
// 170 and the result is -10; 180 itself becomes -180.
float Wrap180(float degrees) {
  degrees = std::fmod(degrees + 180, 360.0f);
  // fmod keeps the sign of its first argument: for -200 it gives -20, which must become 340 before
  // the subtraction yields 160.
  if (degrees < 0) degrees += 360;
  return degrees - 180;
}

// The latest "time" of any key below v (for the timelines read past, which
// still count toward the animation's length).
float LastTime(const Value& v) {
  // Starting at 0 means the result is never negative, and a value without any "time" adds nothing
  // to the animation.
  float last = 0;
  if (v.IsObject()) {
    const Value* t = Find(v, "time");
    // A time of the wrong type or out of range is passed over instead of failing, since these
    // parts are not otherwise checked.
    if (t && t->IsNumber() && std::fabs(t->GetDouble()) <= FLT_MAX) last = float(t->GetDouble());
    // The walk is recursive; its depth is bounded because the parser refused anything nested
    // deeper than kMaxDepth.
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) last = std::max(last, LastTime(it->value));
  } else if (v.IsArray()) {
    for (const Value& item : v.GetArray()) last = std::max(last, LastTime(item));
  }
  return last;
}

// A linked mesh waiting for its parent. The parent may stand in a skin that has not been read yet,
// so readAttachment only notes the names and resolveLinkedMeshes joins them later.
struct LinkedMesh {
  // Borrowed: readSkinAttachments hands the mesh itself over to its skin.
  MeshAttachment* mesh;
  // Empty means the default skin.
  std::string skin;
  size_t slotIndex;
  std::string parent;
  bool inheritTimelines;
};

// Turns one parsed document into one SkeletonData. The read methods add to data_ and look up what
// earlier ones put there, so their order matters; the first problem throws through Fail and the
// half-built data is freed with the reader.
class Reader {
 public:
  Reader(AttachmentLoader& loader, float scale) : loader_(loader), scale_(scale) {}

  std::unique_ptr<SkeletonData> read(const Value& root);
  // Names of the features found in the file but not carried over, sorted and without repeats
  // because they are kept in a set.
  const std::set<std::string>& readPast() const { return readPast_; }

 private:
  void readHeader(const Value& root);
  void readBones(const Value& bones);
  void readSlots(const Value& slots);
  void readIk(const Value& ik);
  void readSkins(const Value& skins);
  void readSkinAttachments(Skin& skin, const Value& slots);
  std::unique_ptr<Attachment> readAttachment(const Value& map, Skin& skin, size_t slotIndex,
                                             const std::string& entryName);
  void readVertices(const Value& map, VertexAttachment& attachment, size_t verticesLength, const std::string& where);
  void resolveLinkedMeshes();
  void readAnimation(const std::string& name, const Value& map);

  // Keys of a curve timeline: values(key, out) fills the channels of one
  // key; curveScale multiplies the values of 4.x curve control points.
  // percent: the curve runs from 0 to 1 between keys (deform).
  template <class Values>
  void readCurveKeys(CurveTimeline& timeline, const Value& keys, Values values, float curveScale, bool percent,
                     bool unwrapAngles, const std::string& where);
  float keyTime(const Value& key, float previous, const std::string& where);
  void readBoneTimeline(std::vector<std::unique_ptr<Timeline>>& out, int boneIndex, const std::string& name,
                        const Value& keys, const std::string& where);
  void readSlotTimeline(std::vector<std::unique_ptr<Timeline>>& out, int slotIndex, const std::string& name,
                        const Value& keys, const std::string& where);
  void readDeform(std::vector<std::unique_ptr<Timeline>>& out, const std::string& skinName, const std::string& slotName,
                  const std::string& attachmentName, const Value& keys);
  void readDrawOrder(std::vector<std::unique_ptr<Timeline>>& out, const Value& keys);

  void pass(const std::string& feature) { readPast_.insert(feature); }

  // Borrowed from the SkeletonJson and used until the read ends.
  AttachmentLoader& loader_;
  // Applied to lengths and positions as they are read; angles, scale factors, shears, weights and
  // mixes stay as written.
  float scale_;
  // False for 3.8, true for 4.x. Set by readHeader, and it selects timeline names, member names
  // and the curve format.
  bool v4_ = false;
  // Owned here until read() hands it out, so a failure anywhere leaves nothing behind.
  std::unique_ptr<SkeletonData> data_;
  std::vector<LinkedMesh> linked_;
  std::set<std::string> readPast_;
  // Latest key time among the skipped timelines of the animation being read; readAnimation resets
  // it.
  float animationEnd_ = 0;
};

// The order is fixed by lookups: slots and IK constraints name bones, skins need slots and the
// bone count, and animations refer to all of them. Moving a section earlier would make valid files
// fail with "does not exist".
std::unique_ptr<SkeletonData> Reader::read(const Value& root) {
  if (!root.IsObject()) Fail("the skeleton file is not a JSON object");
  data_ = std::make_unique<SkeletonData>();
  readHeader(root);
  if (const Value* v = Find(root, "bones")) readBones(AsArray(*v, "bones"));
  if (const Value* v = Find(root, "slots")) readSlots(AsArray(*v, "slots"));
  if (const Value* v = Find(root, "ik")) readIk(AsArray(*v, "ik"));
  static const char* const kConstraints[][2] = {
      {"transform", "transform constraints"}, {"path", "path constraints"}, {"physics", "physics constraints"}};
  for (const auto& [key, feature] : kConstraints) {
    const Value* v = Find(root, key);
    // An empty list means the feature is not used, so it is not reported. Anything else is noted
    // without checking its contents.
    if (v && !(v->IsArray() && v->Empty())) pass(feature);
  }
  if (const Value* v = Find(root, "skins")) readSkins(*v);
  // Set before the linked meshes are resolved, because a link without a skin name looks in the
  // default skin. It comes out null when the file has no skin of that name.
  data_->defaultSkin = data_->findSkin("default");
  // Runs once all skins are in, so a parent may stand in a later skin, and before the animations,
  // so that readDeform meets linked meshes already joined to their parents.
  resolveLinkedMeshes();
  if (const Value* v = Find(root, "events")) {
    if (!(v->IsObject() && v->ObjectEmpty())) pass("events");
  }
  if (const Value* v = Find(root, "animations")) {
    const Value& animations = AsObject(*v, "animations");
    for (auto it = animations.MemberBegin(); it != animations.MemberEnd(); ++it) {
      std::string name = KeyOf(it);
      // JSON allows a key to occur twice in an object, and walking the members shows both.
      if (data_->findAnimation(name)) Fail("animation " + name + " is there twice");
      readAnimation(name, AsObject(it->value, What("animation", name)));
    }
  }
  // A member is not moved implicitly on return, so the move has to be written out. The reader has
  // no data afterwards and serves for one read only.
  return std::move(data_);
}

// Has to run before every other section, since v4_ decides how they are read.
void Reader::readHeader(const Value& root) {
  const Value* header = Find(root, "skeleton");
  if (!header) Fail("the file has no \"skeleton\" header");
  AsObject(*header, "the skeleton header");
  const Value* spine = Find(*header, "spine");
  if (!spine) Fail("the skeleton header names no version (\"spine\")");
  std::string version = AsText(*spine, "the skeleton version");
  // Matches a whole version component, not just leading characters: "3.8" and "3.8.99" match
  // "3.8", while "4.10" does not match "4.1" because a '0' follows instead of a dot. A version
  // shorter than the prefix compares unequal, so version[n] is not read past the end.
  auto is = [&](const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    return version.compare(0, n, prefix) == 0 && (version.size() == n || version[n] == '.');
  };
  if (is("3.8")) {
    v4_ = false;
  } else if (is("4.0") || is("4.1") || is("4.2")) {
    v4_ = true;
  } else {
    // Other versions are refused outright, because the same member names can carry a different
    // meaning or format.
    Fail("skeleton version " + version + " is not read (3.8 and 4.0 to 4.2 are)");
  }
  data_->version = version;
  data_->hash = Text(*header, "hash", "", "the skeleton header");
  data_->x = Number(*header, "x", 0, "the skeleton header") * scale_;
  data_->y = Number(*header, "y", 0, "the skeleton header") * scale_;
  data_->width = Number(*header, "width", 0, "the skeleton header") * scale_;
  data_->height = Number(*header, "height", 0, "the skeleton header") * scale_;
}

// Bones are looked up among those already read, so a parent must come before its children. The
// finished list is therefore in an order where walking it front to back meets each parent first.
void Reader::readBones(const Value& bones) {
  for (const Value& map : bones.GetArray()) {
    AsObject(map, "a bone");
    std::string name = AsText(Need(map, "name", "a bone"), "a bone's name");
    std::string where = What("bone", name);
    if (data_->findBone(name)) Fail(where + " is there twice");
    BoneData* parent = nullptr;
    std::string parentName = Text(map, "parent", "", where);
    // A bone without a parent is a root and keeps the null pointer.
    if (!parentName.empty()) {
      parent = data_->findBone(parentName);
      if (!parent) Fail(where + ": parent " + parentName + " is not an earlier bone");
    }
    // The index is the place the bone takes in the list; weighted vertices and bone timelines
    // refer to it by that number.
    auto bone = std::make_unique<BoneData>(int(data_->bones.size()), name, parent);
    bone->length = Number(map, "length", 0, where) * scale_;
    bone->x = Number(map, "x", 0, where) * scale_;
    bone->y = Number(map, "y", 0, where) * scale_;
    bone->rotation = Number(map, "rotation", 0, where);
    // Scale factors default to 1, unlike the other values, so that a bone that does not mention
    // them keeps its size.
    bone->scaleX = Number(map, "scaleX", 1, where);
    bone->scaleY = Number(map, "scaleY", 1, where);
    bone->shearX = Number(map, "shearX", 0, where);
    bone->shearY = Number(map, "shearY", 0, where);
    // "transform" up to 4.1, "inherit" from 4.2.
    std::string inherit = Text(map, Find(map, "inherit") ? "inherit" : "transform", "normal", where);
    if (inherit == "normal") {
      bone->inherit = Inherit::Normal;
    } else if (inherit == "onlyTranslation") {
      bone->inherit = Inherit::OnlyTranslation;
    } else if (inherit == "noRotationOrReflection") {
      bone->inherit = Inherit::NoRotationOrReflection;
    } else if (inherit == "noScale") {
      bone->inherit = Inherit::NoScale;
    } else if (inherit == "noScaleOrReflection") {
      bone->inherit = Inherit::NoScaleOrReflection;
    } else {
      // An unknown mode stops the read rather than falling back to normal, which would pose the
      // bone wrongly without any sign.
      Fail(where + ": unknown inherit mode " + inherit);
    }
    // Only noted: the bone is added like any other, whichever skin is in use.
    if (Boolean(map, "skin", false, where)) pass("skin-required bones");
    data_->bones.push_back(std::move(bone));
  }
}

// The position in this list is the slot's index, which keys the skins' attachments and is what
// draw order keys shift.
void Reader::readSlots(const Value& slots) {
  for (const Value& map : slots.GetArray()) {
    AsObject(map, "a slot");
    std::string name = AsText(Need(map, "name", "a slot"), "a slot's name");
    std::string where = What("slot", name);
    if (data_->findSlot(name)) Fail(where + " is there twice");
    std::string boneName = AsText(Need(map, "bone", where), where + " \"bone\"");
    BoneData* bone = data_->findBone(boneName);
    if (!bone) Fail(where + ": bone " + boneName + " does not exist");
    auto slot = std::make_unique<SlotData>(int(data_->slots.size()), name, bone);
    if (const Value* color = Find(map, "color")) slot->color = AsColor(*color, true, where + " colour");
    if (const Value* dark = Find(map, "dark")) {
      // The result is dropped, but a malformed dark colour still fails the file.
      AsColor(*dark, false, where + " dark colour");
      pass("dark tints");
    }
    // Kept as a name and not checked here, since the skins that hold the attachments are read
    // later.
    slot->attachmentName = Text(map, "attachment", "", where);
    std::string blend = Text(map, "blend", "normal", where);
    if (blend == "normal") {
      slot->blendMode = BlendMode::Normal;
    } else if (blend == "additive") {
      slot->blendMode = BlendMode::Additive;
    } else if (blend == "multiply") {
      slot->blendMode = BlendMode::Multiply;
    } else if (blend == "screen") {
      slot->blendMode = BlendMode::Screen;
    } else {
      Fail(where + ": unknown blend mode " + blend);
    }
    data_->slots.push_back(std::move(slot));
  }
}

// Reads each constraint and resolves its bones and target to pointers. The position in the list,
// not "order", is what IK timelines use to refer to it.
void Reader::readIk(const Value& list) {
  for (const Value& map : list.GetArray()) {
    AsObject(map, "an IK constraint");
    std::string name = AsText(Need(map, "name", "an IK constraint"), "an IK constraint's name");
    std::string where = What("IK constraint", name);
    if (data_->findIkConstraint(name)) Fail(where + " is there twice");
    auto ik = std::make_unique<IkConstraintData>(name);
    if (const Value* order = Find(map, "order")) ik->order = AsInteger(*order, where + " order", -kMaxCount, kMaxCount);
    const Value& bones = AsArray(Need(map, "bones", where), where + " bones");
    // A constraint bends either a single bone or a parent and child pair; the pair is checked
    // below.
    if (bones.Size() < 1 || bones.Size() > 2) Fail(where + " constrains neither one bone nor two");
    for (const Value& boneName : bones.GetArray()) {
      std::string text = AsText(boneName, where + " bone");
      BoneData* bone = data_->findBone(text);
      if (!bone) Fail(where + ": bone " + text + " does not exist");
      ik->bones.push_back(bone);
    }
    // With two bones the second must be the direct child of the first, so both the order in the
    // file and the relation matter. A grandchild is refused.
    if (ik->bones.size() == 2 && ik->bones[1]->parent != ik->bones[0])
      Fail(where + ": " + ik->bones[1]->name + " is not a child of " + ik->bones[0]->name);
    std::string targetName = AsText(Need(map, "target", where), where + " target");
    ik->target = data_->findBone(targetName);
    if (!ik->target) Fail(where + ": target " + targetName + " does not exist");
    // A constrained bone that was its own target would move the goal while reaching for it.
    for (BoneData* bone : ik->bones) {
      if (bone == ik->target) Fail(where + " targets a bone it constrains");
    }
    ik->mix = Number(map, "mix", 1, where);
    ik->softness = Number(map, "softness", 0, where) * scale_;
    // The softness is stored all the same; noting it lets the log say that the file uses it.
    if (ik->softness != 0) pass("IK softness");
    // The flag becomes a sign, 1 or -1, as it does for the IK timeline keys.
    ik->bendDirection = Boolean(map, "bendPositive", true, where) ? 1 : -1;
    ik->compress = Boolean(map, "compress", false, where);
    ik->stretch = Boolean(map, "stretch", false, where);
    ik->uniform = Boolean(map, "uniform", false, where);
    if (Boolean(map, "skin", false, where)) pass("skin-required constraints");
    data_->ikConstraints.push_back(std::move(ik));
  }
}

void Reader::readSkins(const Value& skins) {
  // Registers the skin before its attachments are read. The skins are held through pointers, so
  // the reference returned stays good when the list grows.
  auto add = [&](const std::string& name) -> Skin& {
    if (data_->findSkin(name)) Fail("skin " + name + " is there twice");
    data_->skins.push_back(std::make_unique<Skin>(name));
    return *data_->skins.back();
  };
  if (skins.IsArray()) {
    // 3.8 and later: a list of skins with their attachments and own bones and constraints.
    for (const Value& map : skins.GetArray()) {
      AsObject(map, "a skin");
      std::string name = AsText(Need(map, "name", "a skin"), "a skin's name");
      Skin& skin = add(name);
      // A skin may come without attachments, for instance one that only lists bones.
      if (const Value* attachments = Find(map, "attachments"))
        readSkinAttachments(skin, AsObject(*attachments, What("skin", name) + " attachments"));
      for (const char* key : {"bones", "ik", "transform", "path", "physics"}) {
        const Value* v = Find(map, key);
        // Every non-empty list notes the same feature name, so it shows up once however many skins
        // have one.
        if (v && !(v->IsArray() && v->Empty())) pass("skin bones and constraints");
      }
    }
  } else if (skins.IsObject()) {
    // The older form: skin name to its slots.
    for (auto it = skins.MemberBegin(); it != skins.MemberEnd(); ++it) {
      std::string name = KeyOf(it);
      readSkinAttachments(add(name), AsObject(it->value, What("skin", name)));
    }
  } else {
    // Any other type, null included, is refused; leaving "skins" out altogether is fine.
    Fail("skins are neither a list nor an object");
  }
}

// Walks slot name, then entry name. Each attachment is filed under the slot's index and the entry
// name, which may differ from the attachment's own name.
void Reader::readSkinAttachments(Skin& skin, const Value& slots) {
  for (auto it = slots.MemberBegin(); it != slots.MemberEnd(); ++it) {
    std::string slotName = KeyOf(it);
    SlotData* slot = data_->findSlot(slotName);
    if (!slot) Fail("skin " + skin.getName() + ": slot " + slotName + " does not exist");
    const Value& entries = AsObject(it->value, "skin " + skin.getName() + " slot " + slotName);
    for (auto e = entries.MemberBegin(); e != entries.MemberEnd(); ++e) {
      std::string entryName = KeyOf(e);
      std::string where = "attachment " + entryName + " of slot " + slotName;
      // Checked before the attachment is made, since a repeated key in the file would otherwise
      // replace the earlier entry.
      if (skin.getAttachment(size_t(slot->index), entryName)) Fail(where + " is there twice");
      auto attachment = readAttachment(AsObject(e->value, where), skin, size_t(slot->index), entryName);
      // Ownership passes to the skin here; until this call the unique_ptr frees the attachment if
      // anything fails.
      skin.setAttachment(size_t(slot->index), entryName, attachment.release());
    }
  }
}

// Has the loader create the attachment for its type, fills it in and returns it still owned. The
// skin is handed to the loader but not changed here, as the caller does the filing.
std::unique_ptr<Attachment> Reader::readAttachment(const Value& map, Skin& skin, size_t slotIndex,
                                                   const std::string& entryName) {
  const std::string name = Text(map, "name", entryName, "attachment " + entryName);
  const std::string where = What("attachment", name);
  // Names fall back in steps: entry "a" with name "b" and no path gets the path "b", and with no
  // name either both are "a".
  const std::string path = Text(map, "path", name, where);
  const std::string type = Text(map, "type", "region", where);
  // The attachment is still loaded, with the path as written; only the sequence is left out.
  if (Find(map, "sequence")) pass("sequences");
  // Takes ownership at once, so that a Fail while the members are read frees the attachment. A
  // null from the loader becomes an error with the loader's own message if it gave one.
  auto made = [&](Attachment* attachment) {
    if (!attachment) {
      Fail(loader_.getError().empty() ? where + " was refused by the attachment loader" : loader_.getError());
    }
    return std::unique_ptr<Attachment>(attachment);
  };
  if (type == "region") {
    // The typed pointer stays in use for the setters while owned holds the same object; every type
    // below follows this pattern.
    RegionAttachment* region = loader_.newRegionAttachment(skin, name, path);
    auto owned = made(region);
    region->setPath(path);
    region->setX(Number(map, "x", 0, where) * scale_);
    region->setY(Number(map, "y", 0, where) * scale_);
    region->setScaleX(Number(map, "scaleX", 1, where));
    region->setScaleY(Number(map, "scaleY", 1, where));
    region->setRotation(Number(map, "rotation", 0, where));
    // An absent size means 32 units before scaling, so at a scale of 0.5 the region is 16 wide.
    region->setWidth(Number(map, "width", 32, where) * scale_);
    region->setHeight(Number(map, "height", 32, where) * scale_);
    if (const Value* color = Find(map, "color")) region->getColor() = AsColor(*color, true, where + " colour");
    // Comes after the placement and size setters, so that the offsets are worked out from final
    // values.
    region->updateOffset();
    loader_.configureAttachment(region);
    return owned;
  }
  if (type == "mesh" || type == "linkedmesh") {
    MeshAttachment* mesh = loader_.newMeshAttachment(skin, name, path);
    auto owned = made(mesh);
    mesh->setPath(path);
    if (const Value* color = Find(map, "color")) mesh->getColor() = AsColor(*color, true, where + " colour");
    mesh->setWidth(Number(map, "width", 0, where) * scale_);
    mesh->setHeight(Number(map, "height", 0, where) * scale_);
    if (type == "linkedmesh") {
      std::string parent = AsText(Need(map, "parent", where), where + " parent");
      std::string skinName = Text(map, "skin", "", where);
      bool inherit = Boolean(map, v4_ ? "timelines" : "deform", true, where);
      // The linked mesh has no geometry of its own to read. It is returned unfinished, and
      // updateUVs and the loader's configureAttachment are left to resolveLinkedMeshes.
      linked_.push_back({mesh, skinName, slotIndex, parent, inherit});
      return owned;
    }
    const Value& uvs = AsArray(Need(map, "uvs", where), where + " uvs");
    // Two numbers make one vertex. At most 65536 vertices keeps the highest index at 65535, the
    // largest a uint16_t holds.
    if (uvs.Size() % 2 || uvs.Size() / 2 > kMaxMeshVertices) Fail(where + " has a bad number of uvs");
    const int vertexCount = int(uvs.Size() / 2);
    std::vector<float>& regionUVs = mesh->getRegionUVs();
    regionUVs.reserve(uvs.Size());
    for (const Value& uv : uvs.GetArray()) regionUVs.push_back(AsNumber(uv, where + " uv"));
    // The uv count doubles as the expected length of the plain vertex list, as both have two
    // floats per vertex.
    readVertices(map, *mesh, uvs.Size(), where);
    const Value& triangles = AsArray(Need(map, "triangles", where), where + " triangles");
    if (triangles.Size() % 3) Fail(where + " has a bad number of triangle indices");
    mesh->getTriangles().reserve(triangles.Size());
    for (const Value& index : triangles.GetArray()) {
      // The bound makes the cast to 16 bits lossless and keeps every index inside the mesh. With
      // no vertices the range runs from 0 to -1, so any index at all is refused.
      mesh->getTriangles().push_back(uint16_t(AsInteger(index, where + " triangle index", 0, vertexCount - 1)));
    }
    const Value* hullValue = Find(map, "hull");
    int hull = hullValue ? AsInteger(*hullValue, where + " hull", 0, vertexCount) : 0;
    // The file counts hull vertices, the attachment counts floats: 4 vertices are stored as 8.
    mesh->setHullLength(hull * 2);
    // Needs the region uvs filled in above.
    mesh->updateUVs();
    loader_.configureAttachment(mesh);
    return owned;
  }
  if (type == "boundingbox") {
    BoundingBoxAttachment* box = loader_.newBoundingBoxAttachment(skin, name);
    auto owned = made(box);
    // The count is required here because, unlike a mesh, this type has no uvs to tell it.
    // readVertices needs it to know plain from weighted data.
    int count = AsInteger(Need(map, "vertexCount", where), where + " vertex count", 0, kMaxCount);
    readVertices(map, *box, size_t(count) * 2, where);
    loader_.configureAttachment(box);
    return owned;
  }
  if (type == "path") {
    PathAttachment* pathAttachment = loader_.newPathAttachment(skin, name);
    auto owned = made(pathAttachment);
    pathAttachment->setClosed(Boolean(map, "closed", false, where));
    pathAttachment->setConstantSpeed(Boolean(map, "constantSpeed", true, where));
    int count = AsInteger(Need(map, "vertexCount", where), where + " vertex count", 0, kMaxCount);
    readVertices(map, *pathAttachment, size_t(count) * 2, where);
    const Value& lengths = AsArray(Need(map, "lengths", where), where + " lengths");
    // One length for every three vertices, rounded down: 6 vertices need exactly 2 lengths.
    if (lengths.Size() != size_t(count) / 3) Fail(where + " has a bad number of lengths");
    // Lengths are distances, so they are scaled along with the vertices.
    for (const Value& length : lengths.GetArray())
      pathAttachment->getLengths().push_back(AsNumber(length, where + " length") * scale_);
    loader_.configureAttachment(pathAttachment);
    return owned;
  }
  if (type == "point") {
    PointAttachment* point = loader_.newPointAttachment(skin, name);
    auto owned = made(point);
    point->setX(Number(map, "x", 0, where) * scale_);
    point->setY(Number(map, "y", 0, where) * scale_);
    point->setRotation(Number(map, "rotation", 0, where));
    loader_.configureAttachment(point);
    return owned;
  }
  if (type == "clipping") {
    ClippingAttachment* clip = loader_.newClippingAttachment(skin, name);
    auto owned = made(clip);
    std::string end = Text(map, "end", "", where);
    // Without an "end" the attachment's end slot is left unset. A name that is given must be that
    // of a slot, and all slots have been read by now.
    if (!end.empty()) {
      SlotData* endSlot = data_->findSlot(end);
      if (!endSlot) Fail(where + ": end slot " + end + " does not exist");
      clip->setEndSlot(endSlot);
    }
    int count = AsInteger(Need(map, "vertexCount", where), where + " vertex count", 0, kMaxCount);
    readVertices(map, *clip, size_t(count) * 2, where);
    loader_.configureAttachment(clip);
    return owned;
  }
  Fail(where + ": unknown attachment type " + type);
}

// Reads either of two layouts, told apart by the count alone. Plain data has exactly
// verticesLength numbers. Weighted data takes at least five numbers per vertex, a count and one
// group of four, so correct data can never have the plain length. Zero vertices with an empty list
// count as plain.
void Reader::readVertices(const Value& map, VertexAttachment& attachment, size_t verticesLength,
                          const std::string& where) {
  const Value& vertices = AsArray(Need(map, "vertices", where), where + " vertices");
  const size_t n = vertices.Size();
  attachment.setWorldVerticesLength(verticesLength);
  if (n == verticesLength) {
    attachment.getVertices().reserve(n);
    for (const Value& v : vertices.GetArray())
      attachment.getVertices().push_back(AsNumber(v, where + " vertex") * scale_);
    return;
  }
  // Weighted: per vertex its bone count, then bone index, x, y and weight for each bone.
  const long boneCount = long(data_->bones.size());
  // The numbers are split over two lists. At scale 1 the vertex 2, 0, 10, 5, 0.5, 1, -3, 5, 0.5
  // adds 2, 0, 1 to the bones and 10, 5, 0.5, -3, 5, 0.5 to the weights.
  std::vector<int>& bones = attachment.getBones();
  std::vector<float>& weights = attachment.getVertices();
  size_t vertexCount = 0;
  // There is no step in the header: the body moves i past the bone count and then past each group
  // of four.
  for (size_t i = 0; i < n;) {
    // Stops as soon as one vertex too many begins, so the lists cannot grow beyond what the
    // declared count allows.
    if (++vertexCount * 2 > verticesLength) Fail(where + " has more weighted vertices than its vertex count");
    // Whole groups of four left after the count. With n = 9 and i = 0 there are 8 numbers left, so
    // room is 2. The subtraction cannot wrap because i is below n.
    const long room = long((n - i - 1) / 4);
    // The upper bound is kept at 1 or more so that the range stays valid when no group is left; a
    // count of 1 then gets the clearer message below.
    const int count = AsInteger(vertices[rapidjson::SizeType(i)], where + " bone count", 1, std::max(room, 1L));
    // Keeps the reads at i to i + 3 in the loop inside the array.
    if (count > room) Fail(where + " bone count runs past its vertices");
    bones.push_back(count);
    ++i;
    for (int k = 0; k < count; ++k, i += 4) {
      // Checked against the bones read so far, which is all of them, since skins come after bones.
      // Without bones every index fails.
      bones.push_back(AsInteger(vertices[rapidjson::SizeType(i)], where + " bone index", 0, boneCount - 1));
      weights.push_back(AsNumber(vertices[rapidjson::SizeType(i + 1)], where + " vertex") * scale_);
      weights.push_back(AsNumber(vertices[rapidjson::SizeType(i + 2)], where + " vertex") * scale_);
      // The weight is a share, not a distance, so it is not scaled.
      weights.push_back(AsNumber(vertices[rapidjson::SizeType(i + 3)], where + " weight"));
    }
  }
  // Too many vertices was caught in the loop, so this catches too few, including numbers that ran
  // out early.
  if (vertexCount * 2 != verticesLength) Fail(where + " has fewer weighted vertices than its vertex count");
}

// Joins each linked mesh to its parent and finishes the set-up that readAttachment put off. The
// parent is looked for in the same slot, in the named skin.
void Reader::resolveLinkedMeshes() {
  for (const LinkedMesh& link : linked_) {
    const std::string where = What("linked mesh", link.mesh->getName());
    Skin* skin = link.skin.empty() ? data_->defaultSkin : data_->findSkin(link.skin);
    if (!skin) Fail(where + ": skin " + (link.skin.empty() ? std::string("default") : link.skin) + " does not exist");
    Attachment* parent = skin->getAttachment(link.slotIndex, link.parent);
    // The type check is what makes the cast below valid. A mesh that names itself is refused too.
    if (!parent || parent->getType() != AttachmentType::Mesh || parent == link.mesh)
      Fail(where + ": parent mesh " + link.parent + " does not exist");
    auto* parentMesh = static_cast<MeshAttachment*>(parent);
    if (parentMesh->getParentMesh()) parentMesh = parentMesh->getParentMesh();
    // When it inherits, the link shares the parent's deform attachment and so follows the deform
    // keys made for it; otherwise it stands for itself and only its own keys apply.
    link.mesh->setDeformAttachment(link.inheritTimelines ? parentMesh->getDeformAttachment() : link.mesh);
    link.mesh->setParentMesh(parentMesh);
    // Has to follow setParentMesh, since no uvs were read for the link itself.
    link.mesh->updateUVs();
    loader_.configureAttachment(link.mesh);
  }
  linked_.clear();
}

// Keys must not go back in time, but two at the same time pass. An absent time means 0, so it fits
// the first key but fails after a key with a later time. Callers pass -FLT_MAX for the first key,
// which accepts any time.
float Reader::keyTime(const Value& key, float previous, const std::string& where) {
  AsObject(key, where + " key");
  float time = Number(key, "time", 0, where + " key");
  if (time < previous) Fail(where + " keys are out of order");
  return time;
}

// Works in two passes. The first sets the time and values of every key; the second sets the
// curves, which need the time and value of the following key as well.
template <class Values>
void Reader::readCurveKeys(CurveTimeline& timeline, const Value& keys, Values values, float curveScale, bool percent,
                           bool unwrapAngles, const std::string& where) {
  const int channels = timeline.getChannels();
  const size_t n = keys.Size();
  // One buffer reused for all keys, so values must write every channel each time or the previous
  // key's number would remain.
  std::vector<float> row(static_cast<size_t>(channels));
  float previous = 0;
  for (size_t i = 0; i < n; ++i) {
    const Value& key = keys[rapidjson::SizeType(i)];
    previous = keyTime(key, i ? previous : -FLT_MAX, where);
    values(key, row.data());
    if (unwrapAngles && i) {
      // 3.8 turns the short way between keys.
      float before = timeline.getValue(i - 1, 0);
      // Keeps the turn to half a circle at most: after 170, a key of -170 differs by -340, which
      // wraps to 20 and is stored as 190. The earlier value is already unwrapped, so turns add up
      // over many keys.
      row[0] = before + Wrap180(row[0] - before);
    }
    timeline.setFrame(i, previous, row.data());
  }
  // The last key has nothing to run towards, so a curve written on it is not read.
  for (size_t i = 0; i + 1 < n; ++i) {
    const Value& key = keys[rapidjson::SizeType(i)];
    const Value* curve = Find(key, "curve");
    // Without a curve the segment stays as the timeline set it up.
    if (!curve) continue;
    if (curve->IsString()) {
      if (AsText(*curve, where + " curve") != "stepped") Fail(where + ": unknown curve");
      // Applies to the whole key and thus to all channels at once.
      timeline.setStepped(i);
      continue;
    }
    const float x0 = timeline.getTime(i), x1 = timeline.getTime(i + 1);
    // Values at both ends of the segment for one channel. A percent timeline has no values of its
    // own, so its curve always runs from 0 to 1.
    auto ends = [&](int c, float& y0, float& y1) {
      y0 = percent ? 0 : timeline.getValue(i, c);
      y1 = percent ? 1 : timeline.getValue(i + 1, c);
    };
    if (!v4_) {
      // One curve for every channel, normalised to the two keys: cx1 is
      // "curve", cy1 "c2", cx2 "c3", cy2 "c4" (or all four in a list).
      float c[4];
      if (curve->IsArray()) {
        if (curve->Size() != 4) Fail(where + ": a curve list is not four numbers");
        for (int k = 0; k < 4; ++k) c[k] = AsNumber((*curve)[rapidjson::SizeType(k)], where + " curve");
      } else {
        // Only the first number is required. The others fall back to 0, 1 and 1, which puts the
        // second control point on the next key.
        c[0] = AsNumber(*curve, where + " curve");
        c[1] = Number(key, "c2", 0, where + " curve");
        c[2] = Number(key, "c3", 1, where + " curve");
        c[3] = Number(key, "c4", 1, where + " curve");
      }
      for (int ch = 0; ch < channels; ++ch) {
        float y0, y1;
        ends(ch, y0, y1);
        // Stretches the normalised points over the segment. With keys at 1 and 3 seconds, values
        // 10 and 20, and the curve 0.25, 0, 0.75, 1, the control points are (1.5, 10) and (2.5,
        // 20). The end values are scaled and unwrapped already, so curveScale must not be applied
        // here.
        timeline.setBezier(i, ch, x0 + c[0] * (x1 - x0), y0 + c[1] * (y1 - y0), x0 + c[2] * (x1 - x0),
                           y0 + c[3] * (y1 - y0), y0, y1);
      }
      continue;
    }
    // 4.x: four numbers per channel (cx1, cy1, cx2, cy2), in times and values.
    AsArray(*curve, where + " curve");
    // More numbers than needed are allowed in groups of four: a two-colour timeline also writes
    // curves for the dark channels, which follow the light ones and are left unread.
    if (curve->Size() < size_t(channels) * 4 || curve->Size() % 4) Fail(where + ": a curve has too few numbers");
    for (int ch = 0; ch < channels; ++ch) {
      float c[4];
      for (int k = 0; k < 4; ++k) c[k] = AsNumber((*curve)[rapidjson::SizeType(ch * 4 + k)], where + " curve");
      float y0, y1;
      ends(ch, y0, y1);
      // Only the second number of each point is a value and gets the scale; the first is a time.
      // The end values were scaled when the keys were set.
      timeline.setBezier(i, ch, c[0], c[1] * curveScale, c[2], c[3] * curveScale, y0, y1);
    }
  }
}

// Looks the timeline name up in a table that says which members to read, what an absent one means
// and whether the values are distances.
void Reader::readBoneTimeline(std::vector<std::unique_ptr<Timeline>>& out, int boneIndex, const std::string& name,
                              const Value& keys, const std::string& where) {
  using P = BoneTimeline::Property;
  struct Kind {
    const char* name;
    P property;
    const char* x;
    // Null for a timeline with one channel; the code below also uses this to tell the single-axis
    // kinds.
    const char* y;
    // The value of a member left out of a key: 1 for scales and 0 for the rest, which is no
    // change.
    float fallback;
    bool scaled;
  };
  static const Kind kinds[] = {
      {"rotate", P::Rotate, "value", nullptr, 0, false},
      {"translate", P::Translate, "x", "y", 0, true},
      {"translatex", P::TranslateX, "value", nullptr, 0, true},
      {"translatey", P::TranslateY, "value", nullptr, 0, true},
      {"scale", P::Scale, "x", "y", 1, false},
      {"scalex", P::ScaleX, "value", nullptr, 1, false},
      {"scaley", P::ScaleY, "value", nullptr, 1, false},
      {"shear", P::Shear, "x", "y", 0, false},
      {"shearx", P::ShearX, "value", nullptr, 0, false},
      {"sheary", P::ShearY, "value", nullptr, 0, false},
  };
  // Handled before the lookup, as it is not in the table. Its last key still counts towards the
  // length of the animation.
  if (name == "inherit") {
    pass("inherit timelines");
    animationEnd_ = std::max(animationEnd_, LastTime(keys));
    return;
  }
  const Kind* kind = nullptr;
  for (const Kind& k : kinds) {
    if (name == k.name) kind = &k;
  }
  // 3.8 has rotate, translate, scale and shear only, and names the angle "angle".
  if (!kind || (!v4_ && kind->y == nullptr && kind->property != P::Rotate))
    Fail(where + ": unknown bone timeline " + name);
  const char* x = kind->x;
  if (!v4_ && kind->property == P::Rotate) x = "angle";
  AsArray(keys, where + " " + name);
  // An empty list adds no timeline, so the readers never build one without frames.
  if (keys.Empty()) return;
  auto timeline = std::make_unique<BoneTimeline>(keys.Size(), kind->property, boneIndex);
  const float scale = kind->scaled ? scale_ : 1;
  // Captures locals by reference, which holds because readCurveKeys calls it only before this
  // method returns.
  auto values = [&](const Value& key, float* row) {
    row[0] = Number(key, x, kind->fallback, where) * scale;
    if (kind->y) row[1] = Number(key, kind->y, kind->fallback, where) * scale;
  };
  // The scale is passed a second time because 4.x control points are absolute values and must be
  // scaled like the keys. Only 3.8 rotations are unwrapped; 4.x angles are taken as they are.
  readCurveKeys(*timeline, keys, values, scale, false, !v4_ && kind->property == P::Rotate, where + " " + name);
  out.push_back(std::move(timeline));
}

void Reader::readSlotTimeline(std::vector<std::unique_ptr<Timeline>>& out, int slotIndex, const std::string& name,
                              const Value& keys, const std::string& where) {
  AsArray(keys, where + " " + name);
  if (keys.Empty()) return;
  const std::string at = where + " " + name;
  if (name == "attachment") {
    // Attachment changes are sudden, so these keys have no curves and bypass readCurveKeys.
    auto timeline = std::make_unique<AttachmentTimeline>(slotIndex);
    float previous = -FLT_MAX;
    for (const Value& key : keys.GetArray()) {
      previous = keyTime(key, previous, at);
      // A null or absent name gives the empty name. The name is not checked against the skins.
      timeline->addFrame(previous, Text(key, "name", "", at));
    }
    out.push_back(std::move(timeline));
    return;
  }
  using C = ColorTimeline::Channels;
  C channels;
  const char* member = "color";
  bool alpha = true;
  // The names depend on the version, so "color" in a 4.x file and "rgba" in a 3.8 file both fall
  // through to the error.
  if ((!v4_ && name == "color") || (v4_ && name == "rgba")) {
    channels = C::RGBA;
  } else if (v4_ && name == "rgb") {
    channels = C::RGB;
    // The colour text then has six digits, and AsColor refuses eight.
    alpha = false;
  } else if (v4_ && name == "alpha") {
    channels = C::Alpha;
    // An alpha key holds a plain number, not a hex text.
    member = "value";
  } else if ((!v4_ && name == "twoColor") || (v4_ && (name == "rgba2" || name == "rgb2"))) {
    // The light colour is kept; the dark tint is read past.
    pass("dark tints");
    channels = name == "rgb2" ? C::RGB : C::RGBA;
    // Of the two-colour kinds only "rgb2" writes its light colour without alpha; "twoColor" and
    // "rgba2" have eight digits.
    alpha = name != "rgb2";
    member = "light";
  } else {
    Fail(where + ": unknown slot timeline " + name);
  }
  auto timeline = std::make_unique<ColorTimeline>(keys.Size(), channels, slotIndex);
  auto values = [&](const Value& key, float* row) {
    if (channels == C::Alpha) {
      row[0] = Number(key, member, 1, at);
      return;
    }
    const Value* v = Find(key, member);
    // A key without the member takes the default Color.
    Color color = v ? AsColor(*v, alpha, at + " colour") : Color();
    row[0] = color.r, row[1] = color.g, row[2] = color.b;
    // Writes the fourth channel only for RGBA: the row has just as many floats as the timeline has
    // channels.
    if (alpha) row[3] = color.a;
  };
  readCurveKeys(*timeline, keys, values, 1, false, false, at);
  out.push_back(std::move(timeline));
}

// Reads the keyed vertex shifts of one attachment. Skins and slots must be complete, as the
// attachment is found through both.
void Reader::readDeform(std::vector<std::unique_ptr<Timeline>>& out, const std::string& skinName,
                        const std::string& slotName, const std::string& attachmentName, const Value& keys) {
  const std::string where = "deform of " + attachmentName + " in slot " + slotName;
  Skin* skin = data_->findSkin(skinName);
  if (!skin) Fail(where + ": skin " + skinName + " does not exist");
  SlotData* slot = data_->findSlot(slotName);
  if (!slot) Fail(where + ": slot does not exist");
  Attachment* attachment = skin->getAttachment(size_t(slot->index), attachmentName);
  // The two types without a vertex list are refused; the others this reader makes were all passed
  // to readVertices as a VertexAttachment, so the cast below holds.
  if (!attachment || attachment->getType() == AttachmentType::Region || attachment->getType() == AttachmentType::Point)
    Fail(where + ": no such vertex attachment");
  auto* vertexAttachment = static_cast<VertexAttachment*>(attachment);
  AsArray(keys, where);
  if (keys.Empty()) return;
  const size_t length = vertexAttachment->getDeformLength();
  auto timeline = std::make_unique<DeformTimeline>(keys.Size(), slot->index, vertexAttachment, length);
  float previous = -FLT_MAX;
  for (size_t i = 0; i < keys.Size(); ++i) {
    const Value& key = keys[rapidjson::SizeType(i)];
    previous = keyTime(key, previous, where);
    timeline->setFrameTime(i, previous);
    const Value* vertices = Find(key, "vertices");
    if (!vertices) continue;  // the set-up shape
    AsArray(*vertices, where + " vertices");
    const Value* startValue = Find(key, "offset");
    // Index of the first float that is keyed, not of a vertex. Its bound also keeps the
    // subtraction on the next line from wrapping below zero.
    int start = startValue ? AsInteger(*startValue, where + " offset", 0, long(length)) : 0;
    // With a length of 8 and an offset of 6, at most 2 numbers may follow.
    if (vertices->Size() > length - size_t(start)) Fail(where + ": the keyed vertices run past the attachment");
    // Only the keyed run is written; the floats before and after it keep what the timeline put
    // there.
    float* offsets = timeline->frameOffsets(i);
    for (size_t k = 0; k < vertices->Size(); ++k)
      offsets[size_t(start) + k] = AsNumber((*vertices)[rapidjson::SizeType(k)], where + " vertex") * scale_;
  }
  // The shapes are in place, so this pass adds only times and curves. The single channel is a
  // dummy 0, and percent makes each curve run from 0 to 1 as the blend between two shapes.
  readCurveKeys(
      *timeline, keys, [](const Value&, float* row) { row[0] = 0; }, 1, true, false, where);
  out.push_back(std::move(timeline));
}

// Turns the shifts of each key into a full list in which order[place] is the index of the slot
// drawn there.
void Reader::readDrawOrder(std::vector<std::unique_ptr<Timeline>>& out, const Value& keys) {
  const std::string where = "draw order";
  AsArray(keys, where);
  if (keys.Empty()) return;
  const int slotCount = int(data_->slots.size());
  auto timeline = std::make_unique<DrawOrderTimeline>();
  float previous = -FLT_MAX;
  for (const Value& key : keys.GetArray()) {
    previous = keyTime(key, previous, where);
    const Value* offsets = Find(key, "offsets");
    if (!offsets || offsets->IsNull() || (offsets->IsArray() && offsets->Empty())) {
      // With no shifts an empty list is stored instead of the slots counted out in set-up order.
      timeline->addFrame(previous, {});
      continue;
    }
    AsArray(*offsets, where + " offsets");
    // Listed slots move by their offset from their set-up place; the others
    // keep their order in the places left.
    std::vector<int> order(size_t(slotCount), -1);
    // Slots the key does not list, collected in set-up order.
    std::vector<int> unchanged;
    int original = 0;
    for (const Value& entry : offsets->GetArray()) {
      AsObject(entry, where + " offset");
      std::string slotName = AsText(Need(entry, "slot", where + " offset"), where + " slot");
      SlotData* slot = data_->findSlot(slotName);
      if (!slot) Fail(where + ": slot " + slotName + " does not exist");
      // The entries must follow the slots' own order, because original only moves forward. It
      // already stands past the last listed slot, so a repeated one is caught here too.
      if (slot->index < original) Fail(where + ": slots are out of order or repeated");
      // Bounding the shift by the slot count keeps the sum below far from overflow.
      int offset = AsInteger(Need(entry, "offset", where + " offset"), where + " offset", -slotCount, slotCount);
      while (original != slot->index) unchanged.push_back(original++);
      int target = original + offset;
      // The place must exist and still be free; -1 marks a free one.
      if (target < 0 || target >= slotCount || order[size_t(target)] != -1)
        Fail(where + ": slot " + slotName + " moves out of range or onto another");
      order[size_t(target)] = original++;
    }
    while (original < slotCount) unchanged.push_back(original++);
    // Fills the free places from the back, taking the unlisted slots from the back as well, which
    // keeps their order. With 4 slots and slot 0 moved by 2, order[2] is 0 and 1, 2, 3 are left,
    // giving 1, 2, 0, 3.
    for (int i = slotCount - 1; i >= 0; --i) {
      if (order[size_t(i)] != -1) continue;
      // Each slot was either placed or collected, so the free places and the collected slots
      // should match in number; the check guards the back() below.
      if (unchanged.empty()) Fail(where + ": the offsets do not add up");
      order[size_t(i)] = unchanged.back();
      unchanged.pop_back();
    }
    timeline->addFrame(previous, std::move(order));
  }
  out.push_back(std::move(timeline));
}

// Collects the timelines of every section in file order, then works out the length. Names are
// resolved against the bones, slots, constraints and skins read before.
void Reader::readAnimation(const std::string& name, const Value& map) {
  const std::string where = What("animation", name);
  std::vector<std::unique_ptr<Timeline>> timelines;
  // Cleared for each animation, or a long one would stretch those read after it.
  animationEnd_ = 0;
  for (auto it = map.MemberBegin(); it != map.MemberEnd(); ++it) {
    const std::string key = KeyOf(it);
    const Value& value = it->value;
    if (key == "bones") {
      const Value& bones = AsObject(value, where + " bones");
      for (auto b = bones.MemberBegin(); b != bones.MemberEnd(); ++b) {
        std::string boneName = KeyOf(b);
        BoneData* bone = data_->findBone(boneName);
        if (!bone) Fail(where + ": bone " + boneName + " does not exist");
        const Value& kinds = AsObject(b->value, where + " bone " + boneName);
        for (auto t = kinds.MemberBegin(); t != kinds.MemberEnd(); ++t)
          readBoneTimeline(timelines, bone->index, KeyOf(t), t->value, where + " bone " + boneName);
      }
    } else if (key == "slots") {
      const Value& slots = AsObject(value, where + " slots");
      for (auto s = slots.MemberBegin(); s != slots.MemberEnd(); ++s) {
        std::string slotName = KeyOf(s);
        SlotData* slot = data_->findSlot(slotName);
        if (!slot) Fail(where + ": slot " + slotName + " does not exist");
        const Value& kinds = AsObject(s->value, where + " slot " + slotName);
        for (auto t = kinds.MemberBegin(); t != kinds.MemberEnd(); ++t)
          readSlotTimeline(timelines, slot->index, KeyOf(t), t->value, where + " slot " + slotName);
      }
    } else if (key == "ik") {
      const Value& list = AsObject(value, where + " ik");
      for (auto c = list.MemberBegin(); c != list.MemberEnd(); ++c) {
        std::string ikName = KeyOf(c);
        const std::string at = where + " IK " + ikName;
        auto& constraints = data_->ikConstraints;
        auto found = std::find_if(constraints.begin(), constraints.end(), [&](auto& ik) { return ik->name == ikName; });
        if (found == constraints.end()) Fail(where + ": IK constraint " + ikName + " does not exist");
        const Value& keys = AsArray(c->value, at);
        // Skips just this constraint; the others in the list are still read.
        if (keys.Empty()) continue;
        // Refers to the constraint by its position in the data's list, which must therefore keep
        // its order after loading.
        auto timeline = std::make_unique<IkTimeline>(keys.Size(), int(found - constraints.begin()));
        for (size_t i = 0; i < keys.Size(); ++i) {
          const Value& k = keys[rapidjson::SizeType(i)];
          AsObject(k, at + " key");
          // Bend direction, compress and stretch are switches with nothing in between, so they are
          // stored per key and stay out of the curves.
          timeline->setFlags(i, Boolean(k, "bendPositive", true, at) ? 1 : -1, Boolean(k, "compress", false, at),
                             Boolean(k, "stretch", false, at));
        }
        auto values = [&](const Value& k, float* row) {
          row[0] = Number(k, "mix", 1, at);
          row[1] = Number(k, "softness", 0, at) * scale_;
        };
        readCurveKeys(*timeline, keys, values, 1, false, false, at);
        timelines.push_back(std::move(timeline));
      }
    } else if (key == "deform" || key == "attachments") {
      // 3.8 and 4.0 key deforms under "deform"; 4.1 and later under
      // "attachments", beside the sequence keys.
      const Value& skins = AsObject(value, where + " " + key);
      for (auto sk = skins.MemberBegin(); sk != skins.MemberEnd(); ++sk) {
        const Value& slots = AsObject(sk->value, where + " " + key + " skin");
        for (auto sl = slots.MemberBegin(); sl != slots.MemberEnd(); ++sl) {
          const Value& attachments = AsObject(sl->value, where + " " + key + " slot");
          for (auto at = attachments.MemberBegin(); at != attachments.MemberEnd(); ++at) {
            // In this form the keys stand directly under the attachment name; under "attachments"
            // there is one more level that names the kind of timeline.
            if (key == "deform") {
              readDeform(timelines, KeyOf(sk), KeyOf(sl), KeyOf(at), at->value);
              continue;
            }
            const Value& kinds = AsObject(at->value, where + " attachment " + KeyOf(at));
            for (auto kind = kinds.MemberBegin(); kind != kinds.MemberEnd(); ++kind) {
              std::string kindName = KeyOf(kind);
              if (kindName == "deform") {
                readDeform(timelines, KeyOf(sk), KeyOf(sl), KeyOf(at), kind->value);
              } else if (kindName == "sequence") {
                pass("sequences");
                // Skipped keys still lengthen the animation, so it does not end before the
                // sequence would.
                animationEnd_ = std::max(animationEnd_, LastTime(kind->value));
              } else {
                Fail(where + ": unknown attachment timeline " + kindName);
              }
            }
          }
        }
      }
    } else if (key == "drawOrder" || key == "draworder") {
      readDrawOrder(timelines, value);
    } else if (key == "events" || key == "transform" || key == "path" || key == "physics") {
      static const char* const kFeatures[][2] = {{"events", "events"},
                                                 {"transform", "transform constraints"},
                                                 {"path", "path constraints"},
                                                 {"physics", "physics constraints"}};
      for (const auto& [k, feature] : kFeatures) {
        // Matches the entry to the feature name used for the same thing in read(), so the set
        // reports it once.
        if (key == k) pass(feature);
      }
      animationEnd_ = std::max(animationEnd_, LastTime(value));
    } else {
      // Unknown entries fail instead of being dropped without a word, so an unfamiliar format
      // shows up at load time.
      Fail(where + ": unknown entry " + key);
    }
  }
  // The later of the skipped and the kept keys counts: timelines that end at 1.5 seconds with an
  // event at 2 give a duration of 2.
  float duration = animationEnd_;
  for (const auto& timeline : timelines) duration = std::max(duration, timeline->getDuration());
  data_->animations.push_back(std::make_unique<Animation>(name, std::move(timelines), duration));
}

}  // namespace

SkeletonJson::SkeletonJson(Atlas* atlas)
    : ownLoader_(std::make_unique<AtlasAttachmentLoader>(atlas)), loader_(ownLoader_.get()) {}

// The loader is borrowed and must outlive this object. Null is accepted here and reported by
// readSkeletonData.
SkeletonJson::SkeletonJson(AttachmentLoader* loader) : loader_(loader) {}

SkeletonJson::~SkeletonJson() = default;

// Parses the text, then builds the data from the tree. The caller owns the result; on failure it
// is null and error_ says why.
SkeletonData* SkeletonJson::readSkeletonData(const char* json, size_t length) {
  error_.clear();
  if (!loader_) {
    error_ = "no attachment loader";
    return nullptr;
  }
  // A null text is treated as an empty one, which then fails as a JSON error.
  if (!json) length = 0;
  // An infinite or NaN scale would spread into every position, past the range checks that AsNumber
  // makes before scaling.
  if (!std::isfinite(scale_)) {
    error_ = "the scale is not a number";
    return nullptr;
  }
  rapidjson::MemoryStream in(json ? json : "", length);
  // Has to live until the reader is done, as the reader works on references into it.
  TJsonDocument document;
  Parse parse{in, {}};
  document.Populate(parse);
  // Tested before the general error because a refusal for depth also ends the parse with an error,
  // whose message would not name the cause.
  if (parse.tooDeep) {
    error_ = "the JSON text nests deeper than " + std::to_string(kMaxDepth) + " levels";
    return nullptr;
  }
  if (parse.result.IsError()) {
    error_ = std::string("JSON error at byte ") + std::to_string(parse.result.Offset()) + ": " +
             rapidjson::GetParseError_En(parse.result.Code());
    return nullptr;
  }
  Reader reader(*loader_, scale_);
  std::unique_ptr<SkeletonData> data;
  try {
    data = reader.read(document);
  } catch (const ReadError& e) {
    error_ = e.text;
    return nullptr;
  }
  // Skipped features do not fail the load. They are logged once per file as one line, in
  // alphabetical order.
  if (!reader.readPast().empty()) {
    std::string features;
    for (const std::string& feature : reader.readPast()) features += (features.empty() ? "" : ", ") + feature;
    KES_LOG(kLogInfo, "skeleton %s (version %s): read past %s",
            data->hash.empty() ? "without hash" : data->hash.c_str(), data->version.c_str(), features.c_str());
  }
  return data.release();
}

SkeletonData* SkeletonJson::readSkeletonDataFile(const std::string& path) {
  std::string text;
  if (!SpineExtension::getInstance()->readFile(path, text)) {
    error_ = "cannot read skeleton file " + path;
    return nullptr;
  }
  // The size is passed along, so the text needs no terminator. This call also clears any error
  // left from an earlier read.
  return readSkeletonData(text.data(), text.size());
}

}  // namespace spine
