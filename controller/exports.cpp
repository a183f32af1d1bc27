// The library's exported C functions of converters and conversions (the
// preview's are in the preview library). Each one picks the converter it acts
// on (the process-wide one or the host's own), checks its arguments and hands
// the work to the controller.
#include <kestrova/kestrova.h>

#include <exception>

#include "conversion_end.h"
#include "conversion_loop.h"
#include "conversion_result.h"
#include "conversion_setup.h"
#include "converter.h"
#include "converter_calls.h"
#include "export_guard.h"
#include "image_sequence.h"
#include "log.h"
#include "parameter_fixup.h"
#include "preview_player.h"

namespace kestrova {
namespace {

ConverterObj* from_host(KestrovaConverter* converter) { return reinterpret_cast<ConverterObj*>(converter); }

// The host's converter to run, stop or free, or null for null and for one
// that a parent made before forking this process: its threads, processes,
// windows and files are the parent's, so it is never used or reset here.
ConverterObj* own_converter(KestrovaConverter* converter) {
  ConverterObj* c = from_host(converter);
  if (!c || c->owner_process == kplat::current_process_id()) return c;
  log_write(3, "Refused a converter made by process %d before this one forked from it\n", c->owner_process);
  return nullptr;
}

// Stops a conversion or a preview. A converter that is not running is left
// alone.
int32_t abort_converter(ConverterObj& converter) {
  if (converter.run_mode != RUN_MODE_CONVERSION) {
    if (const PreviewPlayer* player = preview_player()) player->abort(converter);
    // A conversion's set-up on another thread may have begun meanwhile: the
    // abort is then that conversion's.
    if (converter.run_mode != RUN_MODE_CONVERSION) return 0;
  }
  return abort_conversion(&converter);
}

// The result of a conversion export from the start of its set-up: pending,
// and failed when the export fails by an exception (guarded_export), so
// that a host polling it is not left waiting.
class PendingResult {
 public:
  explicit PendingResult(ConverterObj& converter)
      : converter_(converter), exceptions_(std::uncaught_exceptions()) {
    begin_conversion_result(converter);
  }
  ~PendingResult() {
    if (std::uncaught_exceptions() > exceptions_) refuse_conversion_result(converter_);
  }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

 private:
  ConverterObj& converter_;
  const int exceptions_;
};

}  // namespace
}  // namespace kestrova

using namespace kestrova;

// ---- converter objects -----------------------------------------------------------
// Each export's body runs through guarded_export (export_guard.h).

extern "C" KESTROVA_API KestrovaConverter* Kestrova_CreateConverterObj(void) {
  return guarded_export("Kestrova_CreateConverterObj", static_cast<KestrovaConverter*>(nullptr),
                        [] { return reinterpret_cast<KestrovaConverter*>(converter_create()); });
}

extern "C" KESTROVA_API void Kestrova_DestoryObj(KestrovaConverter* host_converter) {
  guarded_export("Kestrova_DestoryObj", [&] {
    ConverterObj* converter = own_converter(host_converter);
    if (const PreviewPlayer* player = preview_player(); player && converter) player->stop_pause_timer(*converter);
    converter_destroy(converter);
  });
}

extern "C" KESTROVA_API void Kestrova_Destory(void) {
  guarded_export("Kestrova_Destory", [] { reset_global_converter(); });
}

// ---- conversions -------------------------------------------------------------------

