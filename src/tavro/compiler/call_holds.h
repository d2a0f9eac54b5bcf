#pragma once
// What a call holds while it runs. A reference-counted receiver or argument
// that the caller only borrows (read from a field or a static, a weak or
// unowned local, a `ref` parameter) gets a strong reference of the call's
// own: one increment once its value is made, released with the statement's
// temporaries. A callee that drops the last other reference to what it was
// called on (a state that replaces `owner.state` and goes on) then still
// runs on a live object. Values the caller holds already need nothing: a
// call's or getter's result, a new object and an element or map value read
// (the statement's temporaries own them), a local or parameter that nothing
// in the call can change, a capture inside its own closure (its fields are
// written only by its constructor, and the call of a closure holds it).
// Every call the emitters make takes its holds from here.
#include <vector>

class Generator;
class INode;
struct bpType;

// The subtrees that hold a call's receiver and arguments: the call node, or
// the access a property or index call is made for and the value it stores.
using CallOperands = std::vector<const INode*>;

// Whether `value`, a receiver or argument of the call with `operands`, is
// held for the call's duration without a reference of its own. The operands
// are searched for a `ref` of a local: such a call can change the local.
bool HeldThroughCall(const INode* value, const CallOperands& operands);

// Whether `value`, a wide argument passed by value (as the address of its
// bytes), lies where the call can store while it runs: a field or static
// (through any chain of value-class fields), or a local or parameter that
// the call names as a `ref` place. The callee would then read the new value
// through its parameter; such an argument is passed as a copy.
bool SharedWithCall(const INode* value, const CallOperands& operands);

// Whether the callee (a resolved member) is one of the natives that run no
// script code at all: no callback, no release that could run a destructor.
// Nothing can drop a holder while one of them runs, so they need no holds.
bool RunsNoScriptCode(const INode* callee);

// Which operand of the call a value is: the receiver is read last, right
// before the call, so only the callee can drop its holder after it is read.
enum class CallOperand { kArgument, kReceiver };

// With the value of `value` (of `type`, as the callee receives it) in the
// value register: takes the call's reference when the callee can run script
// code and the value is not held already. A receiver needs none either when
// the callee is a script function that only reads (fields, statics, its
// parameters and literals, the natives above, int arithmetic) and returns.
void HoldForCall(Generator& gen, const INode* value, const bpType& type, const INode* callee,
                 const CallOperands& operands, CallOperand role = CallOperand::kArgument);
