/*
 * Keeps the current passwords in one process-wide object guarded by a mutex. The public getters
 * and setters hand a member pointer to Get or Set, which lock and then copy the string out or in,
 * so a caller never holds a reference to text that another thread may be replacing. The defaults
 * can be returned by reference because they are constant once built.
 */
#include "foundation/container/container_passwords.h"

#include <mutex>

// A build may supply other defaults, e.g. -DKES_GAME_DATA_PASSWORD=u\"...\".
#ifndef KES_GAME_DATA_PASSWORD
#define KES_GAME_DATA_PASSWORD u"KES4DATA2PLY"
#endif
#ifndef KES_SAVEGAME_PASSWORD
#define KES_SAVEGAME_PASSWORD u"SAVEGAMEKES42"
#endif
#ifndef KES_MOVIE_PASSWORD
#define KES_MOVIE_PASSWORD u"TOKRA8BENZ"
#endif

namespace {

// The initialisers run on the first call of Passwords(). The defaults are function-local statics,
// so they are ready even if that call comes during another file's static initialisation.
struct TPasswords {
  std::mutex mutex;
  TString gameData = DefaultGameDataPassword();
  TString savegame = DefaultSavegamePassword();
  TString movie = DefaultMoviePassword();
};

TPasswords& Passwords() {
  static TPasswords passwords;
  return passwords;
}

TString Get(TString TPasswords::*field) {
  TPasswords& p = Passwords();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.*field;
}

void Set(TString TPasswords::*field, const TString& value) {
  TPasswords& p = Passwords();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.*field = value;
}

}  // namespace

const TString& DefaultGameDataPassword() {
  static const TString value = KES_GAME_DATA_PASSWORD;
  return value;
}

const TString& DefaultSavegamePassword() {
  static const TString value = KES_SAVEGAME_PASSWORD;
  return value;
}

const TString& DefaultMoviePassword() {
  static const TString value = KES_MOVIE_PASSWORD;
  return value;
}

TString GetGameDataPassword() { return Get(&TPasswords::gameData); }
void SetGameDataPassword(const TString& password) { Set(&TPasswords::gameData, password); }
TString GetSavegamePassword() { return Get(&TPasswords::savegame); }
void SetSavegamePassword(const TString& password) { Set(&TPasswords::savegame, password); }
TString GetMoviePassword() { return Get(&TPasswords::movie); }
void SetMoviePassword(const TString& password) { Set(&TPasswords::movie, password); }
