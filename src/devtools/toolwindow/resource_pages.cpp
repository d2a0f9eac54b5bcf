/*
 * Builds the tool window's lists of sounds and buses, running animations, texture pages and
 * captured frames. Each Show operation makes a new page, stores a refresh callback holding a plain
 * pointer to it and makes it the window's content. A page keeps a plain pointer to its row model,
 * which its list owns, and fills the rows again through it on each refresh. Sound rows are copied
 * while the audio locks are held. The animation and texture pages also paint a preview of the
 * selected row, whose index passes from the list to the painting through a shared heap cell.
 */
#include "devtools/toolwindow/resource_pages.h"

#include <cstdio>

#include "audio/engine/audio_voice.h"
#include "audio/sound/sound_interface.h"
#include "audio/sound/sound_item.h"
#include "devtools/devtools_services.h"
#include "devtools/toolwindow/developer_tool.h"
#include "devtools/toolwindow/small_components.h"
#include "foundation/platform/thread.h"
#include "foundation/text/text_convert.h"
#include "gui/base_container.h"
#include "gui/list_box.h"
#include "gui/scroll_pane.h"
#include "gui/sizer.h"
#include "gui/tabs.h"
#include "gui/widgets.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/running_animations.h"

namespace {

// The list takes over the provider, so a caller that still needs the model must take its pointer
// first. `narrow` fixes the width at 200 and leaves the height free, which keeps room for the
// preview beside it.
ListBox* AddList(std::unique_ptr<DataProvider> provider, AlignSizer* sizer, bool narrow) {
  auto* list = new ListBox(std::move(provider));
  if (narrow) list->SetPreferredSize(200, kFreeSize);
  sizer->Add(new ScrollPane(list));
  return list;
}

}  // namespace

// ---- Sounds

std::string SoundsPageProvider::GetText(int32_t row) {
  return row >= 0 && size_t(row) < texts.size() ? texts[size_t(row)] : std::string();
}

// Only sound item rows get an icon; the bus rows behind them have no state. With 3 items and 2
// buses, row 3 is the first bus: it passes the GetCount test but fails 3 < soundItems.size().
// State 2 gives play, 1 pause and anything else stop.
std::vector<RowMark> SoundsPageProvider::MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) {
  std::vector<RowMark> marks;
  if (row < 0 || row >= GetCount()) return marks;
  MakeIconRoom();
  if (size_t(row) >= soundItems.size() || size_t(row) >= states.size()) return marks;
  const int32_t state = states[size_t(row)];
  marks.push_back(Icon(rect, style, state == 2 ? "play.png" : state == 1 ? "pause.png" : "stop.png"));
  return marks;
}

// All five vectors are cleared first, so a null sound interface leaves an empty list. Texts and
// states are copied here under the locks, and MarksFor later needs just the number of soundItems,
// not the items themselves.
void RefreshSoundRows(SoundsPageProvider& rows, TSoundInterface* sound) {
  rows.soundItems.clear();
  rows.buses.clear();
  rows.busDepths.clear();
  rows.texts.clear();
  rows.states.clear();
  if (sound) {
    // The audio thread's order: the item list, then the bus objects' voices.
    TMutexLocker items(sound->GetListMutex());
    for (const auto& item : sound->GetSoundItems()) rows.soundItems.push_back(item.get());
    TMutexLocker voices(sound->GetFreeVoiceLock());
    for (TSoundItem* item : rows.soundItems)
      if (item->voice) FlattenBusTree(rows.buses, rows.busDepths, item->voice->GetRoot(), 0);
    for (const auto& voice : sound->GetFreeVoices())
      if (voice) FlattenBusTree(rows.buses, rows.busDepths, voice->GetRoot(), 0);
    // Item texts go in before bus texts, so an item's row number is also its index in `states`;
    // MarksFor depends on this. An item without a voice gets state 0, the stop icon.
    for (TSoundItem* item : rows.soundItems) {
      rows.texts.push_back(SoundItemRowText(*item));
      rows.states.push_back(item->voice ? item->voice->GetState() : 0);
    }
    for (size_t i = 0; i < rows.buses.size(); ++i) rows.texts.push_back(BusRowText(*rows.buses[i], rows.busDepths[i]));
  }
  // Runs after both locks are released. A model not yet in a list has no owner to tell.
  if (ListBox* list = rows.GetOwner()) list->InvalidateRow(-1);
}

SoundsPage::SoundsPage() : Container("") {
  auto* column = new AlignSizer(AlignSizer::kVertical);
  SetSizer(column);
  auto model = std::make_unique<SoundsPageProvider>();
  rows = model.get();
  list = AddList(std::move(model), column, false);
}

void SoundsPage::Refresh() {
  TDevToolsServices* services = GetDevToolsServices();
  RefreshSoundRows(*rows, services ? services->GetDevToolsSoundInterface() : nullptr);
}

// ---- Animations and Textures

std::vector<std::string> RunningAnimationRows() {
  // A null entry still gets an empty row. Skipping it would shift the rows after it, and the
  // selected row number is passed on as the animation's index.
  std::vector<std::string> rows;
  for (TGAnimation* animation : GetRunningAnimations()) rows.push_back(animation ? animation->GetName().c_str() : "");
  return rows;
}

