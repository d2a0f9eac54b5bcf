// The label of a dialog part: its place in the dialog tree and its text.
#include <string>

#include "objectmodel/kes_object.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"
#include "schema/typed_handles.h"

namespace {

using namespace schema::id;

int32_t TableOf(const TKesObjRef& object) { return object.IsNull() ? -2 : object.GetId().GetTableIndex(); }

// The text in the current language. Data older than 167 keeps a text's
// languages as TextLanguages objects (TextAll) rather than as entries of the
// text itself; the upgrade labels dialog parts before those are converted,
// so such a text is read from its objects.
TString CurrentText(const TKesObjRef& text) {
  if (text.GetListCount(TextTextLanguages) > 0 || text.GetListCount(TextAll) == 0) return TTextRef(text).GetText();
  TKesObjRefList entries;
  text.GetLinks(TextAll, entries, false);
  const int32_t language = GetCurrentLanguage();
  for (const TKesObjRef& entry : entries) {
    const TKesObjRef owner = entry.GetLink(TextLanguageLanguage);
    const int32_t id = owner.IsNull() ? -1 : owner.GetId().GetObjectId();
    if (id == language) return entry.GetStr(TextLanguageText);
  }
  return TString();
}

}  // namespace

TString TDialogPartRef::GetLabel() const {
  TString label;
  if (IsNull()) return label;
  TKesObjRef current = *this;
  for (TKesObjRef node = GetParent(); !node.IsNull(); node = node.GetParent()) {
    const int32_t table = TableOf(node);
    if (table == schema::table::DialogParts) {
      current = node;
    } else if (table == schema::table::Dialogs) {
      TKesObjRefList parts;
      node.GetLinks(DialogDialogParts, parts, true);
      for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].Equals(current)) continue;
        const std::string number = std::to_string(i + 1) + ".";
        label.insert(0, TString(number.begin(), number.end()));
        break;
      }
    } else {
      break;
    }
  }
  label += u' ';
  const TKesObjRef text = GetLink(DialogPartText);
  if (text.IsNull()) return label;
  TString shown = CurrentText(text);
  if (shown.size() > 80) {
    shown.resize(77);
    shown += u"...";
  }
  label += shown;
  return label;
}
