// Installs the test sound device for the platform layer's ALSA backend.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <stdexcept>

#include "test_pcm.h"
#include "test_support.h"
#include "ui/test_hooks.h"

namespace test_pcm {

namespace {
constexpr const char* kConfigVariable = "ALSA_CONFIG_PATH";
// Serves as both PCM name and plugin type, so it must match the name given to
// SND_PCM_PLUGIN_DEFINE_FUNC.
constexpr const char* kDeviceName = "kestrova_test";
}  // namespace

std::string write_config(const std::string& folder, const Script& script, bool as_default) {
  const std::string config = folder + "/asound.conf";
  // A default script gives { type kestrova_test fail_after -1 error 5 pause 1 }, with the keys
  // take_configured_script reads.
  const std::string device = std::string("{ type ") + kDeviceName + " fail_after " +
                             std::to_string(script.fail_after_frames) + " error " + std::to_string(script.error) +
                             " pause " + (script.can_pause ? "1" : "0") + " }\n";
  // The system's configuration stays, so the other PCMs keep their names.
  std::string text = std::string("<") + snd_config_topdir() + "/alsa.conf>\n" + "pcm_type." + kDeviceName +
                     " { lib \"" KESTROVA_TEST_PCM_PLUGIN "\" }\n" + "pcm." + kDeviceName + " " + device;
  // The exclamation mark replaces the system's default PCM instead of merging with it.
  if (as_default) text += "pcm.!default " + device;
  if (!kestrova_test::write_file(config, text)) throw std::runtime_error("cannot write " + config);
  return config;
}

TestPcm::TestPcm(const std::string& folder, const Script& script) {
  // Comes first because it can throw, and then the environment and the script are still untouched.
  const std::string config = write_config(folder, script, false);
  if (const char* old = std::getenv(kConfigVariable)) {
    had_config_ = true;
    old_config_ = old;
  }
  setenv(kConfigVariable, config.c_str(), 1);
  set_script(script);
  kplat::test_audio_alsa_pcm(kDeviceName);
}

TestPcm::~TestPcm() {
  kplat::test_audio_alsa_pcm("");
  // The flag tells a variable that was set but empty from one that was not set.
  if (had_config_)
    setenv(kConfigVariable, old_config_.c_str(), 1);
  else
    unsetenv(kConfigVariable);
}

}  // namespace test_pcm
