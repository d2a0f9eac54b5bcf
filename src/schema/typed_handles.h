#pragma once
// Typed handles: a TKesObjRef that names the table it points into and adds
// that table's own operations. No data beyond the base handle.
#include <cstdint>

#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"

#define KES_TYPED_HANDLE(Name)                                    \
  class Name : public TKesObjRef {                                \
   public:                                                        \
    Name() = default;                                             \
    Name(const Name&) = default;                                  \
    Name& operator=(const Name&) = default;                       \
    explicit Name(const TKesObjRef& other) : TKesObjRef(other) {} \
    explicit Name(TKestraluneObject* object) : TKesObjRef(object) {}

KES_TYPED_HANDLE(TConditionRef)
// Null and unusable handles are true.
bool IsTrue() const;
// Only a variable condition takes a value: true when it changed (and its
// listeners were told), false when unchanged, not a variable or not a
// usable condition.
bool SetValue(bool value);
}
;

// The recursive step of IsTrue; `visited` holds the conditions under way.
bool EvaluateCondition(const TKesObjRef& condition, TKesObjRefList& visited);

KES_TYPED_HANDLE(TSceneRef)
TString GetNameText() const;
}
;

KES_TYPED_HANDLE(TSceneObjectRef)
// The display name, else the internal name.
TString GetNameText() const;
}
;

KES_TYPED_HANDLE(TButtonRef)
TString GetNameText() const;
TString GetConjunctionText() const;
bool IsConditionMet() const;
bool IsCommandType() const;
bool IsStandardCommand() const;
}
;

KES_TYPED_HANDLE(TActionRef)
TKesObjRef GetCommand() const { return GetLink(161); }
TKesObjRef GetFixture() const { return GetLink(160); }
int32_t GetExecutionType() const { return GetInt(159); }
// Renames every part: optional number, block indentation, old name.
void RenumberActionParts(bool numbered) const;
}
;

KES_TYPED_HANDLE(TActionPartRef)
void NameFromText();
TString LinkText(const TString& before, const TString& after) const;
TString PathText(const TString& before) const;
}
;

KES_TYPED_HANDLE(TCharacterRef)
bool AddItem(const TKesObjRef& item, bool advanceScroll);
void AddItems(const TKesObjRefList& items);
bool HasItem(const TKesObjRef& item) const;
bool RemoveItem(const TKesObjRef& item);
}
;

KES_TYPED_HANDLE(TValueRef)
// ValueInt := min + r mod (max - min + 1); an empty range stores min.
void SetRandom(int32_t min, int32_t max);
}
;

KES_TYPED_HANDLE(TInterfaceRef)
void SelectNextCommand();
}
;

KES_TYPED_HANDLE(TAnimationRef)
void SetSpritesFlag(bool on);
}
;

KES_TYPED_HANDLE(TPointRef)
}
;

KES_TYPED_HANDLE(TDialogRef)
}
;

KES_TYPED_HANDLE(TDialogPartRef)
// The position numbers of the part and of the parts enclosing it ("1.2."),
// a blank, and the part's text, cut to 77 characters and "..." when longer
// than 80.
TString GetLabel() const;
}
;

KES_TYPED_HANDLE(TClipboardRootRef)
}
;

#undef KES_TYPED_HANDLE

// The runtime library's pseudo-random generator: 0..32767, one process-wide
// state.
int32_t NextRandom15();
void SeedRandom15(uint32_t seed);

bool AnimationOwnerHasBonesModel(const TKesObjRef& animation);
bool AnimationOwnerHasModel3D(const TKesObjRef& animation);
bool IsSearchEndingExecutionType(int32_t executionType);
bool IsBeforeByOrder(const TKesObjRef& a, const TKesObjRef& b);
