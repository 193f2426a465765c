// The real ALSA path without a sound card: "default" goes to a WAV file over the null plugin,
// and sox tells what the file holds.

#include "platform/sound/alsa_speaker.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sound_cues/sound_cues.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/sound/open_speaker.h"
#include "platform/sound/pc_speaker.h"
#include "support/temp_folder.h"

namespace pyx {
namespace {

// Makes this file the whole ALSA configuration of the process while it lives. libasound reads
// its configuration once and keeps it, so the kept one is thrown away each time.
class AlsaConfiguration {
 public:
  AlsaConfiguration(const std::string& path, const std::string& text) {
    if (const char* before = std::getenv("ALSA_CONFIG_PATH")) before_ = before;
    std::ofstream(path) << text;
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    snd_config_update_free_global();
  }
  ~AlsaConfiguration() {
    if (before_.empty()) {
      unsetenv("ALSA_CONFIG_PATH");
    } else {
      setenv("ALSA_CONFIG_PATH", before_.c_str(), 1);
    }
    snd_config_update_free_global();
  }
  AlsaConfiguration(const AlsaConfiguration&) = delete;
  AlsaConfiguration& operator=(const AlsaConfiguration&) = delete;

 private:
  std::string before_;
};

std::string WavConfiguration(const std::string& wavPath) {
  return "pcm.!default { type file; slave.pcm \"nullout\"; file \"" + wavPath +
         "\"; format \"wav\" }\npcm.nullout { type null }\n";
}

struct CommandResult {
  int status;
  std::string output;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  result.status = pclose(pipe);
  return result;
}

// sox is part of the test set-up (scripts/install-deps.sh --test): without it this fails.
void RequireSox() {
  ASSERT_EQ(RunCommand("sox --version").status, 0)
      << "sox is missing: run scripts/install-deps.sh --test";
}

struct SoundRun {
  size_t startFrame, frames;
};

// The stretches of sound in a mono 16-bit file; silence between them is exact zeros.
std::vector<SoundRun> SoundRuns(const std::vector<int16_t>& samples) {
  std::vector<SoundRun> runs;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    if (runs.empty() || runs.back().startFrame + runs.back().frames != i) runs.push_back({i, 0});
    ++runs.back().frames;
  }
  return runs;
}

// What sox's stat effect calls the rough frequency. It is taken from the slope of the signal,
// so the harmonics of a square wave push it up: the low-pass leaves only the fundamental, below
// the third harmonic of the lowest note (786 Hz).
double RoughFrequency(const std::string& wav, size_t startFrame, size_t frames) {
  const CommandResult stat = RunCommand("sox '" + wav + "' -n trim " + std::to_string(startFrame) +
                                        "s " + std::to_string(frames) + "s sinc -600 stat");
  std::smatch found;
  if (stat.status != 0 || !std::regex_search(stat.output, found,
                                             std::regex(R"(Rough\s+frequency:\s+(\d+))"))) {
    ADD_FAILURE() << "sox stat gave:\n" << stat.output;
    return 0;
  }
  return std::stod(found[1]);
}

// Reads the file back as 16-bit mono frames through sox; the rate goes into rateHz.
std::vector<int16_t> SamplesOf(const std::string& wav, const std::string& raw, double& rateHz) {
  const CommandResult rate = RunCommand("soxi -r '" + wav + "'");
  EXPECT_EQ(rate.status, 0) << rate.output;
  rateHz = rate.status == 0 ? std::stod(rate.output) : 0;
  const CommandResult convert =
      RunCommand("sox '" + wav + "' -t raw -e signed-integer -b 16 -L -c 1 '" + raw + "'");
  EXPECT_EQ(convert.status, 0) << convert.output;
  std::ifstream in(raw, std::ios::binary);
  std::vector<int16_t> samples;
  for (int16_t sample; in.read(reinterpret_cast<char*>(&sample), sizeof sample);) {
    samples.push_back(sample);
  }
  return samples;
}

// The frequency from the whole periods between the first and the last rising edge.
double CountedFrequency(const std::vector<int16_t>& samples, const SoundRun& run, double rateHz) {
  std::vector<size_t> risingEdges;
  for (size_t i = run.startFrame + 1; i < run.startFrame + run.frames; ++i) {
    if (samples[i - 1] < 0 && samples[i] > 0) risingEdges.push_back(i);
  }
  if (risingEdges.size() < 2) return 0;
  return (risingEdges.size() - 1) * rateHz / (risingEdges.back() - risingEdges.front());
}

TEST(AlsaSpeaker, PlaysTheStatusTuneIntoAWavFileAsThreeSquareWaves) {
  test::TempFolder folder;
  const std::string wav = folder / "tune.wav";
  AlsaConfiguration configuration(folder / "asound.conf", WavConfiguration(wav));
  {
    MonotonicClock clock;
    std::unique_ptr<Speaker> speaker = OpenSpeaker(clock, "alsa");
    ASSERT_NE(dynamic_cast<AlsaSpeaker*>(speaker.get()), nullptr);
    SoundCues sound(*speaker, clock);
    sound.PlayTune("t100 l20 o2 aca");
  }  // the speaker is closed: everything that has sounded is in the file

  RequireSox();
  double rateHz = 0;
  const std::vector<int16_t> samples = SamplesOf(wav, folder / "tune.raw", rateHz);

  const std::vector<SoundRun> runs = SoundRuns(samples);
  ASSERT_EQ(runs.size(), 3u);
  const double expectedHz[] = {440, 262, 440};
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1));
    EXPECT_NEAR(runs[i].frames * 1000.0 / rateHz, 108.1, 2.0);
    if (i + 1 < runs.size()) {
      const size_t silence = runs[i + 1].startFrame - runs[i].startFrame - runs[i].frames;
      EXPECT_NEAR(silence * 1000.0 / rateHz, 15.4, 2.0);
    }
    EXPECT_NEAR(CountedFrequency(samples, runs[i], rateHz), expectedHz[i], 0.5);
    // The middle of the note, clear of its edges.
    const size_t margin = runs[i].frames / 10;
    EXPECT_NEAR(RoughFrequency(wav, runs[i].startFrame + margin, runs[i].frames - 2 * margin),
                expectedHz[i], 5.0);
  }
}

