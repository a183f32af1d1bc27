// The fuzz pass: damages small generated media files from a seed and runs
// each through fuzz_runner (probe and a one-second conversion) in a child
// process with a deadline. An input fails when the host crashes or prints a
// sanitizer report, runs past its deadline, leaves a child process running,
// or reports a conversion as done whose output does not play back as one
// second of pictures and sound.
//
//   fuzz_driver [--count N] [--seed S] [--jobs J] [--deadline SECONDS]
//               [--replay SEED]... [--keep DIR] [--runner PROGRAM]
//
// Each input has its own seed (printed with every failure); --replay runs
// just those inputs. The deadline per input is 45 s unless given, and the
// driver's own waits are scaled by KESTROVA_TEST_TIME_SCALE as the tests'
// are (a sanitizer build runs several times slower); a --deadline given is
// taken as it is. Failing inputs are copied to --keep DIR (by default a
// new temporary folder that is named in the output).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_fixtures.h"
#include "mutator.h"
#include "regression_seeds.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The seeds' media; an input seed picks one by its place in this list, so
// the list only grows at its end.
const char* const kBases[] = {"fuzz_h264_aac.mp4", "fuzz_vp8_vorbis.mkv", "fuzz_mpeg2_ac3.ts",
                              "fuzz_mjpeg_pcm.avi", "fuzz_pcm.wav",        "fuzz_mp3.mp3"};
constexpr int kBaseCount = sizeof kBases / sizeof kBases[0];

// Where the converted second starts: the beginning, inside the file (a seek
// into damaged data), and past the seeds' one-second end.
constexpr int64_t kStartsUs[] = {0, 0, 400000, 1500000};
constexpr double kOutputSeconds = 1.0;       // the runner converts one second
constexpr double kDurationTolerance = 0.25;  // container rounding, one picture, one audio block
constexpr int kCheckDeadlineSeconds = 60;    // ffprobe and ffmpeg on a one-second file
constexpr int kDefaultDeadlineSeconds = 45;  // one input through the host

struct Options {
  uint64_t count = 60;
  uint64_t seed = 1;
  int jobs = 2;
  int deadline_seconds = 0;  // 0: the default, scaled
  std::vector<uint64_t> replay;
  std::string keep;
  std::string runner;  // the host program; fuzz_runner beside this one by default
};

struct Run {
  bool timed_out = false;
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  bool group_left = false;
  std::string out, err;
};

std::string slurp(const std::string& path) { return kestrova_test::read_file(path); }

// This process's environment with the sanitizers' reports sent to files
// named `prefix`.PID (options already set are kept; the later log_path wins).
std::vector<std::string> sanitizer_environment(const std::string& prefix) {
  const kestrova_test::SanitizerSettings settings =
      kestrova_test::report_to_files(kestrova_test::sanitizer_settings(), prefix);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!settings.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
  return env;
}

// Runs a program in its own process group with its output in files, for at
// most `deadline_seconds`; then reaps and counts what is left of the group.
Run run_program(const std::vector<std::string>& argv, const std::string& out_file, const std::string& err_file,
                int deadline_seconds) {
  Run run;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The library starts zarnu and velto without standard streams, so their
  // sanitizer reports would be lost: every process of the group writes its
  // reports to files beside the error file instead, read back below.
  const std::string report_prefix = err_file + ".sanitizer";
  std::vector<std::string> env_text = sanitizer_environment(report_prefix);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    run.err = "fork failed";
    return run;
  }
  if (pid == 0) {
    // Only async-signal-safe calls: other threads of the driver may hold locks.
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  setpgid(pid, pid);  // both sides, so the group exists before either goes on
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= end) {
      run.timed_out = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!run.timed_out) {
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  // Orphans of the group come to this process (a subreaper): reap those that
  // ended, give the rest a moment (their parent-death signal is on its way),
  // then count what still runs.
  const auto grace = std::chrono::steady_clock::now() + kestrova_test::scaled(std::chrono::seconds(2));
  for (;;) {
    while (waitpid(-pid, nullptr, WNOHANG) > 0) {
    }
    if (kill(-pid, 0) != 0) break;
    if (std::chrono::steady_clock::now() >= grace) {
      run.group_left = !run.timed_out;
      kill(-pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      while (waitpid(-pid, nullptr, WNOHANG) > 0) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.out = slurp(out_file);
  run.err = slurp(err_file);
  const fs::path report_dir = fs::path(report_prefix).parent_path();
  const std::string report_name = fs::path(report_prefix).filename().string();
  for (const auto& entry : fs::directory_iterator(report_dir)) {
    if (entry.path().filename().string().rfind(report_name, 0) != 0) continue;
    run.err += "\n" + slurp(entry.path().string());
    fs::remove(entry.path());
  }
  return run;
}

// Where the first sanitizer report in the host's output begins (its
// children write to the same stream), or npos.
size_t sanitizer_report_at(const std::string& err) {
  size_t first = std::string::npos;
  for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "WARNING: ThreadSanitizer", "ERROR: UndefinedBehaviorSanitizer"}) {
    const size_t at = err.find(marker);
    if (at == std::string::npos || at > first) continue;
    const size_t begin = err.rfind('\n', at);
    first = begin == std::string::npos ? 0 : begin + 1;
  }
  return first;
}

// Reads "WORD N" from the runner's lines; false when there is none.
bool status_line(const std::string& out, const std::string& word, int* value) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(word + " ", 0) == 0) return sscanf(line.c_str() + word.size() + 1, "%d", value) == 1;
  return false;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

