// The database's side of its files: load, the XML form into a writer, a
// file or a string, and the table order of "ordered" mode.
#include <algorithm>
#include <iterator>
#include <optional>

#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/system.h"
#include "foundation/platform/system_time.h"
#include "foundation/values/value_memory.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/model_globals.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/table.h"
#include "objectmodel/xml_names.h"
#include "objectmodel/xml_writer.h"

namespace {

// The last place of the table in its database's fixed order; -1 when it has none.
int32_t FixedPosition(const TTable* table) {
  const TKestralune* db = table->GetDatabase();
  if (!db) return -1;
  const std::vector<int32_t>& order = db->GetFileLayout().tableOrder;
  int32_t position = -1;
  for (int32_t i = 0; i < int32_t(order.size()); ++i) {
    if (order[size_t(i)] == table->GetTableIndex()) position = i;
  }
  return position;
}

}  // namespace

bool TKestralune::CompareTableOrder(const TTable* a, const TTable* b) { return FixedPosition(a) < FixedPosition(b); }

void TKestralune::SortTablesForLoading() {
  std::sort(tableOrder_.begin(), tableOrder_.end(), CompareTableOrder);
  for (TTable* table : tables_) {
    if (table && table->GetTypeGroup()) table->GetTypeGroup()->PermuteFieldOrder(table->GetDescriptionId());
  }
}

bool TKestralune::Load(const TString& path, const TString& password, bool isSavegame, int32_t phase,
                       int32_t* versionOut, TSignalSlot* signalReceiver, EventHandler* progressHandler,
                       TLoadGate* gate) {
  TStopWatch watch;
  // A project's objects and values are made together and are replaced
  // together by the next project; a savegame's values replace single
  // values of objects that stay, so they come from the heap.
  std::optional<TValueMemoryScope> carving;
  if (!isSavegame) carving.emplace();
  TXodFile file;
  if (!OpenFileInContainer(file, path)) return false;
  file.CheckBinaryMagic();
  file.SetSavegame(isSavegame);
  if (gate && !file.IsBinary()) {
    gate->notBinary = true;
    file.Close();
    return false;
  }
  // Runs once the document has been read and checked, so a file that is
  // cut short or corrupt leaves the database as it was.
  auto prepare = [&] {
    if (phase != kLoadPhaseSecond) {
      if (isSavegame) {
        ClearAllSavegameTables();
      } else {
        ClearAll();
      }
    }
    MarkLinkRecordsSorted();
  };
  bool ok = false;
  if (file.IsBinary()) {
    // The binary reader checks the whole document and empties the database itself.
    MarkLinkRecordsSorted();
    ok = ReadBinaryProject(*this, file, phase, signalReceiver, versionOut, progressHandler, gate);
  } else {
    TProjectFileReader::SetDatabase(this);
    ok = TProjectFileReader::Read(file, password, isSavegame ? int32_t(kXmlSaveGame) : fileLayout_.projectRootId, phase,
                                  versionOut, signalReceiver, progressHandler, static_cast<int32_t>(tableOrder_.size()),
                                  prepare, true);
  }
  if (!ok) {
    KES_LOG(kLogError, u"Failed to load xod file %s", GetName(path).c_str());
    file.Close();
    return false;
  }
  if (!path.empty()) projectPath_ = path;
  filePath_ = path;
  KES_LOG(kLogInfo, u"Serialization finished. Needed time: %d ms", watch.Time());
  watch.Restart();
  if (phase != kLoadPhaseFirst) {
    SetupParents();
    KES_LOG(kLogInfo, u"SetupParents finished. Needed time: %d ms", watch.Time());
    watch.Restart();
    SortLinkRecords();
    KES_LOG(kLogInfo, u"SortLinks finished. Needed time: %d ms", watch.Time());
    watch.Restart();
  }
  file.Close();
  return true;
}