// The row number is the page index the preview asks for, and the text is that same number: 3 pages
// give "0", "1" and "2".
std::vector<std::string> TexturePageRows() {
  std::vector<std::string> rows;
  const int32_t count = GetTexturePageCount();
  for (int32_t i = 0; i < count; ++i) rows.push_back(std::to_string(i));
  return rows;
}

PreviewPage::PreviewPage(Kind pageKind) : Container(""), kind(pageKind) {
  auto* row = new AlignSizer(AlignSizer::kHorizontal);
  SetSizer(row);
  auto* left = new AlignSizer(AlignSizer::kVertical);
  row->AddSizer(left);
  auto model = std::make_unique<StringVecDataProvider>();
  rows = model.get();
  list = AddList(std::move(model), left, true);

  auto* right = new AlignSizer(AlignSizer::kVertical);
  row->AddSizer(right);
  preview = new OverrideableComponent();
  // No selection yet: an index that names nothing.
  selected = new int32_t(-1);
  // The callbacks below copy this pointer instead of reaching the cell through the page, so
  // freeing it does not depend on the page's members. The preview's onDestroy frees it, after
  // which `selected` must not be used.
  int32_t* cell = selected;
  preview->onEvent = [](Event*) {};
  preview->onPaint = [this] { PaintPreview(); };
  preview->onDestroy = [cell] { delete cell; };
  right->Add(preview);
  label = new Label(kind == kAnimations ? "\n\n\n\n\n\n" : "\n");
  right->Add(label);
  rows->AddSelectionHandler([cell](int32_t index) { *cell = index; });
  rows->SetItems(kind == kAnimations ? RunningAnimationRows() : TexturePageRows());
}

// Takes the rows from the same source as the constructor, so animations that started or ended
// since then are picked up.
void PreviewPage::Refresh() {
  rows->Clear();
  list->InvalidateRow(-1);
  rows->SetItems(kind == kAnimations ? RunningAnimationRows() : TexturePageRows());
}

void PreviewPage::PaintPreview() {
  preview->NotifyParent();
  const TPoint origin{int32_t(PaintOrigin.x), int32_t(PaintOrigin.y)};
  if (kind == kAnimations) {
    const int32_t count = GetRunningAnimationCount();
    // Animations can end while selected, so the index is pulled back to the last one: 5 with 3
    // running becomes 2, and with none running it becomes -1. The -1 of "no selection" passes
    // unchanged. This corrects the shared cell, not the list's selection.
    if (*selected >= count) *selected = count - 1;
    std::vector<std::string> lines;
    GetAnimationDebugFrame(*selected, origin, kPreviewFrameColour, kPreviewFrameOpacity, lines, true);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    label->SetText(text);
  } else if (GraphicsManager) {
    // The mouse position goes to the texture lookup along with the page index; without services it
    // counts as (0, 0). The label is set only when the lookup succeeds, so otherwise it keeps its
    // former text.
    TDevToolsServices* services = GetDevToolsServices();
    const TPoint mouse = services ? services->GetLastMouseMovePosition() : TPoint{0, 0};
    TPoint at = origin;
    TString text;
    if (GraphicsManager->FormatTextureInfo(*selected, at, kPreviewFrameColour, kPreviewFrameOpacity, text, 1.0f, mouse))
      label->SetText(WideToUtf8(text));
  }
  if (BaseContainer* root = preview->GetRoot()) root->PopClipRect();
  // The label's size follows its text.
  if (Container* parent = label->GetParent()) parent->Layout();
}

// ---- Frame Capture

FrameCapturePage::FrameCapturePage() : Container("") {
  auto* column = new AlignSizer(AlignSizer::kVertical);
  SetSizer(column);
  auto model = std::make_unique<StringVecDataProvider>();
  rows = model.get();
  list = AddList(std::move(model), column, false);
}

void FrameCapturePage::Refresh() {
  // Nothing in the player captures frames: the list stays empty.
  rows->Clear();
  list->InvalidateRow(-1);
}

// ---- the page operations

void TDeveloperTool::ShowSoundsPage(int32_t) {
  SelectTab(8);
  auto* page = new SoundsPage();
  // Replacing the callback before SetContent means that no refresh can reach the previous page
  // once its content is replaced. The other operations below keep the same order.
  pageRefresh = [page] { page->Refresh(); };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(page);
}

void TDeveloperTool::ShowAnimationsPage(int32_t) {
  SelectTab(9);
  auto* page = new PreviewPage(PreviewPage::kAnimations);
  pageRefresh = [page] { page->Refresh(); };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(page);
}

void TDeveloperTool::ShowTexturesPage(int32_t) {
  SelectTab(10);
  auto* page = new PreviewPage(PreviewPage::kTextures);
  pageRefresh = [page] { page->Refresh(); };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(page);
}

void TDeveloperTool::ShowFrameCapturePage(int32_t) {
  SelectTab(14);
  auto* page = new FrameCapturePage();
  pageRefresh = [page] { page->Refresh(); };
  pageRefreshActive = true;
  pageSwitcher_->SetContent(page);
}
