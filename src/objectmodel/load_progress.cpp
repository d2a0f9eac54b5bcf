#include "objectmodel/load_progress.h"

namespace {
TSignalSlot* g_loadingReceiver = nullptr;
}

void SendLoadingSignal(TSignalSlot* receiver) {
  if (!receiver) return;
  TSignalRecord record;
  record.signal = kLoadingSignal;
  record.param1 = 0;
  record.param2 = 12;
  int32_t result = 0;
  receiver->Receive(record, result);
}

void SetLoadingSignalReceiver(TSignalSlot* receiver) { g_loadingReceiver = receiver; }
TSignalSlot* GetLoadingSignalReceiver() { return g_loadingReceiver; }

void EventHandler::PostEvent(EventHandler* handler, const Event& event) {
  if (handler) handler->QueueEvent(event.Clone());
}

std::unique_ptr<Event> LoadSaveProgressEvent::Clone() const { return std::make_unique<LoadSaveProgressEvent>(*this); }

void PostProgress(EventHandler* handler, LoadSaveProgressEvent& event, int32_t tableIndex) {
  if (!handler) return;
  event.TableIndex = tableIndex;
  EventHandler::PostEvent(handler, event);
}