bool TKestralune::WriteXML(TXMLWriter& writer, EventHandler* progressHandler, bool forceXml) {
  LoadSaveProgressEvent event;
  event.Text = u"ProgressSave%s";
  event.PerTable = 1;
  const bool savegame = writer.IsSavegame();
  if (savegame && !forceXml) return WriteBinaryProject(*this, TString(), progressHandler, true, &writer);
  const int32_t root = savegame ? int32_t(kXmlSaveGame) : fileLayout_.projectRootId;
  writer.BeginElement(root);
  if (!savegame) {
    writer.WriteIntAttribute(kXmlProjectType, projectType_);
    writer.WriteIntAttribute(kXmlRevision, revision_);
  }
  SetDataVersion(programVersion_);
  if (GetOrderedTablesSwitch()) SortTablesForLoading();
  writer.SetVersions(programVersion_, programVersion_);
  writer.WriteIntAttribute(kXmlVersion, programVersion_);
  writer.EndAttributes(true);
  if (!gameObject_ || !gameObject_->IsUsable() || !gameObject_->GetDataGroup() ||
      !gameObject_->GetDataGroup()->GetTypeGroup()) {
    return false;
  }
  PostProgress(progressHandler, event, -1);
  gameTypeGroup_->CollectStoredFields(savegame, false, true);
  if (!gameObject_->GetDataGroup()->WriteObject(writer)) return false;
  for (TTable* table : tableOrder_) {
    PostProgress(progressHandler, event, table->GetTableIndex());
    table->GetTypeGroup()->CollectStoredFields(savegame, false, true);
    table->WriteTable(writer, savegame, programVersion_);
  }
  writer.EndElement(root);
  return true;
}

bool TKestralune::Save(const TString& path, EventHandler* progressHandler) {
  const TString target = TFileName(path);
  const bool existed = !target.empty() && FileExists(target);
  const TString writeTo = existed ? TString(target + u".tmp") : target;
  const TString backup = TString(target + u".bak");
  if (GetExt(path) == u"xob") {
    // Binary: the writer reports its own progress; a failed rotation only logs.
    const bool written = WriteBinaryProject(*this, writeTo, progressHandler, false, nullptr);
    if (written && existed) {
      if (FileExists(backup)) RemoveFile(backup);
      RenameFile(target, backup);
      RenameFile(writeTo, target);
    }
    return written;
  }
  if (progressHandler) {
    LoadSaveProgressEvent event;
    event.Text = u"ProgressSave";
    event.PerTable = 0;
    EventHandler::PostEvent(progressHandler, event);
  }
  if (!target.empty()) {
    filePath_ = target;
    projectPath_ = target;
  }
  if (!NameAnimations()) return false;
  TXMLFileWriter writer;
  if (!writer.Open(writeTo)) {
    KES_LOG(kLogError, u"failed to open file '%s' for saving", writeTo.c_str());
    return false;
  }
  writer.SetSavegame(false);
  // A failed write leaves the existing file as it is: only a complete
  // temporary file takes its place.
  if (!WriteXML(writer, progressHandler, false) || !writer.Finish()) return false;
  if (existed) {
    bool ok = true;
    if (FileExists(backup)) ok = RemoveFile(backup) && ok;
    ok = RenameFile(target, backup) && ok;
    ok = RenameFile(writeTo, target) && ok;
    if (!ok) return false;
  }
  SetCwd(target);
  modified_ = false;
  return true;
}

TString TKestralune::SaveToString() {
  if (!NameAnimations()) return TString();
  TXMLStringWriter writer;
  writer.SetSavegame(false);
  if (!WriteXML(writer, nullptr, false) || !writer.Finish()) return TString();
  TMemoryBuffer& buffer = writer.GetBuffer();
  buffer.PushByte(0);
  return WideFromUtf8(reinterpret_cast<const char*>(buffer.GetData()));
}

bool TKestralune::WriteSavegame(TXMLWriter& writer) {
  writer.SetSavegame(true);
  if (!WriteXML(writer, nullptr, false)) return false;
  return writer.Finish();
}
