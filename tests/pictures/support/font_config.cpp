/*
 * Gives a test its own fontconfig environment for as long as one object lives. The constructor
 * copies the fonts and writes the config before it sets the process-wide variable, and the
 * destructor puts the earlier state back.
 */
#include "pictures/support/font_config.h"

#include <cstdlib>
#include <filesystem>

TTestFontConfig::TTestFontConfig(const std::vector<std::string>& fonts) {
  tree_.MakeDir("fonts");
  for (const std::string& font : fonts) {
    std::filesystem::copy_file(font, Copy(font));
  }
  tree_.WriteFile("fonts.conf",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                  "<dir>" +
                      tree_.At("fonts") + "</dir>\n<cachedir>" + tree_.At("cache") +
                      "</cachedir>\n"
                      "<alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
                      "<alias><family>Arial</family><prefer><family>Liberation Sans</family></prefer></alias>\n"
                      "</fontconfig>\n");
  // The value is copied because setenv may invalidate the pointer; hadOld_ tells an empty variable
  // from an unset one.
  if (const char* old = std::getenv("FONTCONFIG_FILE")) {
    hadOld_ = true;
    old_ = old;
  }
  setenv("FONTCONFIG_FILE", tree_.At("fonts.conf").c_str(), 1);
}

TTestFontConfig::~TTestFontConfig() {
  if (hadOld_) {
    setenv("FONTCONFIG_FILE", old_.c_str(), 1);
  } else {
    unsetenv("FONTCONFIG_FILE");
  }
}

std::string TTestFontConfig::Copy(const std::string& packaged) const {
  // Only the file name is kept, so fonts passed together need distinct names.
  return tree_.At("fonts/" + std::filesystem::path(packaged).filename().string());
}
