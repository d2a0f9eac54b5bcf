// The description text of a particle system as the writer gives it: a Lua
// table constructor in a fixed order, which the description reader takes
// back unchanged.
#include <cstdio>
#include <string>

#include "effects/particles/emitter.h"
#include "effects/particles/particle_system.h"
#include "foundation/values/float_curve.h"

namespace {

// A number as the curve lists write it, without their separating comma.
void AppendNumber(std::string& out, float value) {
  AppendCurveNumber(out, value);
  // Removes exactly one character, so AppendCurveNumber has to end its output with a single
  // separator.
  out.pop_back();
}

// Gives the emitterType word for a shape. Basic shares the final return with values outside the
// enumeration.
const char* ShapeName(TEmitterShape shape) {
  switch (shape) {
    case TEmitterShape::Box:
      return "box";
    case TEmitterShape::Circle:
      return "circle";
    case TEmitterShape::Image:
      return "image";
    case TEmitterShape::Line:
      return "line";
    case TEmitterShape::Point:
      return "point";
    case TEmitterShape::Square:
      return "square";
    case TEmitterShape::Basic:
      break;
  }
  return "basic";
}

}  // namespace

// Appends `text` as a double-quoted Lua string. Quotes and backslashes get a backslash and control
// bytes a decimal escape, so a newline followed by the digit 1 becomes \0101. Bytes from 0x80 up
// pass through unchanged, which keeps UTF-8 whole.
void AppendLuaQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    // Compared as unsigned, because a signed char from 0x80 up would be negative and count as a
    // control byte.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // Three decimal digits, so that a digit after it stays a digit.
      char escape[8];
      // A backslash, three digits and the terminator take five of the eight bytes.
      std::snprintf(escape, sizeof escape, "\\%03u", u);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

// Appends the emitter as one nested table. From "center" on, each key string brings its own
// leading comma, so an entry can be added to the lists below without touching its neighbours.
void Emitter::WriteText(std::string& out) const {
  out += "{emitterType=";
  AppendLuaQuoted(out, ShapeName(shape_));
  out += ',';
  if (shape_ == TEmitterShape::Image) {
    // The downcast relies on shape_ being Image only for an ImageEmitter.
    const auto& image = static_cast<const ImageEmitter&>(*this);
    out += "image=";
    AppendLuaQuoted(out, "kespath:" + image.imagePath);
    out += ",imageType=";
    AppendLuaQuoted(out, image.imageType == ImageEmitter::kAlpha ? "alpha" : "color");
    out += ',';
  }
  out += "center={";
  AppendNumber(out, center.x);
  out += ',';
  AppendNumber(out, center.y);
  // The first key also closes the center table, so "length" has to stay first in this list.
  const struct {
    const char* key;
    float value;
  } numbers[] = {{"},length=", length},   {",angle=", angle},   {",sizeX=", sizeX},
                 {",sizeY=", sizeY},      {",radius=", radius}, {",innerRadius=", innerRadius},
                 {",duration=", duration}};
  for (const auto& n : numbers) {
    out += n.key;
    AppendNumber(out, n.value);
  }
  out += ",loops=" + std::to_string(loops);
  out += directionToRotation ? ",directionToRotation=true" : ",directionToRotation=false";
  out += ",directionToRotationOffset=";
  AppendNumber(out, directionToRotationOffset);
  // Holds references, so no curve is copied; the list must not outlive this call.
  const struct {
    const char* key;
    const RangeCurve& range;
  } ranges[] = {{",emissionDirection=", emissionDirection},
                {",visibility=", visibility},
                {",velocity=", velocity},
                {",life=", life},
                {",size=", size},
                {",spin=", spin},
                {",rotation=", rotation},
                {",angularVelocity=", angularVelocity},
                {",motionRandomness=", motionRandomness},
                {",weight=", weight}};
  for (const auto& r : ranges) {
    out += r.key;
    r.range.Write(out);
  }
  const struct {
    const char* key;
    const FloatCurve& curve;
  } curves[] = {{",velocityOverLife=", velocityOverLife},
                {",angularVelocityOverLife=", angularVelocityOverLife},
                {",motionRandomnessOverLife=", motionRandomnessOverLife},
                {",sizeOverLife=", sizeOverLife},
                {",spinOverLife=", spinOverLife},
                {",weightOverLife=", weightOverLife},
                {",visibilityOverLife=", visibilityOverLife},
                {",numberOfEmitted=", numberOfEmitted}};
  for (const auto& c : curves) {
    out += c.key;
    c.curve.Write(out);
  }
  out += ",colorOverLife=";
  colorOverLife.Write(out);
  out += '}';
}

// Appends the system's own settings and its emitter; live particles and child systems take no part
// in the text.
void ParticleSystem::WriteText(std::string& out) const {
  out += "{warmup=" + std::to_string(warmup) + ",creationRate=" + std::to_string(creationRate) +
         ",maximum=" + std::to_string(maximum) + ",transferMode=";
  // The blend mode is one flag here but a word in the text: "add" or "blend".
  AppendLuaQuoted(out, additive ? "add" : "blend");
  out += ",images={";
  for (const std::string& path : imagePaths) {
    AppendLuaQuoted(out, "kespath:" + path);
    // The comma after the last path is left in place, since a Lua table constructor accepts a
    // trailing separator.
    out += ',';
  }
  out += "},imageChoice=";
  // imageChoice has two types: the string "rnd" for a random frame, or an unquoted number, the age
  // a particle gains between frame changes. The interval is not written for a random system.
  if (randomImage) {
    AppendLuaQuoted(out, "rnd");
  } else {
    char number[32];
    // %g gives at most six significant digits and drops trailing zeros, so an interval of 0.5 is
    // written as 0.5.
    std::snprintf(number, sizeof number, "%g", imageChangeInterval);
    out += number;
  }
  // A system without an emitter has none to write, and reads back so.
  if (emitter) {
    out += ",emitter=";
    emitter->WriteText(out);
  }
  out += '}';
}
