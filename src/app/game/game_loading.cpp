// TGameControl::LoadGameData: the game's graphics settings, the game data
// (with the upgrade of older data), the language, the cursors and the
// runtime, optionally behind the loading screen.
#include <algorithm>
#include <memory>

#include "app/game/engine_hooks.h"
#include "app/game/game_control.h"
#include "app/shell/start_errors.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/process_statistics.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/project_reader.h"
#include "render/graphics_manager.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

// Repaints the loading screen for every progress event of the load: the
// tables read so far out of all the game's tables; the last step fills it.
class TLoadingProgressHandler : public EventHandler {
 public:
  explicit TLoadingProgressHandler(TMasterControl& control) : control_(control) {}
  // The load runs on the main thread, so progress is shown as it is posted
  // instead of waiting in the queue.
  void QueueEvent(std::unique_ptr<::Event> event) override { HandleEvent(event.get()); }
  bool HandleEvent(::Event* event) override {
    if (!event || event->GetType() != LoadSaveProgressEvent::kType) return false;
    const auto& progress = static_cast<const LoadSaveProgressEvent&>(*event);
    if (progress.TableIndex >= 0) done_ = std::min(progress.TableIndex + 1, kGameTableCount);
    if (progress.Text == TString(u"ProgressLoadFinalizing")) done_ = kGameTableCount;
    control_.PaintLoadingProgress(done_, kGameTableCount);
    return true;
  }

 private:
  TMasterControl& control_;
  int32_t done_ = 0;
};

// The first Languages object with the name, else the first one.
TKesObjRef ChooseLanguage(TKestraluneGame& game, const TString& name) {
  TKesObjRefList languages;
  game.GetTableObjects(table::Languages, languages, true);
  if (languages.empty()) return TKesObjRef();
  for (size_t i = 0; i < languages.size(); ++i) {
    if (languages[i].GetName().ToWide() == name) return languages[i];
  }
  return languages[0];
}

}  // namespace

bool TGameControl::LoadGameData(const TString& path, const TString& password, const TString& language,
                                bool showLoadingScreen) {
  if (game_ == nullptr) return false;
  TKesObjRef game = GetGameObject();
  TPoint resolution = game.GetPoint(GameWindowResolution);
  if (resolutionOverride_.x > 0 && resolutionOverride_.y > 0) resolution = resolutionOverride_;
  if (GraphicsManager) {
    GraphicsManager->SetTextureFilters(game.GetInt(GameMinificationFilter), game.GetInt(GameMagnificationFilter));
    GraphicsManager->PreallocateTexturePages(game.GetInt(GamePreallocatedTextures));
  }
  SetResolution(resolution);
  Init(resolution.x, resolution.y);
  if (loadingControl_) loadingControl_->Init(resolution.x, resolution.y);

  if (showLoadingScreen) StartLoadingScreen();

  BeginMemoryCheckpoint(u"Struktur");
  TLoadingProgressHandler progress(*this);
  const int32_t phase = firstPhaseRead_ ? kLoadPhaseSecond : kLoadPhaseSingle;
  firstPhaseRead_ = false;
  // A failed load names what the project's reading logged, not what the
  // loading screen or an earlier step did.
  BeginStartErrorStep();
  const bool loaded = game_->LoadProject(path, password, phase, false, showLoadingScreen ? this : nullptr,
                                         showLoadingScreen ? &progress : nullptr);
  if (!loaded) {
    EndMemoryCheckpoint();
    KES_LOG(kLogError, u"Error loading game data from file '%s'", ShownPath(m_gamePath));
    return false;
  }
  EndMemoryCheckpoint();
  game = GetGameObject();
  if (GraphicsManager) GraphicsManager->SetTextureCacheSize(game.GetInt(GamePictureCacheSize));
  // The hold time stays as read; a game that left it out would take no
  // click on a button or a dialog choice without a word in the log.
  if (const TString hold = schema::HoldTimeProblem(*game_, ShownPath(m_gamePath)); !hold.empty())
    KES_LOG(kLogWarning, u"%s", hold);

  const TString name = language.empty() ? game.GetLink(GameStandardLanguage).GetName().ToWide() : language;
  const TKesObjRef chosen = ChooseLanguage(*game_, name);
  if (!chosen.IsEmpty()) SetCurrentLanguage(chosen);

  RegisterCursors();
  SetEdgeScrollSpeed(static_cast<float>(game.GetInt(GameScrollSpeed)) / 1000.0f);

  BeginStartErrorStep();
  if (!LoadInterfaces()) {
    KES_LOG(kLogError, "Failed to initialize game.");
    return false;
  }
  if (showLoadingScreen && loadingControl_) loadingControl_->StopMusic(soundInterface_.get());
  return true;
}
