// Conversion of a numbered sequence of still pictures into a video, one
// picture per output frame chosen by the output time, optionally over a
// background audio item that starts over at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_records.h"

namespace kestrova {

struct ConverterObj;
using WindowHandle = uint32_t;

constexpr int64_t PICTURE_SEQUENCE_MIN_US = 30000000;  // the shortest output
constexpr size_t PICTURE_NAME_BYTES = 260;

// Whether the name pattern (a NUL-terminated text within `capacity` bytes)
// holds exactly one integer conversion (flags, width and precision allowed,
// no length modifier, no '*') and otherwise only plain text and "%%".
bool picture_name_pattern_valid(const char* pattern, size_t capacity);
// Formats the picture file name for `number`. False when the pattern is not
// valid or the name does not fit PICTURE_NAME_BYTES.
bool format_picture_name(char (&name)[PICTURE_NAME_BYTES], const char* pattern, int32_t number);
// A valid pattern in three parts: the plain text before its integer
// conversion and after it ("%%" read as '%'), and the conversion itself
// ("%05d"). False when the pattern is not valid.
bool split_picture_name_pattern(const std::string& pattern, std::string* before, std::string* conversion,
                                std::string* after);
// The number whose picture name `name` is, by the parts of a pattern; false
// when `name` is the name of no number.
bool picture_number_in_name(const std::string& name, const std::string& before, const std::string& conversion,
                            const std::string& after, int32_t* number);

// Pictures per output frame: frame period / picture period.
double pictures_per_frame(const CodecParameter& params, const ImageSequence& sequence);
// Number of the picture shown by output frame `frame`.
int64_t picture_number_for_frame(int32_t frame, double ratio, const ImageSequence& sequence);

// Loads a picture file and draws it stretched over the whole width x height
// BGRA destination. 0, or -1 (logged) when the file cannot be loaded.
int32_t load_picture(const char* name, int32_t width, int32_t height, uint8_t* destination);

// Set-up on `converter` for a conversion on a new thread, which it starts.
// 0, or -1 for settings or a sequence that cannot be converted, or an
// encoder that does not start.
int32_t prepare_image_sequence(ConverterObj* converter, const ImageSequence& sequence, const CodecParameter* params,
                               WindowHandle preview_parent, int32_t preview_width, int32_t preview_height,
                               WindowHandle notify_window);
// The same set-up without preview or notify window, then the loop on the
// calling thread. The conversion's status once the loop has ended
// (conversion_result.h), or -1 as above.
int32_t run_image_sequence_on_caller(ConverterObj* converter, const ImageSequence& sequence,
                                     const CodecParameter* params);

// The picture loop; always leaves the converter reset. Returns the
// conversion's status.
int32_t run_image_sequence(ConverterObj* converter);

}  // namespace kestrova
