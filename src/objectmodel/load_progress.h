#pragma once
// Numbered signals between parts of the player (the loading display's
// repaint, sound requests) and the progress events of the project readers
// and writers.
#include <cstdint>
#include <memory>

#include "foundation/gui_event.h"
#include "foundation/text/tstring.h"

class TKestraluneObject;

// A numbered signal as the receiver gets it. Senders leave every text a
// signal does not use empty and every such int at -1.
struct TSignalRecord {
  uint32_t code = 0;
  TString text;
  TString file;
  int32_t a = -1;
  int32_t b = -1;
  int32_t c = -1;
  int32_t d = -1;
  TKestraluneObject* object = nullptr;  // not owned; may be null
};

// What the receiver answers: code 0 when it did not handle the signal.
struct TSignalAnswer {
  uint32_t code = 0;
  int32_t value = 0;
};

class TSignalSlot {
 public:
  virtual ~TSignalSlot() = default;
  // The receiver first sets answer.code to 0.
  virtual void Receive(const TSignalRecord& record, TSignalAnswer& answer) = 0;
};

// Sent once before a document is walked, so the loading display repaints:
// a is the progress done, b the progress total.
constexpr uint32_t kLoadingSignal = 256;
void SendLoadingSignal(TSignalSlot* receiver);

// The receiver that start-up installs for the whole process; callers of the
// loaders pass it on. Null until something installs one.
void SetLoadingSignalReceiver(TSignalSlot* receiver);
TSignalSlot* GetLoadingSignalReceiver();

class LoadSaveProgressEvent : public Event {
 public:
  static constexpr int32_t kType = 38;

  LoadSaveProgressEvent() : Event(kType) {}
  std::unique_ptr<Event> Clone() const override;

  int32_t Reserved = 0;
  TString Text;
  int32_t TableIndex = -1;
  uint8_t PerTable = 0;
};

// Sets the event's step and posts it; nothing without a handler.
void PostProgress(EventHandler* handler, LoadSaveProgressEvent& event, int32_t tableIndex);
