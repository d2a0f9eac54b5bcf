/*
 * Builds and delivers the loading signal, keeps one process-wide receiver pointer without owning
 * it, and stamps progress events with a table index before posting them.
 */
#include "objectmodel/load_progress.h"

namespace {
TSignalSlot* g_loadingReceiver = nullptr;
}

void SendLoadingSignal(TSignalSlot* receiver) {
  if (!receiver) return;
  TSignalRecord record;
  record.code = kLoadingSignal;
  record.a = 0;
  record.b = 12;
  TSignalAnswer answer;
  receiver->Receive(record, answer);
}

void SetLoadingSignalReceiver(TSignalSlot* receiver) { g_loadingReceiver = receiver; }
TSignalSlot* GetLoadingSignalReceiver() { return g_loadingReceiver; }

std::unique_ptr<Event> LoadSaveProgressEvent::Clone() const { return std::make_unique<LoadSaveProgressEvent>(*this); }

void PostProgress(EventHandler* handler, LoadSaveProgressEvent& event, int32_t tableIndex) {
  if (!handler) return;
  // Written into the caller's own event, so the index is still set there after the call.
  event.TableIndex = tableIndex;
  EventHandler::PostEvent(handler, event);
}
