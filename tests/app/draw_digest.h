/*
 * Folds each draw list, in draw order, into one 64-bit hash: first every command's clip rectangle,
 * texture, element count and offsets, then the list's whole index and vertex buffers. Equal frames
 * give equal digests, and with no draw data the result is 0.
 */
#pragma once
// A digest of what the last frame drew: every draw list's commands, indices
// and vertices, for tests that compare frames.

#include <cstddef>
#include <cstdint>

#include <imgui.h>

namespace corvane::test {

inline std::uint64_t draw_digest() {
  std::uint64_t h = 1469598103934665603ull;
  // Each byte is xored in and the result multiplied, so the same bytes in another order give
  // another digest.
  auto mix = [&h](const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList& list = *data->CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.TextureId, sizeof cmd.TextureId);
      mix(&cmd.ElemCount, sizeof cmd.ElemCount);
      mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
      // Only whether a callback is set is hashed, not its address.
      const bool callback = cmd.UserCallback != nullptr;
      mix(&callback, sizeof callback);
    }
    mix(list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(list.IdxBuffer.Size));
    mix(list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(list.VtxBuffer.Size));
  }
  return h;
}

}  // namespace corvane::test
