/*
 * Reads the arguments of two script commands, picks an easing function by number and passes
 * finished tweens to the script game services. In both commands ReadArguments fills the fields and
 * then calls Execute itself, so Execute relies on an easing that was already found. One command
 * tweens a Lua variable by name with plain numbers. The other tweens a field of an object, as one
 * number or as the x and y of a point, and the kind of its "from" value decides which.
 */
#include "lua/commands/tween_commands.h"

#include "effects/tweens/field_tween.h"
#include "effects/tweens/tween.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "lua/commands/command_helpers.h"
#include "lua/commands/command_registry.h"
#include "lua/modules/script_game_services.h"

using namespace cmdargs;

namespace {

// Null (logged) for a number outside the easing table.
TEasingFunction EasingOf(int32_t index) {
  // The check comes before the lookup, so EasingFunction is called only with an index that passed
  // it.
  if (!IsEasingIndex(index)) {
    KES_LOG(kLogWarning, "Unsupported property '%d'.", index);
    return nullptr;
  }
  return EasingFunction(index);
}

// Appends four arguments at the next free positions: 3 to 6 in startTween, 4 to 7 in
// startObjectTween. The numbers in each ReadArguments depend on this order, so an argument added
// here shifts what follows.
void AddRepeatArguments(TArgSyntax& syntax) {
  syntax.AddArgument(kArgFloat, true);
  syntax.AddArgumentDoc(u"duration", u"");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"easing type", u"");
  syntax.AddArgument(kArgBool, false);
  syntax.AddArgumentDoc(u"repeat", u"");
  syntax.AddArgument(kArgBool, false);
  syntax.AddArgumentDoc(u"reverse repeat", u"");
}

}  // namespace

// ---- startTween ------------------------------------------------------------

void CmdStartTween::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Start tween on lua variable, easing functions: ");
  syntax.AddArgument(kArgString, true);
  syntax.AddArgumentDoc(u"target", u"variable target");
  syntax.AddArgument(kArgFloat, true);
  syntax.AddArgumentDoc(u"from", u"");
  syntax.AddArgument(kArgFloat, true);
  syntax.AddArgumentDoc(u"to", u"");
  AddRepeatArguments(syntax);
  syntax.AddArgument(kArgString, false);
  syntax.AddArgumentDoc(u"on finish", u"");
  syntax.AddExample(u"tween variable q to 3", u"startTween(\"q\", q, 3, 3000, easeBackInOut)");
  syntax.SetGroup(u"startTween", kPlayerGroup);
}

// The indexes follow the order of BuildSyntax. The easing at 4 is read last because it alone can
// end the reading early.
bool CmdStartTween::ReadArguments() {
  variable_ = WideToUtf8(String(parser, 0));
  from_ = Float(parser, 1, 0);
  to_ = Float(parser, 2, 0);
  duration_ = Float(parser, 3, 0);
  repeat_ = Bool(parser, 5, false);
  reverseRepeat_ = Bool(parser, 6, false);
  onFinish_ = WideToUtf8(String(parser, 7));
  // A missing easing reads as -1 and goes through the same index check as a given number.
  easing_ = EasingOf(Int(parser, 4, -1));
  if (!easing_) return false;
  return Execute();
}

bool CmdStartTween::Execute() {
  TScriptGameServices* services = RequireScriptGameServices("startTween");
  if (!services) return false;
  // The value is written through the Lua API by name: a target that is no
  // variable or dotted field name is refused instead of run as Lua text.
  return services->AddVariableTween(TTween(from_, to_, duration_, easing_, repeat_, reverseRepeat_), variable_);
}

// ---- startObjectTween ------------------------------------------------------

void CmdStartObjectTween::BuildSyntax(TArgSyntax& syntax) {
  syntax.SetSince(u"4.0");
  syntax.SetDescription(u"Start tween on data structure object");
  syntax.AddArgument(kArgObject, true);
  syntax.AddArgumentDoc(u"target", u"target object");
  syntax.AddArgument(kArgInt, true);
  syntax.AddArgumentDoc(u"targetfield", u"target field, supports int, float, point");
  syntax.AddArgument(kArgVariant, true);
  syntax.AddArgumentDoc(u"from", u"");
  syntax.AddArgument(kArgVariant, true);
  syntax.AddArgumentDoc(u"to", u"");
  AddRepeatArguments(syntax);
  syntax.AddExample(u"scroll scene to 100,0",
                    u"startObjectTween(game,KGameScrollPosition,game:getPoint(KGameScrollPosition),{x=100,y=0},"
                    u"3000,easeBackInOut)");
  syntax.SetGroup(u"startObjectTween", kPlayerGroup);
}

bool CmdStartObjectTween::ReadArguments() {
  // The fields are reset first, so that a second reading on the same object keeps nothing from the
  // one before.
  repeat_ = false;
  reverseRepeat_ = false;
  target_ = TKesObjRef();
  // Without a first argument the target stays an empty reference.
  if (TScriptValue* value = Argument(parser, 0)) value->GetLink(target_);
  field_ = Int(parser, 1, 0);
  // The form follows "from"; a "to" of the other kind (or neither kind)
  // leaves that target at 0, (0, 0) in point form.
  from_ = to_ = 0;
  fromPoint_ = toPoint_ = TPoint(0, 0);
  pointForm_ = false;
  if (TScriptValue* from = Argument(parser, 2)) {
    if (from->GetKind() == kArgPoint) {
      fromPoint_ = from->GetPoint();
      pointForm_ = true;
    } else if (from->GetKind() == kArgFloat || from->GetKind() == kArgInt) {
      from_ = from->GetDouble();
    }
  }
  if (TScriptValue* to = Argument(parser, 3)) {
    // "to" counts only when its kind matches the form chosen by "from". With from {x=0,y=0} and to
    // 5, toPoint_ stays (0, 0).
    if (pointForm_ && to->GetKind() == kArgPoint) toPoint_ = to->GetPoint();
    if (!pointForm_ && (to->GetKind() == kArgFloat || to->GetKind() == kArgInt)) to_ = to->GetDouble();
  }
  duration_ = Float(parser, 4, 0);
  repeat_ = Bool(parser, 6, false);
  reverseRepeat_ = Bool(parser, 7, false);
  easing_ = EasingOf(Int(parser, 5, -1));
  if (!easing_) return false;
  return Execute();
}

bool CmdStartObjectTween::Execute() {
  TScriptGameServices* services = RequireScriptGameServices("startObjectTween");
  if (!services) return false;
  // A point is run as two number tweens with the same timing. From (0, 0) to (100, 0), the first
  // goes from 0 to 100 for x and the second from 0 to 0 for y.
  if (pointForm_) {
    services->AddFieldTween(TTween(fromPoint_.x, toPoint_.x, duration_, easing_, repeat_, reverseRepeat_),
                            TTween(fromPoint_.y, toPoint_.y, duration_, easing_, repeat_, reverseRepeat_), target_,
                            field_);
  } else {
    // A single number has no second axis, so the placeholder fills the second tween's place.
    services->AddFieldTween(TTween(from_, to_, duration_, easing_, repeat_, reverseRepeat_), PlaceholderTween(),
                            target_, field_);
  }
  return true;
}
