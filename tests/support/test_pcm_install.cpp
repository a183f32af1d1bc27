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
constexpr const char* kDeviceName = "kestrova_test";
}  // namespace

TestPcm::TestPcm(const std::string& folder, const Script& script) {
  const std::string config = folder + "/asound.conf";
  // The system's configuration stays, so the other PCMs keep their names.
  const std::string text = std::string("<") + snd_config_topdir() + "/alsa.conf>\n" +
                           "pcm_type." + kDeviceName + " { lib \"" KESTROVA_TEST_PCM_PLUGIN "\" }\n" +
                           "pcm." + kDeviceName + " { type " + kDeviceName + " }\n";
  if (!kestrova_test::write_file(config, text)) throw std::runtime_error("cannot write " + config);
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
  if (had_config_)
    setenv(kConfigVariable, old_config_.c_str(), 1);
  else
    unsetenv(kConfigVariable);
}

}  // namespace test_pcm