TEST(AlsaSpeaker, ACueAfterTheDeviceHasGoneQuietSoundsInFull) {
  test::TempFolder folder;
  const std::string wav = folder / "tones.wav";
  AlsaConfiguration configuration(folder / "asound.conf", WavConfiguration(wav));
  {
    MonotonicClock clock;
    std::unique_ptr<Speaker> speaker = OpenSpeaker(clock, "alsa");
    auto* alsa = dynamic_cast<AlsaSpeaker*>(speaker.get());
    ASSERT_NE(alsa, nullptr);
    SoundCues sound(*speaker, clock);
    sound.Tone(800, 1);
    // The first cue's stream over and the device stopped, however long a busy machine takes
    // (the deadline only keeps a broken speaker from hanging the test).
    const int64_t deadline = clock.NowNs() + 30 * kNanosPerSecond;
    while (alsa->quietStreams() < 1 && clock.NowNs() < deadline) clock.SleepFor(kNanosPerMilli);
    ASSERT_EQ(alsa->quietStreams(), 1u);
    sound.Tone(300, 1);
    clock.SleepFor(22 * kSpeakerUnitNs);
  }
  RequireSox();
  double rateHz = 0;
  const std::vector<SoundRun> runs = SoundRuns(SamplesOf(wav, folder / "tones.raw", rateHz));
  ASSERT_EQ(runs.size(), 2u);
  for (const SoundRun& run : runs) EXPECT_NEAR(run.frames * 1000.0 / rateHz, 56.6, 2.0);
}

// The close cuts the tone short: the file holds a small part of its hour, counted in frames.
TEST(AlsaSpeaker, ClosingWhileAToneSoundsReturnsAtOnce) {
  test::TempFolder folder;
  const std::string wav = folder / "long.wav";
  AlsaConfiguration configuration(folder / "asound.conf", WavConfiguration(wav));
  {
    MonotonicClock clock;
    std::unique_ptr<Speaker> speaker = OpenSpeaker(clock, "alsa");
    ASSERT_NE(dynamic_cast<AlsaSpeaker*>(speaker.get()), nullptr);
    const int64_t start = clock.NowNs();
    speaker->Play(ToneSegment{440, start, start + 3600 * kNanosPerSecond});
    clock.SleepFor(20 * kNanosPerMilli);
    speaker.reset();
  }
  RequireSox();
  double rateHz = 0;
  const std::vector<int16_t> samples = SamplesOf(wav, folder / "long.raw", rateHz);
  ASSERT_GT(rateHz, 0);
  EXPECT_LT(static_cast<double>(samples.size()), 60 * rateHz)
      << "the file holds a minute of the hour's tone or more: the close did not stop it";
}

