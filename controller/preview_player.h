// The preview player as the controller reaches it. The player lives in the
// preview library above the controller, which registers it when it is linked
// in; without one, a conversion shows no preview window and a reset finds no
// preview objects to release.
#pragma once

#include <cstdint>

namespace kestrova {

struct ConverterObj;

class PreviewPlayer {
 public:
  // Releases the converter's renderer and views (the reset, once no render
  // thread or tick runs).
  virtual void release(ConverterObj& converter) const = 0;
  // Ends the pause timer of a paused preview before a reset or an abort
  // takes its window away.
  virtual void stop_pause_timer(ConverterObj& converter) const = 0;
  // Stops a running preview and resets the converter; nothing when stopped.
  virtual int32_t abort(ConverterObj& converter) const = 0;
  // The conversion preview: its view in the host's window (set-up) and the
  // showing of an output picture in it.
  virtual void create_conversion_view(ConverterObj& converter) const = 0;
  virtual void present_conversion_view(ConverterObj& converter) const = 0;

 protected:
  ~PreviewPlayer() = default;
};

// The registered player, or null. A player stays registered for the life of
// the process.
const PreviewPlayer* preview_player();
void register_preview_player(const PreviewPlayer* player);

}  // namespace kestrova
