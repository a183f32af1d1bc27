// The library's exported C functions of the preview. Each one picks the
// process-wide converter, checks its arguments and hands the work to the
// preview player.
#include <kestrova/kestrova.h>

#include "converter.h"
#include "crop_editor.h"
#include "export_guard.h"
#include "log.h"
#include "preview_controls.h"
#include "render.h"
#include "setting_ranges.h"
#include "snapshot.h"
#include "ui/window.h"

using namespace kestrova;

namespace {

// A window that a view of width x height pixels can be made in.
bool view_parent_usable(KestrovaWindow parent, int32_t width, int32_t height) {
  return parent != kplat::kNoWindow && width > 0 && height > 0 && kplat::is_window(parent);
}

}  // namespace

extern "C" KESTROVA_API int32_t Kestrova_Render(SourceItem* items, KestrovaWindow main_parent, int32_t main_width,
                                                int32_t main_height, int32_t count, KestrovaWindow result_parent,
                                                int32_t result_width, int32_t result_height) {
  return guarded_export("Kestrova_Render", KESTROVA_FAILED, [&] {
    log_open();
    // Everything refused is refused before the running preview is replaced:
    // a refused call leaves it playing. No list is refused before any record
    // is read.
    if (!items || count < 1) return RENDER_ERR_NO_ITEMS;
    if (items[0].size != SOURCE_ITEM_SIZE) return RENDER_ERR_ITEM_SIZE;
    // Times whose sum would overflow the preview's clock, or that lie outside
    // the file.
    if (!preview_item_times_acceptable(items, count)) return KESTROVA_FAILED;
    if (!view_parent_usable(main_parent, main_width, main_height) ||
        (result_parent && !view_parent_usable(result_parent, result_width, result_height)))
      return RENDER_ERR_WINDOW;
    const std::shared_ptr<ConverterObj> converter = replace_global_converter();
    if (!converter) return RENDER_ERR_MEMORY;
    channel_deinterlace = 0;
    return prepare_render(converter.get(), items, count, main_parent, main_width, main_height, result_parent,
                          result_width, result_height);
  });
}

extern "C" KESTROVA_API int32_t Kestrova_RenderSeek(int64_t position) {
  return guarded_export("Kestrova_RenderSeek", KESTROVA_FAILED, [&] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? seek_render(position) : -1;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_Pause(void) {
  return guarded_export("Kestrova_Pause", KESTROVA_FAILED, [] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? pause_render(global.get()) : -1;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_Resume(void) {
  return guarded_export("Kestrova_Resume", KESTROVA_FAILED, [] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? resume_render(global.get()) : -1;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_Render_SetVolume(int32_t volume) {
  return guarded_export("Kestrova_Render_SetVolume", KESTROVA_FAILED, [&] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? set_render_volume(volume) : -1;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_Render_SetCrop(int32_t x, int32_t y, int32_t width, int32_t height) {
  return guarded_export("Kestrova_Render_SetCrop", KESTROVA_FAILED, [&] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    if (!global) return -1;
    // Called back once the setter holds no lock.
    PlainCallback callback = nullptr;
    const int32_t result = set_crop(x, y, width, height, 0, &callback);
    if (callback) callback();
    return result;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_SetReadCropDataFunction(KestrovaCropCallback callback) {
  return guarded_export("Kestrova_SetReadCropDataFunction", KESTROVA_FAILED, [&] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    if (!global) return -1;
    global->crop_callback = callback;
    return 0;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_GetCurrentBitmap(uint8_t** pixels, int32_t* width, int32_t* height,
                                                           int32_t* stride, int32_t* reserved) {
  return guarded_export("Kestrova_GetCurrentBitmap", KESTROVA_FAILED, [&] {
    // The host receives RGBA.
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? snapshot_frame(pixels, width, height, stride, reserved, true) : -1;
  });
}

extern "C" KESTROVA_API int32_t Kestrova_GetCurrentBitmap2(const kestrova_char16* path) {
  return guarded_export("Kestrova_GetCurrentBitmap2", KESTROVA_FAILED, [&] {
    const std::shared_ptr<ConverterObj> global = global_converter_ref();
    return global ? snapshot_to_bmp(reinterpret_cast<const char16_t*>(path)) : -1;
  });
}
