#pragma once
// A running text on screen: the speaking character, its font, the speech
// panned to where the speaker stands, the page placed above the speaker,
// broken into lines and drawn, the script hooks that may change, place or
// draw it, and the speaker talking while it runs. THText also listens to its
// state object. Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/kes_object.h"
#include "render/vector_math.h"
#include "runtime/texts/displayed_text.h"
#include "scene/entities/entity_drawables.h"

class TFontManager;
class TGCharacter;

// What a text needs from the master and game control above the runtime.
// The game control installs its implementation; until then each entry logs
// one line (once per kind) and answers "none".
class TTextServices {
 public:
  virtual ~TTextServices() = default;
  // The master control's sound interface, by default the one installed for
  // the runtime; null leaves every text silent and timed by its length.
  virtual TSignalSlot* GetSoundInterface();
  virtual TFontManager* GetFontManager();
  // The game resolution.
  virtual TPoint GetResolution();
  // The object of the current character of `game`; empty when none. The
  // default reads GameCurrentCharacter.
  virtual TKesObjRef GetCurrentCharacter(const TKesObjRef& game);
  // The runtime character of a Characters object; null when none.
  virtual TGCharacter* FindCharacter(const TKesObjRef& character);
  // The visible rectangle of the scene `game` shows and that scene's whole
  // size; false when no scene is shown. The default reads the scene
  // entity's RSceneScroll.
  virtual bool GetSceneView(const TKesObjRef& game, TRect& visible, TRect& scene);
  // TGameControl::EndDialog.
  virtual void EndDialog();
};

TTextServices& GetTextServices();
// Null restores the stand-in.
void SetTextServices(TTextServices* services);

// The compiled scripts' hook lists (TextTextHookList, TextRenderHookList),
// which the Tavro run time fills. Empty lists call nothing.
struct TTextScriptHooks {
  // Calls every TextTextHookList entry with the state object; a failing
  // entry is abandoned and the next one runs.
  void (*callTextHooks)(const TKesObjRef& state) = nullptr;
  // Calls every TextRenderHookList entry; -1 when no entry completed, else
  // the boolean answer of the last one that did.
  int32_t (*callRenderHooks)(const TMatrix3& transform, const TKesObjRef& state, const std::vector<TString>& lines,
                             const std::vector<int32_t>& widths, const TPoint& position, int32_t alignment,
                             float alpha) = nullptr;
};
void SetTextScriptHooks(const TTextScriptHooks& hooks);

// The anchor (horizontal centre, top) of a text of `width` x `height` set
// above `frame`, or beside it on the roomier side when there is no room
// above, then held inside `area`.
TPoint PlaceTextNearFrame(const TRect& frame, int32_t width, int32_t height, const TRect& area);
// The pan of a speaker at scene x across `view`: -100 at its left edge, 100
// at its right, scaled by `factor` percent; 0 for a view without width.
int32_t PanAcrossView(int32_t x, const TRect& view, int32_t factor);

// The script's event handlers and hooks by function name; empty for none.
void SetTextStartedHandler(const TString& name);
void SetTextStoppedHandler(const TString& name);
const TString& GetTextStartedHandler();
const TString& GetTextStoppedHandler();
void SetTextPositionHook(const TString& name);
void SetTextRenderHook(const TString& name);
void SetTextTextHook(const TString& name);

class TGText : public TSText, public TDrawableText {
 public:
  // Binds, starts and enters the live texts; the speaker may be null.
  TGText(const TKesObjRef& state, const TKesObjRef& text, TGCharacter* speaker, const TKesObjRef& owner,
         int32_t alignment, const TKesObjRef& font, const TPoint& position, bool background, bool timed);
  // A saved text: RestoreState follows. It joins the live texts too, so a
  // menu suspends and resumes it like any other.
  TGText(const TKesObjRef& state, const TKesObjRef& text);
  // Leaves the live texts, tells the stopped handler, releases the speaker
  // and the entity and deletes the state object.
  ~TGText() override;

  void Stop() override;
  void ShowNextPage() override;

  void Init(TGCharacter* speaker, const TKesObjRef& owner, int32_t alignment, const TKesObjRef& font,
            const TPoint& position, bool background);
  void Draw(const TMatrix3& transform, float alpha) override;
  void Update(int32_t milliseconds) override { TSText::Update(milliseconds); }
  void Layout();
  void UpdatePosition();
  TGCharacter* GetSpeakerCharacter() const { return speaker_; }
  // -100..100 across the visible scene, scaled by SpeakerSoundPanFactor.
  static int32_t GetSpeakerPan(const TGCharacter& character);

  void SetEntity(uint32_t entity) { entity_ = entity; }
  uint32_t GetEntity() const { return entity_; }
  void DetachEntity(uint32_t entity) override;
  void DetachFromEntity();
  void RestoreState();
  virtual void Rebind(const TKesObjRef& state, TGCharacter* speaker, const TKesObjRef& owner, int32_t alignment,
                      const TKesObjRef& font, const TPoint& position, bool background);
  void Resume();
  // The speaker talks with this text's cues and speech sound.
  void TalkAgain();

  const std::vector<TString>& GetLines() const { return lines_; }
  const std::vector<int32_t>& GetLineWidths() const { return widths_; }
  bool IsPositioned() const { return positioned_; }

 protected:
  // The current page with "<br/>" as line breaks.
  TString PageText() const;
  void ReleaseSpeaker();

  std::vector<TString> lines_;
  std::vector<int32_t> widths_;
  bool positioned_ = false;
  TGCharacter* speaker_ = nullptr;
  uint32_t entity_ = kNoTextEntity;

 public:
  static constexpr uint32_t kNoTextEntity = 0xFFFFFFFFu;
};

// A TGText that listens to its state object: a script that writes the page
// or the font (with notification) gets it laid out again.
class THText : public TGText, public TEventHandlerInterface {
 public:
  THText(const TKesObjRef& state, const TKesObjRef& text, TGCharacter* speaker, const TKesObjRef& owner,
         int32_t alignment, const TKesObjRef& font, const TPoint& position, bool background, bool timed);
  THText(const TKesObjRef& state, const TKesObjRef& text);
  ~THText() override;
  void Rebind(const TKesObjRef& state, TGCharacter* speaker, const TKesObjRef& owner, int32_t alignment,
              const TKesObjRef& font, const TPoint& position, bool background) override;
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;

 private:
  TKesObjRef listened_;
};

// Every live text, in creation order.
const std::vector<TGText*>& GetLiveTexts();
void SuspendTexts();
void ResumeTexts();
void ResumeTalkingInScene(const TKesObjRef& scene);
void FireTextStarted(const TGText& text);
void FireTextStopped(const TGText& text);
