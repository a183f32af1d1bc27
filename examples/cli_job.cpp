#include "cli_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "cli_args.h"
#include "cli_causes.h"
#include "cli_interrupt.h"
#include "cli_items.h"
#include "cli_progress.h"

namespace cli {

namespace {

// Shared with the abort thread, which may outlive the job's call.
struct Running {
  std::mutex lock;
  KestrovaConverter* converter = nullptr;
  bool done = false;
};

void abort_until_done(const std::shared_ptr<Running>& running) {
  // Repeated: an abort that lands before the conversion has started
  // running finds nothing to stop yet.
  for (;;) {
    {
      std::lock_guard guard(running->lock);
      if (running->done) return;
      Kestrova_AbortObj(running->converter);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The conversion statuses in words, for a failure that logged no cause.
std::string status_words(int32_t status) {
  switch (status) {
    case KESTROVA_ERR_ENCODER: return "the encoder could not write the output";
    case KESTROVA_ERR_INPUT: return "an input could not be opened";
    case KESTROVA_ERR_DECODER: return "an input could not be decoded to its end";
    case KESTROVA_ERR_STALLED: return "the decoder or encoder stopped making progress";
    case KESTROVA_ABORTED: return "it was stopped";
    default: return "";
  }
}

uintmax_t file_size(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// What is at a path, enough to tell whether anything wrote it since.
struct FileState {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};
  bool operator==(const FileState& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileState file_state(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// What a failed job left in its first file, from a probe of it: a
// conversion cut off before its end (a killed encoder, a full disk) leaves a
// file without its index, which players cannot open. A job that failed
// before writing (-y given) left the earlier file as it was.
std::string what_is_left(const Job& job, const FileState& before) {
  if (before.exists && file_state(job.first_file) == before)
    return job.written_as.empty() ? "; nothing was written: the old '" + job.output_word + "' is unchanged"
                                  : "; nothing was written: the numbered files of the earlier run are unchanged";
  if (file_size(job.first_file) == 0) return {};
  if (!job.written_as.empty()) return "; the numbered files written are kept, the last one may be incomplete";
  try {
    const MediaInfo info = probe_media(job.output_word, job.first_file, {}, true);
    if (info.duration > 0)
      return "; '" + job.output_word + "' is kept: it plays for " + clock_text(info.duration / 1e6) +
             " but holds only what was done before the failure";
  } catch (const Failure&) {
  }
  return "; '" + job.output_word + "' is kept but incomplete and may not play";
}

}  // namespace

int run_job(const Job& job) {
  auto running = std::make_shared<Running>();
  running->converter = Kestrova_CreateConverterObj();
  if (!running->converter) throw Failure("not enough memory to start a conversion; close other programs and retry");
  KestrovaConverter* converter = running->converter;

  const LogMark mark;
  const FileState before = file_state(job.first_file);
  on_interrupt([running] { abort_until_done(running); });
  // A second Ctrl-C does not wait for the output to be finished.
  abrupt_exit_note(job.written_as.empty() ? "'" + job.output_word + "' is incomplete and may not play"
                                          : "the last numbered file is incomplete and may not play");
  const auto started = std::chrono::steady_clock::now();
  int32_t status;
  int64_t position, total;
  {
    Progress progress(job.plain_progress, [converter](int64_t* now, int64_t* all) {
      *now = Kestrova_GetObjCurrentTime(converter);
      *all = Kestrova_GetObjDuration(converter);
    });
    status = job.convert(converter);
    // A loop that resets its converter at the end no longer reports its
    // times; the last ones sampled stand in.
    position = std::max(Kestrova_GetObjCurrentTime(converter), progress.last_position());
    total = Kestrova_GetObjDuration(converter);
    if (total <= 0) total = progress.last_total();
  }
  {
    std::lock_guard guard(running->lock);
    running->done = true;
    running->converter = nullptr;
  }
  on_interrupt(nullptr);
  abrupt_exit_note({});
  Kestrova_DestoryObj(converter);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const uintmax_t written = file_size(job.first_file);
  const int signal = interrupt_signal();
  if (signal && (status == KESTROVA_ABORTED || status == KESTROVA_OK)) {
    if (written > 0)
      fprintf(stderr, "kestrova: interrupted; '%s' holds the first %s of %s\n", job.output_word.c_str(),
              clock_text(position / 1e6).c_str(), clock_text(total / 1e6).c_str());
    else
      fprintf(stderr, "kestrova: interrupted before anything was written to '%s'\n", job.output_word.c_str());
    return 128 + signal;
  }
  // The status says what happened (a decoder or encoder that ended early is
  // a failure status); a missing file is not taken for success either.
  if (status != KESTROVA_OK || written == 0) {
    std::string cause = mark.first_error();
    if (cause.empty()) cause = status_words(status);
    std::string advice = "check the inputs and the output options (see --help)";
    if (program_refused(cause)) {
      const ProgramFailure failure = program_failure(cause);
      cause = failure.cause;
      advice = failure.advice;
    }
    for (const Job::Advice& known : job.advice_for)
      if (cause.find(known.cause) != std::string::npos) advice = known.advice;
    if (cause.find("(SIGXFSZ)") != std::string::npos)
      advice = "raise the file size limit (ulimit -f) or make the output smaller";
    // Refused: the file there is another job's, still being written.
    const bool busy = mark.logged("another conversion writes it");
    const std::string left =
        busy ? "; another conversion is writing the output, which is left to it" : what_is_left(job, before);
    if (busy) advice = "choose another output name, or wait until that conversion has ended";
    throw Failure("the conversion to '" + job.output_word + "' failed" + (cause.empty() ? "" : ": " + cause) + left +
                  "; " + advice);
  }
  if (job.missing)
    if (const std::string missing = job.missing(mark); !missing.empty())
      throw Failure("'" + job.output_word + "' was written, but " + missing);
  const std::string& name = job.written_as.empty() ? job.output_word : job.written_as;
  // Pictures end on their frame grid, so the output may run a little past
  // the items: the line gives what was written.
  const int64_t written_us = job.keeps_position ? position : total;
  printf("wrote %s: %s %s in %.1f s\n", name.c_str(), clock_text(written_us / 1e6).c_str(), job.description.c_str(),
         seconds);
  return 0;
}

}  // namespace cli
