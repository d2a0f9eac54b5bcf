#pragma once
// Small functions built as intermediate code for the interpreter's tests
// and benchmark: a recursive Fibonacci whose additions are native calls,
// and a counting loop.
#include <memory>

#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/interpreter_generator.h"

namespace tavro_test {

struct SampleFunction {
  x86GeneratorFactory factory;
  FunctionDef function;
  std::unique_ptr<InterpreterGenerator> generator;
  TavroWord code = 0;
};

// fib(n): n when n <= 1, else fib(n - 1) + fib(n - 2). Generated and linked.
std::unique_ptr<SampleFunction> MakeFib();
// count(n): i = 0; while (i < n) i = i + 1; returns i.
std::unique_ptr<SampleFunction> MakeCountingLoop();

}  // namespace tavro_test
