// How a conversion reports its end to the host: the end callbacks and the
// message to the notify window.
//
// The host can set an end callback only after the conversion has started,
// and a short conversion may end before that. So the callbacks are kept
// under the converter's end lock together with whether the end has been
// reported and a callback called for it: a callback set after the end is
// called at once, on the caller's thread, instead of never; the end is
// reported to one callback once, however often the host sets one.
#pragma once

#include <cstdint>

#include "converter.h"

namespace kestrova {

enum class ConversionKind { Items = 1, Pictures = 2 };

// A new conversion set-up: no callbacks, end not reported.
void clear_end_callbacks(ConverterObj& converter);
// Sets `end_callback` and clears `end_callback_obj`.
void set_end_callback(ConverterObj& converter, PlainCallback callback);
// Sets `end_callback_obj` and clears `end_callback`.
void set_end_callback_obj(ConverterObj& converter, ConverterCallback callback);
// Marks the end and calls `end_callback`, or else (conversions of items
// only) `end_callback_obj` with the converter.
void report_conversion_end(ConverterObj& converter, ConversionKind kind);

// Posts `message` with `wparam` (a status, as an int32) and lParam 0 to
// `window` when one is set.
void post_notify(WindowHandle window, uint32_t message, int32_t wparam = 0);

}  // namespace kestrova
