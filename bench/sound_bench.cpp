// sound_bench: every cue of the system through the real ALSA backend and the real clock, with
// ALSA's "default" sent to a WAV file over the null plugin (no sound card needed). Prints one
// table: per note its frequency, sound and pause as the timeline has them against what the file
// holds; per cue how long the caller was held, by the timeline and by the clock, and the CPU
// time the process used while the cue played and in the idle second after. About 15 s.
//
//   build/sound_bench

#include <alsa/asoundlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sound_cues/sound_cues.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/sound/alsa_speaker.h"
#include "platform/sound/open_speaker.h"

namespace pyx {
namespace {

struct Cue {
  const char* tune;  // or null for a tone
  int toneHz;
};

const Cue kCues[] = {
    {"o3 l64 t50 c", 0},   {"o0 l6 t80 f", 0},   {"o2 t180 l20 b", 0},  {"o3 t180 l20 b", 0},
    {nullptr, 300},        {"o3 l20 t180 ab", 0}, {"o0 l10 t80 e", 0},  {"o0 l5 t80 e", 0},
    {"o3 l30 t200 f", 0},  {nullptr, 800},        {"t100 l20 o2 aca", 0},
};

struct Wav {
  int rateHz = 0;
  std::vector<int16_t> samples;  // mono
};

// The file plugin writes a plain RIFF file: a "fmt " chunk and a "data" chunk.
Wav ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  auto u32 = [&](size_t at) {
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
  };
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(&bytes[at], 4);
    const uint32_t size = std::min<uint32_t>(u32(at + 4), bytes.size() - at - 8);
    if (id == "fmt ") wav.rateHz = static_cast<int>(u32(at + 12));
    if (id == "data") {
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), &bytes[at + 8], wav.samples.size() * 2);
    }
    at += 8 + size + (size & 1);
  }
  return wav;
}

struct RenderedNote {
  double soundMs, silenceMs, hz;
};

std::vector<RenderedNote> NotesIn(const Wav& wav) {
  std::vector<RenderedNote> notes;
  size_t i = 0;
  const size_t n = wav.samples.size();
  while (i < n) {
    if (wav.samples[i] == 0) {
      ++i;
      continue;
    }
    size_t end = i, firstRise = 0, lastRise = 0, rises = 0;
    for (; end < n && wav.samples[end] != 0; ++end) {
      if (end > i && wav.samples[end - 1] < 0 && wav.samples[end] > 0) {
        if (rises++ == 0) firstRise = end;
        lastRise = end;
      }
    }
    size_t next = end;
    while (next < n && wav.samples[next] == 0) ++next;
    const double hz = rises > 1 ? (rises - 1) * double(wav.rateHz) / (lastRise - firstRise) : 0;
    notes.push_back(RenderedNote{(end - i) * 1000.0 / wav.rateHz,
                         next < n ? (next - end) * 1000.0 / wav.rateHz : -1, hz});
    i = next;
  }
  return notes;
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace
}  // namespace pyx

int main() {
  using namespace pyx;
  char folder[] = "/tmp/pyx-sound-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string wavPath = std::string(folder) + "/cue.wav";
  const std::string configPath = std::string(folder) + "/asound.conf";
  std::ofstream(configPath) << "pcm.!default { type file; slave.pcm \"nullout\"; file \"" << wavPath
                            << "\"; format \"wav\" }\npcm.nullout { type null }\n";
  setenv("ALSA_CONFIG_PATH", configPath.c_str(), 1);

  std::printf("%-16s %5s %8s | %8s %8s | %8s %8s | %8s %8s | %7s %7s\n", "cue", "Hz", "in file",
              "sound ms", "in file", "pause ms", "in file", "held ms", "clock", "cpu ms",
              "idle ms");
  MonotonicClock clock;
  int status = 0;
  for (const Cue& cue : kCues) {
    std::unique_ptr<Speaker> speaker = OpenSpeaker(clock, "alsa");
    if (!dynamic_cast<AlsaSpeaker*>(speaker.get())) {
      std::fprintf(stderr, "sound_bench: the WAV configuration did not open\n");
      return 1;
    }
    // The timeline's own figures, taken on the way to the device.
    struct Recorder : Speaker {
      Speaker& inner;
      std::vector<ToneSegment> tones;
      explicit Recorder(Speaker& s) : inner(s) {}
      void Play(const ToneSegment& tone) override {
        tones.push_back(tone);
        inner.Play(tone);
      }
    } recorder(*speaker);
    SoundCues sound(recorder, clock);
    const double cpuBefore = CpuMs();
    const int64_t calledNs = clock.NowNs();
    if (cue.tune) {
      sound.PlayTune(cue.tune);
    } else {
      sound.Tone(cue.toneHz, 1);
    }
    const int64_t returnedNs = clock.NowNs();
    // The stream ends a little after the closing silence; then the device thread sleeps.
    clock.SleepUntil(sound.silenceEndNs() + 100 * kNanosPerMilli);
    const double cpuPlaying = CpuMs() - cpuBefore;
    clock.SleepFor(kNanosPerSecond);
    const double cpuIdle = CpuMs() - cpuBefore - cpuPlaying;
    speaker.reset();
    const std::vector<RenderedNote> notes = NotesIn(ReadWav(wavPath));
    if (notes.size() != recorder.tones.size()) status = 1;
    for (size_t i = 0; i < recorder.tones.size(); ++i) {
      const ToneSegment& tone = recorder.tones[i];
      const bool last = i + 1 == recorder.tones.size();
      const double soundMs = (tone.stopNs - tone.startNs) / 1e6;
      const double pauseMs =
          ((last ? sound.silenceEndNs() : recorder.tones[i + 1].startNs) - tone.stopNs) / 1e6;
      const RenderedNote found = i < notes.size() ? notes[i] : RenderedNote{-1, -1, -1};
      std::printf("%-16s %5d %8.1f | %8.1f %8.1f | %8.1f ", i == 0 ? (cue.tune ? cue.tune : "tone")
                                                                   : "",
                  tone.frequencyHz, found.hz, soundMs, found.soundMs, pauseMs);
      if (last) {
        std::printf("%8s |", "-");
      } else {
        std::printf("%8.1f |", found.silenceMs);
      }
      if (i == 0) {
        // A tone holds nobody.
        const double heldMs = cue.tune ? (sound.soundEndNs() - calledNs) / 1e6 : 0;
        std::printf(" %8.1f %8.2f | %7.2f %7.2f", heldMs,
                    (returnedNs - calledNs) / 1e6, cpuPlaying, cpuIdle);
      }
      std::printf("\n");
    }
  }
  std::printf("held: the timeline's figure and the real clock's; cpu: the process while the cue\n"
              "plays and its stream ends; idle: the second after (the device thread asleep).\n"
              "The last note's pause runs on while the caller goes on: the file has no end\n"
              "for it.\n");
  snd_config_update_free_global();
  std::filesystem::remove_all(folder);
  return status;
}
