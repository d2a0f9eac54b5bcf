#pragma once
// TextScrollPane: a scrollable box of text rows (journals, credits) that
// scripts build at run time, with a vertical scroll bar of up and down
// buttons and a thumb. A free-standing pane is drawn by the master control
// from the list of shown panes; a pane attached to an interface button is
// drawn by the render pass of that button's entities. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"

class TCFont;

// Draws the picture in a 3 x 3 grid cut by `slices` (the stretchable inner
// rectangle): corners keep their size, edges stretch along one axis, the
// centre along both. Nothing without a texture.
void DrawNineSlice(TPictureIO& picture, const TRect& slices, const TRect& destination);

class TextScrollPane {
 public:
  struct TRow {
    int32_t indent = 0;
    int32_t spaceAbove = 0;
    // 0x00BBGGRR; -1 for the font's own colour.
    int32_t colour = -1;
    TPoint pictureOffset;
    std::vector<TString> lines;
    std::vector<int32_t> lineWidths;
    // 0 left, 1 centred, 2 right.
    int32_t alignment = 0;
    TKesObjRef font;
    TKesObjRef text;
    // Ends at the indent; may have no texture.
    std::unique_ptr<TPictureIO> picture;
  };

  // The thumb's place on the track: offset from the track's top.
  struct TThumb {
    int32_t length = 0;
    int32_t offset = 0;
  };

  TextScrollPane();
  ~TextScrollPane();
  TextScrollPane(const TextScrollPane&) = delete;
  TextScrollPane& operator=(const TextScrollPane&) = delete;

  void AddText(const TKesObjRef& text, const TKesObjRef& font, int32_t colour, int32_t indent, int32_t spaceAbove,
               const TString& picturePath, const TPoint& pictureOffset, int32_t alignment);
  // Lists the pane once and attaches it to its button's entities.
  void Show();
  void LayoutRows();
  // Lays out and clamps the scroll position.
  void Refresh();
  int32_t GetContentHeight() const;
  // 0 for a bad index or a missing font.
  int32_t GetLineHeight(int32_t row) const;
  // Scroll-bar interaction for a mouse code at p; true when taken.
  bool HandleMouse(int32_t code, const TPoint& p);
  void Draw();

  TRect GetInnerRect() const;
  // Inner height less both buttons.
  int32_t GetTrack();
  TThumb GetThumb();

  bool dragging = false;
  bool thumbHover = false;
  bool upHover = false;
  bool downHover = false;
  bool alwaysShowScrollbar = false;
  int32_t scrollPosition = 0;
  int32_t padding = 0;
  TPoint dragOffset;
  TRect rect;
  TKesObjRef button;
  TPictureIO thumbPicture;
  TPictureIO backgroundPicture;
  TPictureIO downPicture;
  TPictureIO upPicture;
  TPictureIO thumbHoverPicture;
  TPictureIO downHoverPicture;
  TPictureIO upHoverPicture;
  TRect thumbSlices;
  TRect backgroundSlices;
  std::vector<TRow> rows;

 private:
  TCFont* FindFont(const TKesObjRef& font) const;
  int32_t LineStep(const TKesObjRef& fontObject) const;
  void ScrollBy(int32_t pixels);
  void ClampScroll();
  void ClearHover();
  void ReadBarSizes();
};

// The shown panes in the order shown; the master control draws the
// free-standing ones after the interfaces and offers them mouse codes.
std::vector<TextScrollPane*>& ShownTextScrollPanes();