extern "C" KESTROVA_API int32_t Kestrova_Convert(const SourceItem* items, int32_t count, CodecParameter* params,
                                                 KestrovaWindow preview_parent, int32_t preview_width,
                                                 int32_t preview_height, KestrovaWindow notify_window) {
  return guarded_export("Kestrova_Convert", KESTROVA_FAILED, [&] {
    log_open();
    reset_global_converter();
    if (!params) return -1;
    fix_codec_parameter(*params);
    channel_deinterlace = 1;
    const std::shared_ptr<ConverterObj> converter = replace_global_converter();
    if (!converter) return -1;
    const PendingResult pending(*converter);
    if (prepare_conversion(converter.get(), items, count, params, preview_parent, preview_width, preview_height,
                           notify_window) != 0 ||
        start_conversion_thread(converter.get()) != 0) {
      refuse_conversion_result(*converter);
      return -1;
    }
    return 0;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_ConvertOnCurThread(KestrovaConverter* host_converter, const SourceItem* items,
                                                            int32_t count, CodecParameter* params,
                                                            KestrovaWindow preview_parent, int32_t preview_width,
                                                            int32_t preview_height, KestrovaWindow notify_window) {
  return guarded_export("Kestrova_ConvertOnCurThread", KESTROVA_FAILED, [&] {
    log_open();
    ConverterObj* converter = own_converter(host_converter);
    if (!converter || !params) return -1;
    const ConverterCallScope call(converter);
    fix_codec_parameter(*params);
    channel_deinterlace = 1;
    const PendingResult pending(*converter);
    if (prepare_conversion(converter, items, count, params, preview_parent, preview_width, preview_height,
                           notify_window) != 0) {
      refuse_conversion_result(*converter);
      return -1;
    }
    return run_conversion(converter);
  });
}

extern "C" KESTROVA_API int32_t Kestrova_ConvertFromImage(ImageSequence sequence, CodecParameter* params,
                                                          KestrovaWindow preview_parent, int32_t preview_width,
                                                          int32_t preview_height, KestrovaWindow notify_window) {
  return guarded_export("Kestrova_ConvertFromImage", KESTROVA_FAILED, [&] {
    log_open();
    reset_global_converter();
    if (!params) return -1;
    fix_codec_parameter(*params);
    channel_deinterlace = 0;
    const std::shared_ptr<ConverterObj> converter = replace_global_converter();
    if (!converter) return -1;
    const PendingResult pending(*converter);
    if (prepare_image_sequence(converter.get(), sequence, params, preview_parent, preview_width, preview_height,
                               notify_window) != 0) {
      refuse_conversion_result(*converter);
      return -1;
    }
    return 0;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_ConvertFromImageOnCurThread(KestrovaConverter* host_converter,
                                                                     ImageSequence sequence, CodecParameter* params) {
  return guarded_export("Kestrova_ConvertFromImageOnCurThread", KESTROVA_FAILED, [&] {
    log_open();
    ConverterObj* converter = own_converter(host_converter);
    if (!converter || !params) return -1;
    const ConverterCallScope call(converter);
    fix_codec_parameter(*params);
    channel_deinterlace = 0;
    const PendingResult pending(*converter);
    const int32_t result = run_image_sequence_on_caller(converter, sequence, params);
    // A refused set-up never ran the loop, which settles the result itself.
    if (converter->result == KESTROVA_PENDING) refuse_conversion_result(*converter);
    return result;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_Abort(void) {
  return guarded_export("Kestrova_Abort", KESTROVA_FAILED, [] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? abort_converter(*global) : -1;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_AbortObj(KestrovaConverter* converter) {
  return guarded_export("Kestrova_AbortObj", KESTROVA_FAILED, [&] {
    ConverterObj* own = own_converter(converter);
    if (!own) return -1;
    // A destruction on another thread waits until the abort has seen the end.
    const ConverterCallScope call(own);
    return abort_converter(*own);
  });
}

extern "C" KESTROVA_API void Kestrova_ConvertEndCallBack(KestrovaEndCallback callback) {
  guarded_export("Kestrova_ConvertEndCallBack", [&] {
    if (const std::shared_ptr<ConverterObj> global = global_converter_ref()) set_end_callback(*global, callback);
  });
}

extern "C" KESTROVA_API void Kestrova_ThreadConvertEndCallBack(KestrovaConverter* converter,
                                                               KestrovaEndCallbackObj callback) {
  guarded_export("Kestrova_ThreadConvertEndCallBack", [&] {
    // The host's function takes the converter as the host sees it.
    if (converter) set_end_callback_obj(*from_host(converter), reinterpret_cast<ConverterCallback>(callback));
  });
}

extern "C" KESTROVA_API void Kestrova_SetMsgHWND(KestrovaWindow window) {
  guarded_export("Kestrova_SetMsgHWND", [&] {
    if (const std::shared_ptr<ConverterObj> global = global_converter_ref()) global->notify_window = window;
  });
}

extern "C" KESTROVA_API int64_t Kestrova_GetCurrentTime(void) {
  return guarded_export("Kestrova_GetCurrentTime", int64_t{-1}, [] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? global->current_time.load() : -1;
  });
}

extern "C" KESTROVA_API int64_t Kestrova_GetObjCurrentTime(KestrovaConverter* converter) {
  return guarded_export("Kestrova_GetObjCurrentTime", int64_t{-1},
                        [&] { return converter ? from_host(converter)->current_time.load() : int64_t{-1}; });
}

extern "C" KESTROVA_API int64_t Kestrova_GetDuration(void) {
  return guarded_export("Kestrova_GetDuration", int64_t{-1}, [] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? global->duration.load() : -1;
  });
}

extern "C" KESTROVA_API int64_t Kestrova_GetObjDuration(KestrovaConverter* converter) {
  return guarded_export("Kestrova_GetObjDuration", int64_t{-1},
                        [&] { return converter ? from_host(converter)->duration.load() : int64_t{-1}; });
}

extern "C" KESTROVA_API int32_t Kestrova_GetConvertResult(void) {
  return guarded_export("Kestrova_GetConvertResult", KESTROVA_FAILED, [] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? global->result.load() : -1;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_GetObjConvertResult(KestrovaConverter* converter) {
  return guarded_export("Kestrova_GetObjConvertResult", KESTROVA_FAILED,
                        [&] { return converter ? from_host(converter)->result.load() : -1; });
}
