/*
 * Settles under `end_lock` whether the reporting thread or a later setter calls the host's end
 * callback. The setters and the report each make that choice while holding the lock and call only
 * after letting go of it, so a callback may itself set another one. `end_reported` keeps the kind
 * of end, and `end_called` marks the call as taken until the next clear.
 */
#include "conversion_end.h"

#include "ui/window.h"

namespace kestrova {

void clear_end_callbacks(ConverterObj& converter) {
  std::lock_guard guard(converter.end_lock);
  converter.end_callback = nullptr;
  converter.end_callback_obj = nullptr;
  converter.end_reported = 0;
  converter.end_called = false;
}

void set_end_callback(ConverterObj& converter, PlainCallback callback) {
  bool ended;
  {
    std::lock_guard guard(converter.end_lock);
    converter.end_callback = callback;
    converter.end_callback_obj = nullptr;
    ended = converter.end_reported != 0 && !converter.end_called && callback;
    if (ended) converter.end_called = true;
  }
  if (ended) callback();
}

void set_end_callback_obj(ConverterObj& converter, ConverterCallback callback) {
  bool ended_items;
  {
    std::lock_guard guard(converter.end_lock);
    converter.end_callback_obj = callback;
    converter.end_callback = nullptr;
    // Only an end of kind Items counts here; after a Pictures end the callback is stored but not
    // called.
    ended_items = converter.end_reported == static_cast<int32_t>(ConversionKind::Items) && !converter.end_called &&
                  callback;
    if (ended_items) converter.end_called = true;
  }
  if (ended_items) callback(&converter);
}

void report_conversion_end(ConverterObj& converter, ConversionKind kind) {
  PlainCallback plain;
  ConverterCallback with_converter;
  {
    std::lock_guard guard(converter.end_lock);
    converter.end_reported = static_cast<int32_t>(kind);
    plain = converter.end_callback;
    with_converter = kind == ConversionKind::Items ? converter.end_callback_obj : nullptr;
    // Stays false when no callback fits, which lets a setter that comes later make the call.
    converter.end_called = plain || with_converter;
  }
  if (plain) {
    plain();
  } else if (with_converter) {
    with_converter(&converter);
  }
}

void post_notify(WindowHandle window, uint32_t message, int32_t wparam) {
  // The host reads the status back as an int32.
  if (window != 0) kplat::post_message(window, message, static_cast<uint32_t>(wparam), 0);
}

}  // namespace kestrova