// Why the converted file does not play as one second with one picture and
// one sound stream, or "" when it does.
std::string playback_fault(const std::string& output, const std::string& work) {
  if (!fs::exists(output) || fs::file_size(output) == 0) return "no output file";
  const Run probe = run_program({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                 "stream=codec_type:format=duration", "-of", "default=nw=1", output},
                                work + "/ffprobe.out", work + "/ffprobe.err",
                                kCheckDeadlineSeconds * kestrova_test::time_scale());
  if (probe.exit_code != 0) return "ffprobe cannot read it: " + probe.err.substr(0, 200);
  const auto video = lines_starting(probe.out, "codec_type=video").size();
  const auto audio = lines_starting(probe.out, "codec_type=audio").size();
  if (video != 1 || audio != 1)
    return "streams: " + std::to_string(video) + " video, " + std::to_string(audio) + " audio (want 1 and 1)";
  const auto duration_lines = lines_starting(probe.out, "duration=");
  double duration = -1;
  if (duration_lines.empty() || sscanf(duration_lines[0].c_str(), "duration=%lf", &duration) != 1)
    return "no duration";
  if (duration < kOutputSeconds - kDurationTolerance || duration > kOutputSeconds + kDurationTolerance)
    return "duration " + std::to_string(duration) + " s for a " + std::to_string(kOutputSeconds) + " s item";
  const Run decode = run_program({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", output, "-f", "null", "-"},
                                 work + "/decode.out", work + "/decode.err",
                                 kCheckDeadlineSeconds * kestrova_test::time_scale());
  if (decode.exit_code != 0 || !decode.err.empty()) return "decoding fails: " + decode.err.substr(0, 200);
  return "";
}

struct Verdict {
  std::string fault;  // "" when the input passed
  int probe = 99, convert = 99;
};

Verdict judge(const Run& run, const std::string& output, const std::string& work, int deadline_seconds) {
  Verdict v;
  const size_t report_at = sanitizer_report_at(run.err);
  const std::string report =
      report_at == std::string::npos ? "" : run.err.substr(report_at, run.err.find('\n', report_at) - report_at);
  const auto left = lines_starting(run.out, "left-running ");
  const bool has_probe = status_line(run.out, "probe", &v.probe);
  const bool has_convert = status_line(run.out, "convert", &v.convert);
  if (run.timed_out) {
    v.fault = "hang: no result within " + std::to_string(deadline_seconds) + " s";
  } else if (!report.empty()) {
    v.fault = "sanitizer: " + report;
  } else if (run.signal) {
    v.fault = "host crashed with signal " + std::to_string(run.signal) + " (" + strsignal(run.signal) + ")";
  } else if (!left.empty()) {
    v.fault = "child left running after the call returned: " + left[0];
  } else if (run.group_left) {
    v.fault = "a child process outlived the host";
  } else if (run.exit_code != 0 || !has_probe || !has_convert) {
    v.fault = "host exited with code " + std::to_string(run.exit_code);
  } else if (v.convert == 0) {
    const std::string fault = playback_fault(output, work);
    if (!fault.empty()) v.fault = "conversion reported success but " + fault;
  }
  // The report itself, or else the end of what the host printed.
  if (!v.fault.empty() && !run.err.empty()) {
    const size_t tail = run.err.size() - std::min<size_t>(run.err.size(), 800);
    const size_t from = report_at != std::string::npos ? report_at : tail;
    v.fault += "\n  host stderr: " + run.err.substr(from, 3000);
  }
  return v;
}

struct Input {
  uint64_t seed;
  const char* note;  // the regression table's, or nullptr
};

struct Tally {
  std::mutex lock;
  int passed = 0, failed = 0, probed = 0, converted = 0;
};

uint64_t parse_seed(const char* text) { return std::strtoull(text, nullptr, 0); }

bool parse_options(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--count" && has_value) o->count = parse_seed(argv[++i]);
    else if (a == "--seed" && has_value) o->seed = parse_seed(argv[++i]);
    else if (a == "--jobs" && has_value) o->jobs = std::max(1, atoi(argv[++i]));
    else if (a == "--deadline" && has_value) o->deadline_seconds = std::max(1, atoi(argv[++i]));
    else if (a == "--replay" && has_value) o->replay.push_back(parse_seed(argv[++i]));
    else if (a == "--keep" && has_value) o->keep = argv[++i];
    else if (a == "--runner" && has_value) o->runner = argv[++i];
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    fprintf(stderr,
            "usage: fuzz_driver [--count N] [--seed S] [--jobs J] [--deadline SECONDS] [--replay SEED]... "
            "[--keep DIR] [--runner PROGRAM]\n");
    return 2;
  }
  if (options.deadline_seconds == 0) options.deadline_seconds = kDefaultDeadlineSeconds * kestrova_test::time_scale();
  // Everything the library writes for the user goes to a private home.
  const std::string home = kestrova_test::make_temp_dir("kestrova-fuzz-home-");
  setenv("HOME", home.c_str(), 1);
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) unsetenv(var);
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::vector<std::string> bases;
  try {
    for (const char* name : kBases) bases.push_back(kestrova_test::media::media_path(name));
  } catch (const std::exception& e) {
    fprintf(stderr, "fuzz: %s\n", e.what());
    return 1;
  }
  std::vector<Input> inputs;
  if (options.replay.empty()) {
    for (const RegressionSeed& r : kRegressionSeeds) inputs.push_back({r.seed, r.found});
    for (uint64_t i = 0; i < options.count; ++i) inputs.push_back({fuzz::input_seed(options.seed, i), nullptr});
  } else {
    for (uint64_t seed : options.replay) inputs.push_back({seed, nullptr});
  }
  const std::string runner =
      options.runner.empty() ? kestrova_test::program_folder() + "/fuzz_runner" : options.runner;
  const std::string work_root = kestrova_test::make_temp_dir("kestrova-fuzz-");
  printf("fuzz: %zu inputs (pass seed %" PRIu64 ", %d at a time, %d s each at most), runner %s\n", inputs.size(),
         options.seed, options.jobs, options.deadline_seconds, runner.c_str());
  fflush(stdout);

  Tally tally;
  std::atomic<size_t> next{0};
  std::string keep_dir = options.keep;
  auto worker = [&] {
    for (size_t i = next++; i < inputs.size(); i = next++) {
      const Input& input = inputs[i];
      fuzz::Rng rng(input.seed);
      const int base = static_cast<int>(rng.below(kBaseCount));
      std::string damage;
      const std::string mutated = fuzz::mutate(slurp(bases[base]), rng.next(), &damage);
      const int64_t start_us = kStartsUs[rng.below(std::size(kStartsUs))];
      const std::string work = work_root + "/" + std::to_string(i);
      fs::create_directories(work);
      const std::string extension = fs::path(kBases[base]).extension();
      const std::string in_file = work + "/input" + extension;
      std::ofstream(in_file, std::ios::binary) << mutated;
      const std::string output = work + "/out.nut";
      const Run run = run_program({runner, in_file, output, work + "/thumb.bmp", std::to_string(start_us)},
                                  work + "/host.out", work + "/host.err", options.deadline_seconds);
      const Verdict v = judge(run, output, work, options.deadline_seconds);
      std::lock_guard guard(tally.lock);
      tally.probed += v.probe == 0;
      tally.converted += v.convert == 0;
      if (v.fault.empty()) {
        ++tally.passed;
      } else {
        ++tally.failed;
        if (keep_dir.empty()) keep_dir = kestrova_test::make_temp_dir("kestrova-fuzz-failed-");
        fs::create_directories(keep_dir);
        char name[64];
        snprintf(name, sizeof name, "/0x%016" PRIx64 "%s", input.seed, extension.c_str());
        fs::copy_file(in_file, keep_dir + name, fs::copy_options::overwrite_existing);
        printf("FAIL seed 0x%016" PRIx64 " (%s; %s; from %" PRId64 " us)%s%s\n  %s\n  input kept as %s%s\n",
               input.seed, kBases[base], damage.c_str(), start_us, input.note ? " regression: " : "",
               input.note ? input.note : "", v.fault.c_str(), keep_dir.c_str(), name);
        printf("  replay: scripts/fuzz.sh --replay 0x%016" PRIx64 "\n", input.seed);
        fflush(stdout);
      }
      fs::remove_all(work);
    }
  };
  std::vector<std::thread> workers;
  for (int j = 0; j < options.jobs; ++j) workers.emplace_back(worker);
  for (auto& w : workers) w.join();

  fs::remove_all(work_root);
  fs::remove_all(home);
  printf("fuzz: %zu inputs, %d probed, %d converted\n", inputs.size(), tally.probed, tally.converted);
  printf("%d passed, %d failed\n", tally.passed, tally.failed);
  return tally.failed == 0 ? 0 : 1;
}
