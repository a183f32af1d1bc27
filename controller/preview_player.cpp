/*
 * Keeps one process-wide pointer; the release store and acquire load make a player's earlier
 * initialisation visible to its readers.
 */
#include "preview_player.h"

#include <atomic>

namespace kestrova {

namespace {
std::atomic<const PreviewPlayer*> registered_player{nullptr};
}  // namespace

const PreviewPlayer* preview_player() { return registered_player.load(std::memory_order_acquire); }

void register_preview_player(const PreviewPlayer* player) {
  registered_player.store(player, std::memory_order_release);
}

}  // namespace kestrova
