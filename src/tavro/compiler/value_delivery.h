#pragma once
// Value delivery: every emitting node hands its value to ConvertResult,
// which moves it to where the node's ResultDest says. A call returning a
// wide value receives the address to write it to as a hidden first
// argument; the PushResultAddress family computes and pushes it.
#include <cstdint>

#include "tavro/compiler/generator.h"
#include "tavro/compiler/tavro_word.h"

struct bpType;

// `wide`: the value register holds the value's address. `inPlace`: the
// value was produced in its destination already. `temp`: the kind-0
// temporary an in-place value was written to, or -1.
void ConvertResult(Generator& gen, bool wide, const bpType& type, const ResultDest& dest, bool inPlace, int32_t temp);

// Pushes the result address for a wide type without `ref`; nothing otherwise.
// A kind-0 destination gets a fresh temporary, returned through `temp`.
void PushResultAddress(Generator& gen, const bpType& type, const ResultDest& dest, int32_t* temp);
// The same with size and destructor given; nothing when `wide` is clear.
void PushResultAddressSized(Generator& gen, bool wide, int32_t size, TavroWord destructor, const ResultDest& dest,
                            int32_t* temp = nullptr);
// The same with a temporary already allocated for a kind-0 destination.
void PushResultAddressKnown(Generator& gen, bool wide, const ResultDest& dest, int32_t slot);
