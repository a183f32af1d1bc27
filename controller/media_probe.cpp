#include "media_probe.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "converter.h"
#include "export_guard.h"
#include "host_paths.h"
#include "log.h"
#include "path_checks.h"
#include "shm_rings.h"

#include "kestrova/kestrova.h"

namespace kestrova {

namespace {

std::atomic<int32_t> probe_deadline_ms{PROBE_DEADLINE_MS};

}  // namespace

void set_probe_deadline_ms(int32_t deadline_ms) { probe_deadline_ms = deadline_ms; }

std::string default_thumbnail_path(char drive_letter, int number) {
  const std::string folder = kplat::cache_folder();
  if (folder.empty()) return {};
  const std::string numbered = number > 1 ? "-" + std::to_string(number) : "";
  return folder + "/tempthumbdata-" + static_cast<char>(drive_letter | 0x20) + numbered + ".bmp";
}

std::string claim_default_thumbnail(char drive_letter, kplat::Descriptor& claim) {
  // Each name that is held belongs to a probe that runs: the numbers end.
  for (int number = 1; number < INT32_MAX; ++number) {
    const std::string path = default_thumbnail_path(drive_letter, number);
    if (path.empty()) return path;
    const kplat::Handle lock = kplat::file_lock_exclusive(path + ".lock");
    const int error = errno;
    claim = kplat::Descriptor(lock);
    if (claim) {
      // An earlier probe's picture goes: this probe's is the only one that
      // may stand under the name it returns.
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      return path;
    }
    if (error != EWOULDBLOCK) {
      log_write(3, "Thumbnail %s.lock cannot be made (%s): no thumbnail is written\n", path.c_str(),
                std::strerror(error));
      return {};
    }
  }
  return {};
}

int32_t run_media_probe(const ProbeRequest& request) {
  // A name cut to fit the block would name another file.
  if (!path_fits(request.input_path, TEXT_FIELD_BYTES, "probe input") ||
      !path_fits(request.thumbnail_path, TEXT_FIELD_BYTES, "thumbnail"))
    return -1;
  if (!input_kind_acceptable(request.input_path, "probe input")) return -1;
  // The decoder replaces only a regular file there (or creates one).
  const std::string thumbnail_file = decoder_side_path(request.thumbnail_path);
  const kplat::FileKind thumbnail = kplat::file_kind(thumbnail_file, false);
  if (thumbnail != kplat::FileKind::kMissing && thumbnail != kplat::FileKind::kRegular)
    log_write(3, "Thumbnail %s is %s: no thumbnail is written\n", request.thumbnail_path.c_str(),
              kplat::file_kind_name(thumbnail));
  // Nor one that a job of this or another process writes or reads (a
  // sequence's picture may be still to come): the decoder is given no name
  // (and checks again when it writes).
  const bool replaceable = thumbnail == kplat::FileKind::kRegular || thumbnail == kplat::FileKind::kMissing;
  const char* use = replaceable ? running_job_use(thumbnail_file) : nullptr;
  if (use)
    log_write(3, "Refused thumbnail %s: %s; no thumbnail is written\n", request.thumbnail_path.c_str(), use);
  MappedControlBlock block;
  if (!create_control_block(block, MODE_PROBE)) return -1;
  ControlBlock& b = *block.block;
  std::memcpy(b.input_path, request.input_path.data(), request.input_path.size());
  b.disable_video = request.disable_video;
  b.start_time = request.start_time;
  if (!use) std::memcpy(b.media_info.thumbnail_path, request.thumbnail_path.data(), request.thumbnail_path.size());

  DecoderProcess process;
  if (launch_decoder_process(block.mapping, MODE_PROBE, {}, process) != 0) {
    release_control_block(block);
    return E_FAIL_RESULT;
  }
  int exit_code = CHILD_EXIT_UNKNOWN;
  const bool ended = kplat::wait_one(process.process, probe_deadline_ms.load()) == 0 &&
                     child_exit_code(process.process, &b.child_end, &exit_code);
  close_decoder_process(process);  // kills a probe that overran its deadline
  if (!ended)
    log_write(3, "Probe of %s did not end within %d s: its decoder was ended\n", request.input_path.c_str(),
              probe_deadline_ms.load() / 1000);

  if (ended && !decoder_own_exit(exit_code))
    log_write(3, "Decoder of the probe of %s %s\n", request.input_path.c_str(), child_end_text(exit_code).c_str());

  int32_t result = -1;
  if (ended) {
    // Success counts only from a decoder that ended by itself with 0.
    const int32_t exit_status = exit_code == 0 ? shared_load(b.exit_status) : EXIT_STATUS_FAILED;
    bool failed = exit_status != 0;
    if (failed && request.lenient) failed = b.media_info.has_video == 0 && b.media_info.audio_stream_count <= 0;
    if (!failed) {
      if (shared_load(b.length_estimated) == 1)
        log_write(2, "Probe of %s: its length %.2f s is estimated from the bit rate, as the file could not be read "
                  "through in time; an item of it ends where the file really does\n",
                  request.input_path.c_str(), static_cast<double>(b.media_info.duration) / 1e6);
      std::memcpy(&probe_result, &b.media_info, sizeof(MediaInfo));
      // A run that failed on its way wrote no thumbnail: it names none.
      if (exit_status != EXIT_STATUS_DONE)
        std::memset(probe_result.thumbnail_path, 0, sizeof probe_result.thumbnail_path);
      result = 0;
    }
  }
  release_control_block(block);
  return result;
}

namespace {

std::string thumbnail_argument(const char16_t* thumbnail_path, char default_drive, kplat::Descriptor& claim) {
  // Read whole: a name longer than the block's field is refused, not cut.
  if (thumbnail_path) return absolute_host_path(kplat::utf16_to_utf8(thumbnail_path, static_cast<size_t>(-1)), "thumbnail");
  return claim_default_thumbnail(default_drive, claim);
}

std::string input_argument(const char16_t* path) {
  return absolute_host_path(kplat::utf16_to_utf8(path, static_cast<size_t>(-1)), "probe input");
}

// A probe export's work: `request` with the host's input and thumbnail
// (its default name on drive `default_drive` when none is given).
int32_t probe_for_host(const char16_t* path, const char16_t* thumbnail_path, char default_drive, MediaInfo** result,
                       ProbeRequest request) {
  if (!path || !result) return -1;
  kplat::Descriptor claim;  // the default thumbnail name, held until the probe has ended
  request.thumbnail_path = thumbnail_argument(thumbnail_path, default_drive, claim);
  request.input_path = input_argument(path);
  const int32_t status = run_media_probe(request);
  if (status == 0) *result = &probe_result;
  return status;
}

}  // namespace

}  // namespace kestrova

using kestrova::ProbeRequest;

extern "C" KESTROVA_API int32_t Kestrova_GetMediaInfo(const kestrova_char16* path, const kestrova_char16* thumbnail_path,
                                                      MediaInfo** result, int32_t disable_video) {
  return kestrova::guarded_export("Kestrova_GetMediaInfo", KESTROVA_FAILED, [&] {
    kestrova::log_open();
    ProbeRequest request;
    request.disable_video = disable_video;
    request.start_time = kestrova::THUMBNAIL_TIME_US;
    request.lenient = true;
    return kestrova::probe_for_host(path, thumbnail_path, 'D', result, request);
  });
}

extern "C" KESTROVA_API int32_t Kestrova_GetMediaInfo2(const kestrova_char16* path, const kestrova_char16* thumbnail_path,
                                                       MediaInfo** result, int64_t thumbnail_position) {
  return kestrova::guarded_export("Kestrova_GetMediaInfo2", KESTROVA_FAILED, [&] {
    ProbeRequest request;
    request.start_time = thumbnail_position;
    return kestrova::probe_for_host(path, thumbnail_path, 'C', result, request);
  });
}
