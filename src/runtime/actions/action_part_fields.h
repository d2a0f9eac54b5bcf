#pragma once
// The fields of the part that runs, of its running action and of the game
// object, as the command handlers read and write them.
#include <cstdint>

#include "objectmodel/database.h"
#include "runtime/actions/action_interpreter.h"
#include "schema/game_ids.h"

namespace partfields {

inline TKesObjRef Link(const TActionPartRun& run) { return run.part.GetLink(schema::id::ActionPartLink); }
inline TKesObjRef AltLink(const TActionPartRun& run) { return run.part.GetLink(schema::id::ActionPartAltLink); }
inline int32_t Int(const TActionPartRun& run) { return run.part.GetInt(schema::id::ActionPartInt); }
inline int32_t AltInt(const TActionPartRun& run) { return run.part.GetInt(schema::id::ActionPartAltInt); }
inline int32_t AltInt2(const TActionPartRun& run) { return run.part.GetInt(schema::id::ActionPartAltInt2); }
inline TString Path(const TActionPartRun& run) { return run.part.GetPath(schema::id::ActionPartPath); }

inline TKesObjRef Active(const TActionPartRun& run) { return run.action.GetActiveObject(); }
inline bool Started(const TActionPartRun& run) { return Active(run).GetBool(schema::id::ActionActionPartStarted); }
inline void SetStarted(TActionPartRun& run, bool on) {
  Active(run).SetBool(schema::id::ActionActionPartStarted, on, kSetNotifyIfChanged);
}

inline TKesObjRef GameObject(const TActionPartRun& run) {
  TKestralune* database = run.action.Action().GetOwner();
  return database ? database->GetGameObject() : TKesObjRef();
}

inline int32_t DataId(const TKesObjRef& handle) { return handle.GetId().GetObjectId(); }
inline const char* NameOf(const TKesObjRef& handle) { return handle.GetName().c_str(); }
// The action's name and its data id, as the messages of the commands give them.
inline const char* ActionName(const TActionPartRun& run) { return NameOf(run.action.Action()); }
inline int32_t ActionId(const TActionPartRun& run) { return DataId(run.action.Action()); }

}  // namespace partfields
