#pragma once
// TMovie: one movie being played, the only face of the player that the rest
// of the engine sees. Full screen, the owner calls Refresh once per frame of
// the game loop instead of drawing its scene; embedded, it calls Draw with a
// rectangle while it draws its own frame. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

class TSignalSlot;
class TSoundInterface;
class TMoviePausePicture;
struct TMovieState;
union SDL_Event;

// The argument of TMovie::Open.
struct TMovieOptions {
  TString fileName;  // a path or a container-qualified name
  // Answers the movie and global volume and whether sound is muted; null
  // keeps what the last open with one stored.
  TSoundInterface* soundInterface = nullptr;
  TSignalSlot* fontManager = nullptr;  // draws the subtitles; null draws none
  int32_t subtitleX = -1;              // (-1, -1): the default position
  int32_t subtitleY = -1;
  TString subtitleLanguage;  // empty takes no subtitles
  TString audioLanguage;     // empty takes the best audio track
  // The game's movie files are stored with their head scrambled.
  bool isProtected = false;
  // What GetWidth and GetHeight report until the first picture is decoded.
  int32_t width = 0;
  int32_t height = 0;
  bool blackScreenAfter = false;
  TMoviePausePicture* pausePicture = nullptr;  // not owned; may be null
  int32_t subtitleFontId = 0;
};

class TMovie {
 public:
  // Appends the movie to the open-movie list.
  TMovie();
  // Owners call Close first; a movie that is still open leaves the list
  // and its player stops, without the black frame.
  ~TMovie();
  TMovie(const TMovie&) = delete;
  TMovie& operator=(const TMovie&) = delete;

  // Allocates the player state; false when that fails. Call before Open.
  bool Init(bool embedded);
  // Opens and starts playing; true when the player started (State is set).
  // A file that cannot be read is found by the read thread afterwards and
  // ends the movie at the next Draw or Refresh.
  bool Open(const TMovieOptions& options);
  // Openers call it around Open; it has nothing to do.
  void Play() {}
  // Embedded drawing into the rectangle (see TMovieOutput::DrawVideoFrame);
  // false when the movie has ended (it is closed then) or is not open.
  bool Draw(float x, float y, float width, float height);
  // Full screen: returns once a picture was drawn and presented or the
  // movie ended; false when it has ended (closed then) or is not open.
  bool Refresh();
  // Safe on a movie that is not open.
  void Close();
  void Pause();
  void Resume();
  void Seek(float seconds);
  float GetTime();
  float GetDuration();
  int32_t GetWidth();
  int32_t GetHeight();
  // 0 opaque, 1 additive, 2 one and source colour.
  void SetBlend(int32_t mode);
  void SetColor(const TColor& colour);
  void SetLoop(bool loop);
  // Window focus and the keys of a full-screen movie; true when consumed.
  bool HandleEvent(const SDL_Event& event);

  // A stand-alone preview window of 854 x 510 with its own GL context and
  // graphics manager; false (logged) when it cannot be made or exists.
  static bool OpenPreviewWindow();
  static void ClosePreviewWindow();

  std::function<void()> OnFrameDrawn;   // after each new picture, after OnDrawOverlay
  std::function<void()> OnDrawOverlay;  // after each new picture is drawn
  std::function<void(int32_t)> OnMovieEvent;  // kept for the owner; never called here
  TString CallStack;  // the script call stack when a script opened the movie
  bool BlackScreenAfter = false;
  // Protected movies are unscrambled as they are read, so nothing is ever
  // to be protected again; kept false.
  bool Unprotected = false;
  TString PlayingPath;  // the file the player reads
  TString GivenName;    // the name given to Open
  std::unique_ptr<TMovieState> State;  // null while not open
};

// The open movies in the order they were made; Close removes a movie.
const std::vector<TMovie*>& OpenedVideos();