// Checks that nothing reaches the process's stderr while the body runs: libasound writes its
// complaints there, over the full-screen display.
template <typename Body>
std::string StderrDuring(const std::string& capturePath, Body body) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int capture = open(capturePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(capture, 2);
  close(capture);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::stringstream text;
  text << std::ifstream(capturePath).rdbuf();
  return text.str();
}

TEST(AlsaSpeaker, ADeviceThatDoesNotOpenGivesSilenceAndPrintsNothing) {
  test::TempFolder folder;
  // Without its handler silenced, libasound prints "Cannot get card index for nosuchcard".
  AlsaConfiguration configuration(folder / "asound.conf",
                                  "pcm.!default { type hw; card \"nosuchcard\" }\n");
  MonotonicClock clock;
  std::unique_ptr<Speaker> speaker;
  const std::string printed =
      StderrDuring(folder / "stderr.txt", [&] { speaker = OpenSpeaker(clock, "alsa"); });
  EXPECT_NE(dynamic_cast<SilentSpeaker*>(speaker.get()), nullptr);
  EXPECT_EQ(printed, "");
  speaker->Play(ToneSegment{440, clock.NowNs(), clock.NowNs() + kNanosPerMilli});
}

void CreateEmptyFile(const std::string& path) { std::ofstream file(path); }

enum class Kind { Alsa, PcSpeaker, Silent };

Kind KindOf(const Speaker* speaker) {
  if (dynamic_cast<const AlsaSpeaker*>(speaker)) return Kind::Alsa;
  if (dynamic_cast<const PcSpeaker*>(speaker)) return Kind::PcSpeaker;
  EXPECT_NE(dynamic_cast<const SilentSpeaker*>(speaker), nullptr);
  return Kind::Silent;
}

TEST(OpenSpeaker, PyxSoundPicksTheDeviceAndTheDefaultIsTheFirstThatOpens) {
  struct Case {
    const char* choice;
    bool alsaOpens, pcSpeakerThere;
    Kind expected;
  };
  const Case cases[] = {
      {"", true, true, Kind::Alsa},           {"", false, true, Kind::PcSpeaker},
      {"", false, false, Kind::Silent},       {"alsa", true, true, Kind::Alsa},
      {"ALSA", true, false, Kind::Alsa},      {"alsa", false, true, Kind::Silent},
      {"pcspkr", true, true, Kind::PcSpeaker}, {"pcspkr", true, false, Kind::Silent},
      {"off", true, true, Kind::Silent},      {"beep", true, true, Kind::Silent},
  };
  test::TempFolder folder;
  AlsaConfiguration configuration(folder / "asound.conf", WavConfiguration(folder / "out.wav"));
  const std::string withSpeaker = folder / "with";
  const std::string withoutSpeaker = folder / "without";
  mkdir(withSpeaker.c_str(), 0700);
  mkdir(withoutSpeaker.c_str(), 0700);
  CreateEmptyFile(withSpeaker + "/platform-pcspkr-event-spkr");
  CreateEmptyFile(withoutSpeaker + "/platform-i8042-serio-0-event-kbd");
  MonotonicClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("PYX_SOUND=") + c.choice + (c.alsaOpens ? " alsa" : "") +
                 (c.pcSpeakerThere ? " pcspkr" : ""));
    SoundDevicePlaces places;
    places.alsaPcm = c.alsaOpens ? "default" : "nosuchpcm";
    places.pcSpeakerFolder = c.pcSpeakerThere ? withSpeaker : withoutSpeaker;
    std::unique_ptr<Speaker> speaker = OpenSpeaker(clock, c.choice, places);
    EXPECT_EQ(KindOf(speaker.get()), c.expected);
  }
}

}  // namespace
}  // namespace pyx
