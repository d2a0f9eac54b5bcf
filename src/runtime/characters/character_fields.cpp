// The field-change reactions of a runtime character.
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "runtime/characters/character_services.h"
#include "scene/entities/entity_systems.h"
#include "runtime/characters/character.h"
#include "scene/entities/entity_components.h"
#include "schema/game_ids.h"

using namespace schema::id;

// Turns field changes on a character and on its current outfit into calls on the runtime
// character. The object registers itself as listener on both, so one switch receives field ids of
// either, and the outfit registration moves along whenever the current outfit changes. Placement,
// walking, outfit and direction changes are passed on to the base class, while visibility and tint
// go straight to the entity.
THCharacter::THCharacter(const TKesObjRef& character, const TKesObjRef& scene) : TGCharacter(character, scene) {
  AddListener(this);
  listenedOutfit_ = GetLink(CharacterCurrentOutfit);
  listenedOutfit_.AddListener(this);
}

THCharacter::~THCharacter() {
  listenedOutfit_.RemoveListener(this);
  RemoveListener(this);
}

void THCharacter::OnFieldChanged(int32_t fieldId, TKestraluneObject* related) {
  switch (fieldId) {
    case CharacterWalkingSound:
      SetWalkingSound(GetPath(CharacterWalkingSound));
      break;
    case CharacterCurrentCommentSet:
      SetCommentSet(GetLink(CharacterCurrentCommentSet));
      break;
    case CharacterActive:
      SetActive(GetBool(CharacterActive));
      break;
    case CharacterScene:
      // For this field the related object is taken as the scene the character came from.
      OnSceneFieldChanged(TKesObjRef(related));
      break;
    case CharacterActiveCommand:
      if (TKestralune* db = GetOwner()) db->GetGameObject().SetLink(GameActiveCommand, GetLink(CharacterActiveCommand), true);
      break;
    case CharacterVisibility:
      SetEntityAlpha(entity, GetInt(CharacterVisibility), 0);
      break;
    case CharacterDestVisibility:
      SetEntityAlpha(entity, GetInt(CharacterDestVisibility), GetInt(CharacterTimeToDestVisibility));
      break;
    case CharacterInterfaces:
      OnInterfacesChanged();
      break;
    case CharacterItems:
      // Interfaces get the items here only while this is the game's current character.
      if (TKestralune* db = GetOwner(); db && db->GetGameObject().GetLink(GameCurrentCharacter).Equals(*this))
        GiveItemsToInterfaces();
      break;
    case CharacterShaderSet:
      UpdateTransform();
      break;
    case CharacterAudioBus:
      GetCharacterServices().ApplyCharacterAudioBuses();
      break;
    case OutfitCharacterSpeed: {
      // The per-frame steps would override the new speed.
      for (const auto& [index, animation] : WalkTable().animations) {
        TKesObjRef a = animation;
        a.SetFloats(AnimationWalkSteps, TFloatList(), kSetSilent);
      }
      break;
    }
    case CharacterCurrentOutfit:
      // The listener leaves the old outfit before the link is read again; otherwise changes of an
      // outfit no longer worn would still arrive here.
      listenedOutfit_.RemoveListener(this);
      listenedOutfit_ = GetLink(CharacterCurrentOutfit);
      listenedOutfit_.AddListener(this);
      SetOutfit(listenedOutfit_);
      break;
    case CharacterFollowCharacter:
      OnFollowCharacterChanged();
      break;
    case CharacterState:
      if (GetInt(CharacterState) == kWalkStanding) StopWalking();
      break;
    case CharacterPosition:
      MoveTo(GetPoint(CharacterPosition));
      StopWalking();
      GetCharacterServices().SetFollowState(*this);
      UpdateActionAreas();
      break;
    case CharacterDestination:
      // The position is brought onto the way system first, so the walk is planned from there.
      SnapToWaySystem();
      WalkTo(GetPoint(CharacterDestination), false, false, false);
      break;
    case CharacterDestinationObject:
      WalkToObject(GetLink(CharacterDestinationObject));
      break;
    case CharacterDirection: {
      const int32_t direction = GetInt(CharacterDirection);
      // The field already holds the new value. The last handled direction is put back silently so
      // that SetDirection reads a true old direction; without it old and new would be equal and no
      // turn would start.
      SetInt(CharacterDirection, lastDirection_, kSetSilent);
      SetDirection(direction, false);
      UpdateAnimationState();
      break;
    }
    case CharacterTint: {
      // The lowest byte is red, then green, then blue: 0x0000FF gives (1, 0, 0). The top byte is
      // not used.
      const uint32_t colour = static_cast<uint32_t>(GetInt(CharacterTint));
      RColor& c = *GetEntityWorld().GetOrEmplace<RColor>(entity);
      c.red = static_cast<float>(colour & 0xFF) / 255.0f;
      c.green = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
      c.blue = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
      break;
    }
    default:
      break;
  }
}
