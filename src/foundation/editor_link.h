#pragma once
// TEditorLink: the TCP connection between the player and the editor.
// The one global link starts unconnected; while unconnected Send does nothing.
#include <cstdint>

class TEditorLink {
 public:
  TEditorLink() = default;
  TEditorLink(const TEditorLink&) = delete;
  TEditorLink& operator=(const TEditorLink&) = delete;

  bool IsConnected() const;
  // Writes one message: the id's four bytes most significant first, the
  // payload length as 32-bit little-endian, then the payload.
  void Send(uint32_t id, const void* payload, uint32_t length);
};

// The process's one editor link.
TEditorLink& GetEditorLink();
