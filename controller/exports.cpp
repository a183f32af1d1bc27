// The library's exported C functions. Each one picks the converter it acts
// on (the process-wide one or the host's own), checks its arguments and hands
// the work to the controller.
#include <kestrova/kestrova.h>

#include <mutex>
#include <vector>

#include "conversion_end.h"
#include "conversion_loop.h"
#include "conversion_result.h"
#include "conversion_setup.h"
#include "converter.h"
#include "crop_editor.h"
#include "image_sequence.h"
#include "log.h"
#include "parameter_fixup.h"
#include "preview_controls.h"
#include "render.h"
#include "snapshot.h"

namespace kestrova {
namespace {

ConverterObj* from_host(KestrovaConverter* converter) { return reinterpret_cast<ConverterObj*>(converter); }

// A replaced process-wide converter is reset but kept: the thread of a
// conversion that has just ended may still be running its last steps on it.
std::mutex retired_lock;
std::vector<ConverterObj*> retired_converters;

// A reset that also ends the pause timer of a paused preview (the timer
// lives on the host's window, which the reset forgets).
void reset_converter(ConverterObj* converter) {
  stop_pause_timer(converter);
  converter_reset(converter);
}

// Resets the current process-wide converter and puts a new one in its place.
ConverterObj* replace_global_converter() {
  if (ConverterObj* previous = global_converter) {
    reset_converter(previous);
    std::lock_guard guard(retired_lock);
    retired_converters.push_back(previous);
  }
  global_converter = converter_create();
  return global_converter;
}

// Stops a conversion or a preview. A converter that is not running is left
// alone.
int32_t abort_converter(ConverterObj& converter) {
  if (converter.run_mode == RUN_MODE_CONVERSION) return abort_conversion(&converter);
  return abort_preview(&converter);
}

}  // namespace
}  // namespace kestrova

using namespace kestrova;

// ---- converter objects -----------------------------------------------------------

extern "C" KESTROVA_API KestrovaConverter* Kestrova_CreateConverterObj(void) {
  return reinterpret_cast<KestrovaConverter*>(converter_create());
}

extern "C" KESTROVA_API void Kestrova_DestoryObj(KestrovaConverter* converter) {
  stop_pause_timer(from_host(converter));
  converter_destroy(from_host(converter));
}

extern "C" KESTROVA_API void Kestrova_Destory(void) {
  if (global_converter) reset_converter(global_converter);
}

// ---- conversions -------------------------------------------------------------------

extern "C" KESTROVA_API int32_t Kestrova_Convert(const SourceItem* items, int32_t count, CodecParameter* params,
                                                 KestrovaWindow preview_parent, int32_t preview_width,
                                                 int32_t preview_height, KestrovaWindow notify_window) {
  log_open();
  if (global_converter) reset_converter(global_converter);
  if (!params) return -1;
  fix_codec_parameter(*params);
  channel_deinterlace = 1;
  ConverterObj* converter = replace_global_converter();
  if (!converter) return -1;
  begin_conversion_result(*converter);
  if (prepare_conversion(converter, items, count, params, preview_parent, preview_width, preview_height,
                         notify_window) != 0 ||
      start_conversion_thread(converter) != 0) {
    refuse_conversion_result(*converter);
    return -1;
  }
  return 0;
}

extern "C" KESTROVA_API int32_t Kestrova_ConvertOnCurThread(KestrovaConverter* converter, const SourceItem* items,
                                                            int32_t count, CodecParameter* params,
                                                            KestrovaWindow preview_parent, int32_t preview_width,
                                                            int32_t preview_height, KestrovaWindow notify_window) {
  log_open();
  if (!converter || !params) return -1;
  fix_codec_parameter(*params);
  channel_deinterlace = 1;
  begin_conversion_result(*from_host(converter));
  if (prepare_conversion(from_host(converter), items, count, params, preview_parent, preview_width, preview_height,
                         notify_window) != 0) {
    refuse_conversion_result(*from_host(converter));
    return -1;
  }
  return run_conversion(from_host(converter));
}

extern "C" KESTROVA_API int32_t Kestrova_ConvertFromImage(ImageSequence sequence, CodecParameter* params,
                                                          KestrovaWindow preview_parent, int32_t preview_width,
                                                          int32_t preview_height, KestrovaWindow notify_window) {
  log_open();
  if (global_converter) reset_converter(global_converter);
  if (!params) return -1;
  fix_codec_parameter(*params);
  channel_deinterlace = 0;
  ConverterObj* converter = replace_global_converter();
  if (!converter) return -1;
  begin_conversion_result(*converter);
  if (prepare_image_sequence(converter, sequence, params, preview_parent, preview_width, preview_height,
                             notify_window) != 0) {
    refuse_conversion_result(*converter);
    return -1;
  }
  return 0;
}

