#pragma once
// A temporary folder for one test, removed with everything in it afterwards.
#include <string>

#include "foundation/text/tstring.h"

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // POSIX path of the folder (no trailing slash) and of an entry in it.
  const std::string& Root() const { return root_; }
  std::string At(const std::string& relative) const { return root_ + "/" + relative; }
  // The same in the engine's backslash form.
  TString Wide(const std::string& relative = "") const;

  void MakeDir(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  static std::string ReadFile(const std::string& posix);
  static bool Exists(const std::string& posix);

 private:
  std::string root_;
};

TString W(const std::string& utf8);
std::string U(const TString& text);
