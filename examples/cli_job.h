// Running one conversion on the calling thread with progress, Ctrl-C
// turned into the library's abort, and an honest account of the result.
#pragma once

#include <kestrova/kestrova.h>

#include <functional>
#include <string>
#include <vector>

namespace cli {

class LogMark;

struct Job {
  std::string output_word;  // the output as the user wrote it
  std::string first_file;   // the first file the job writes (absolute)
  std::string written_as;   // how the success line names the output ("" : output_word)
  std::string description;  // "from 3 item(s)"
  // What to try for a failure whose cause holds `cause`, in the options of
  // the command that runs the job.
  struct Advice {
    std::string cause, advice;
  };
  std::vector<Advice> advice_for;
  bool plain_progress = false;
  // The loop reports its final position (a conversion of items does; a
  // picture sequence resets its converter at the end).
  bool keeps_position = true;
  std::function<int32_t(KestrovaConverter*)> convert;
  // What a finished output lacks although the library calls it complete,
  // read from the failures logged during the job ("" when nothing; may be
  // empty).
  std::function<std::string(const LogMark&)> missing;
};

// Returns the exit code: 0, or 128 + signal after an interrupt. Throws
// Failure when the library reports one.
int run_job(const Job& job);

}  // namespace cli
