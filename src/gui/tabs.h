#pragma once
// Page switching: tabs with optional close and pin icons, a row or column of
// tabs, a tabbed holder of pages, and a holder that shows one component at a
// time and can swap it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/sizer.h"
#include "gui/skin_model.h"
#include "gui/text_cache.h"

class Button;

class TabButton : public Component, public CssSkinnedObject {
 public:
  using Callback = std::function<void(int32_t)>;
  TabButton(const std::string& title, const std::string& typeName, Callback click, int32_t indent = 0);

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Measure() override;

  void SetClosable() { closable_ = true; }
  void SetPinnable() { pinnable_ = true; }
  void AddClickHandler(Callback callback) { clicks_.push_back(std::move(callback)); }
  void AddPinHandler(Callback callback) { pins_.push_back(std::move(callback)); }
  void AddCloseHandler(Callback callback) { closes_.push_back(std::move(callback)); }
  const std::string& GetTitle() const { return title_; }
  bool IsPinHovered() const { return pinHovered_; }
  bool IsCloseHovered() const { return closeHovered_; }

  // Nonzero draws the tab down; the owner sets it.
  int32_t selected = 0;

 private:
  std::string title_;
  TextCache cache_;
  bool pinnable_ = false;
  bool closable_ = false;
  bool pinHovered_ = false;
  bool closeHovered_ = false;
  bool indentApplied_ = false;
  int32_t indent_;
  std::vector<Callback> clicks_;
  std::vector<Callback> pins_;
  std::vector<Callback> closes_;
};

class TabBar : public Container, public CssSkinnedObject {
 public:
  TabBar(bool vertical, const std::string& typeName, const std::string& tabTypeName);

  void Measure() override;
  void Paint() override;

  void AddTab(TabButton* tab);
  void AddComponent(Component* component, int32_t group);
  void AddButton(Button* button);
  const std::string& GetTabTypeName() const { return tabTypeName_; }
  AlignSizer* GetAlignSizer() const { return align_; }

  int32_t selection = 0;

 private:
  AlignSizer* align_;
  std::string tabTypeName_;
};

// Pages belong to the caller and outlive the notebook; pages it is handed
// to own (those of a layout description) go with it.
class Notebook : public Container {
 public:
  // Height of the tab strip above the pages.
  static constexpr float kStripHeight = 25;

  Notebook();
  ~Notebook() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Layout() override;
  void SetSize(int32_t w, int32_t h) override;
  void Measure() override {}
  void ApplySkin() override;
  void ChildRemoved(Component* child) override;
  int32_t GetCursor(CustomPointer*& custom) override;
  Component* HitTest(float x, float y) override;
  bool HasChildren() const override { return true; }

  void AddPage(const std::string& title, Container* page);
  void AddOwnedPage(const std::string& title, Container* page);
  // Any index; one that names no page shows and routes the tab strip alone.
  void SetPage(int32_t index) { current_ = index; }
  int32_t GetPage() const { return current_; }
  const std::vector<Container*>& GetPages() const { return pages_; }
  TabBar& GetTabStrip() { return strip_; }

 private:
  Container* CurrentPage() const;
  void PlacePage(Container* page);

  TabBar strip_;
  int32_t current_ = 0;
  std::vector<Container*> pages_;
  std::vector<Container*> owned_;
  bool pointerOnStrip_ = true;
};

// Shows its content as if the content stood in its place; the content's
// parent is the switcher's parent, never the switcher.
class SwitchableComponent : public Component {
 public:
  SwitchableComponent(Component* content, bool owns);
  ~SwitchableComponent() override;

  bool HandleEvent(Event* event) override;
  bool SendEvent(Event* event) override;
  Component* HitTest(float x, float y) override;
  int32_t GetCursor(CustomPointer*& custom) override;
  void ApplySkin() override;
  void DebugPaint() override;
  void SetSize(int32_t w, int32_t h) override;
  void Layout() override;
  void Paint() override;
  bool IsSwitchable() const override { return true; }

  void SetContent(Component* content);
  Component* GetContent() const { return content_; }

 private:
  void AdoptContent();

  Component* content_;
  bool owns_;
};