extern "C" KESTROVA_API int32_t Kestrova_ConvertFromImageOnCurThread(KestrovaConverter* converter,
                                                                     ImageSequence sequence, CodecParameter* params) {
  log_open();
  if (!converter || !params) return -1;
  fix_codec_parameter(*params);
  channel_deinterlace = 0;
  begin_conversion_result(*from_host(converter));
  const int32_t result = run_image_sequence_on_caller(from_host(converter), sequence, params);
  // A refused set-up never ran the loop, which settles the result itself.
  if (from_host(converter)->result == KESTROVA_PENDING) refuse_conversion_result(*from_host(converter));
  return result;
}

extern "C" KESTROVA_API int32_t Kestrova_Abort(void) {
  return global_converter ? abort_converter(*global_converter) : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_AbortObj(KestrovaConverter* converter) {
  return converter ? abort_converter(*from_host(converter)) : -1;
}

extern "C" KESTROVA_API void Kestrova_ConvertEndCallBack(KestrovaEndCallback callback) {
  if (global_converter) set_end_callback(*global_converter, callback);
}

extern "C" KESTROVA_API void Kestrova_ThreadConvertEndCallBack(KestrovaConverter* converter,
                                                               KestrovaEndCallbackObj callback) {
  // The host's function takes the converter as the host sees it.
  if (converter) set_end_callback_obj(*from_host(converter), reinterpret_cast<ConverterCallback>(callback));
}

extern "C" KESTROVA_API void Kestrova_SetMsgHWND(KestrovaWindow window) {
  if (global_converter) global_converter->notify_window = window;
}

extern "C" KESTROVA_API int64_t Kestrova_GetCurrentTime(void) {
  return global_converter ? global_converter->current_time.load() : -1;
}

extern "C" KESTROVA_API int64_t Kestrova_GetObjCurrentTime(KestrovaConverter* converter) {
  return converter ? from_host(converter)->current_time.load() : -1;
}

extern "C" KESTROVA_API int64_t Kestrova_GetDuration(void) {
  return global_converter ? global_converter->duration.load() : -1;
}

extern "C" KESTROVA_API int64_t Kestrova_GetObjDuration(KestrovaConverter* converter) {
  return converter ? from_host(converter)->duration.load() : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_GetConvertResult(void) {
  return global_converter ? global_converter->result.load() : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_GetObjConvertResult(KestrovaConverter* converter) {
  return converter ? from_host(converter)->result.load() : -1;
}

// ---- preview -----------------------------------------------------------------------

extern "C" KESTROVA_API int32_t Kestrova_Render(SourceItem* items, KestrovaWindow main_parent, int32_t main_width,
                                                int32_t main_height, int32_t count, KestrovaWindow result_parent,
                                                int32_t result_width, int32_t result_height) {
  log_open();
  // No list is refused before any record is read.
  const bool has_items = items && count >= 1;
  if (has_items && items[0].size != SOURCE_ITEM_SIZE) return RENDER_ERR_ITEM_SIZE;
  ConverterObj* converter = replace_global_converter();
  if (!converter) return RENDER_ERR_MEMORY;
  channel_deinterlace = 0;
  return prepare_render(converter, has_items ? items : nullptr, count, main_parent, main_width, main_height,
                        result_parent, result_width, result_height);
}

extern "C" KESTROVA_API int32_t Kestrova_RenderSeek(int64_t position) {
  return global_converter ? seek_render(position) : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_Pause(void) {
  return global_converter ? pause_render(global_converter) : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_Resume(void) {
  return global_converter ? resume_render(global_converter) : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_Render_SetVolume(int32_t volume) {
  return global_converter ? set_render_volume(volume) : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_Render_SetCrop(int32_t x, int32_t y, int32_t width, int32_t height) {
  return global_converter ? set_crop(x, y, width, height, 0) : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_SetReadCropDataFunction(KestrovaCropCallback callback) {
  if (!global_converter) return -1;
  global_converter->crop_callback = callback;
  return 0;
}

extern "C" KESTROVA_API int32_t Kestrova_GetCurrentBitmap(uint8_t** pixels, int32_t* width, int32_t* height,
                                                           int32_t* stride, int32_t* reserved) {
  // The host receives RGBA.
  return global_converter ? snapshot_frame(pixels, width, height, stride, reserved, true) : -1;
}

extern "C" KESTROVA_API int32_t Kestrova_GetCurrentBitmap2(const kestrova_char16* path) {
  return global_converter ? snapshot_to_bmp(reinterpret_cast<const char16_t*>(path)) : -1;
}
