// The fix-up the conversion exports make to the host's own output settings
// before they use them.
#pragma once

#include "host_records.h"

namespace kestrova {

// channels = 1 when the audio codec is exactly "libopencore_amrnb" or the
// container is 3g2: the format is exactly "3g2" (case-sensitive), or no
// format is named and the output's file name ends in ".3g2" (in any case).
void fix_codec_parameter(CodecParameter& params);

}  // namespace kestrova
