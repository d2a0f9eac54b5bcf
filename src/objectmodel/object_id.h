#pragma once
// Object identities and links: plain 4- and 8-byte values that name game
// objects. Only the object database resolves them to objects.
#include <cstdint>

// 24-bit signed object id (little-endian in bytes 0-2) and a signed table
// index in byte 3. Table index -1 is the game object; (-1, -1) is "no object".
class TObjectId {
 public:
  // The game object's own identity is (1, -1).
  static constexpr int32_t kGameObjectId = 1;
  static constexpr int32_t kGameTableIndex = -1;

  TObjectId() { Set(-1, -1); }
  TObjectId(int32_t objectId, int32_t tableIndex) { Set(objectId, tableIndex); }

  static TObjectId None() { return TObjectId(); }
  static TObjectId GameObject() { return TObjectId(kGameObjectId, kGameTableIndex); }

  // Keeps the low 24 bits of the id and the low 8 bits of the table index.
  void Set(int32_t objectId, int32_t tableIndex) {
    const uint32_t id = static_cast<uint32_t>(objectId);
    bytes_[0] = static_cast<uint8_t>(id);
    bytes_[1] = static_cast<uint8_t>(id >> 8);
    bytes_[2] = static_cast<uint8_t>(id >> 16);
    bytes_[3] = static_cast<uint8_t>(static_cast<uint32_t>(tableIndex));
  }
  void Assign(const TObjectId& other) { *this = other; }

  // Inline: links, indexes and sorts ask for them millions of times a load.
  int32_t GetObjectId() const {
    const uint32_t raw = static_cast<uint32_t>(bytes_[0]) | (static_cast<uint32_t>(bytes_[1]) << 8) |
                         (static_cast<uint32_t>(bytes_[2]) << 16);
    // Sign-extend from bit 23.
    return static_cast<int32_t>(raw ^ 0x800000u) - 0x800000;
  }
  int32_t GetTableIndex() const { return static_cast<int8_t>(bytes_[3]); }
  // Unsigned order by table index, then object id, both signed.
  uint32_t OrderKey() const {
    return (static_cast<uint32_t>(GetTableIndex() + 128) << 24) | static_cast<uint32_t>(GetObjectId() + 0x800000);
  }

  bool Equals(const TObjectId& other) const {
    return bytes_[0] == other.bytes_[0] && bytes_[1] == other.bytes_[1] && bytes_[2] == other.bytes_[2] &&
           bytes_[3] == other.bytes_[3];
  }
  bool NotEquals(const TObjectId& other) const { return !Equals(other); }
  bool operator==(const TObjectId& other) const { return Equals(other); }
  bool operator!=(const TObjectId& other) const { return !Equals(other); }

  bool IsNone() const { return GetObjectId() == -1 && GetTableIndex() == -1; }

  // The stored byte form, for tests and binary writers.
  const uint8_t* Bytes() const { return bytes_; }
  static TObjectId FromBytes(const uint8_t bytes[4]);

 private:
  uint8_t bytes_[4];
};
static_assert(sizeof(TObjectId) == 4);

class TProjectFileWriter;

// The value of a link field: target identity, the id of the field that holds
// the link, and flags (bit 0 parent link, bit 1 any).
class TLink {
 public:
  static constexpr uint8_t kParentLink = 1;
  static constexpr uint8_t kAny = 2;

  TLink() = default;

  void Clear() { *this = TLink(); }
  void MakeAny(bool any);
  void Set(const TObjectId& target, int32_t fieldId, bool parentLink);
  void SetFromAttributes(int32_t objectId, int32_t tableIndex, int32_t fieldId, bool parentLink, bool any);
  // Readers set the holding field's id after reading the stored form, which
  // does not carry it.
  void SetFieldId(int32_t fieldId) { field_id_ = static_cast<int16_t>(fieldId); }

  const TObjectId& GetTarget() const { return target_; }
  int32_t GetFieldId() const { return field_id_; }
  uint8_t GetFlags() const { return flags_; }
  bool IsParentLink() const { return (flags_ & kParentLink) != 0; }
  bool IsAny() const { return (flags_ & kAny) != 0; }
  bool IsEmpty() const { return target_.IsNone(); }

  // Any links equal only any links; two links to "no object" are equal
  // whatever their field ids and flags; else target, field id and the
  // parent bit must all match.
  bool Equals(const TLink& other) const;
  bool operator==(const TLink& other) const { return Equals(other); }
  bool operator!=(const TLink& other) const { return !Equals(other); }

  // The stored form (see WriteLink in objectmodel/project_writer.h).
  void Write(TProjectFileWriter& writer, int32_t fieldNameId) const;

 private:
  TObjectId target_;
  int16_t field_id_ = -1;
  uint8_t flags_ = 0;
};
static_assert(sizeof(TLink) == 8);

#include <string>

#include "foundation/text/tstring.h"

// The identity text "(table index,object id)": (-1,-1) for no object, (-1,1)
// for the game object. Both return owned strings, so callers may keep any
// number of them.
TString FormatObjectIdWide(const TObjectId& id);
std::string FormatObjectId(const TObjectId& id);
