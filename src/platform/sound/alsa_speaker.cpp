#include "platform/sound/alsa_speaker.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/posix/signal_free_thread.h"
#include "platform/sound/tone_renderer.h"

namespace pyx {
namespace {

// libasound prints its complaints on stderr, right over the full-screen display.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

constexpr unsigned kWantedRateHz = 48000;
constexpr unsigned kBufferUs = 120'000;
constexpr unsigned kPeriodUs = 10'000;
constexpr int16_t kAmplitude = 8000;  // a quarter of full scale: square waves are loud
// A stream opens with this much silence, so the device plays each frame this long after the
// clock time it stands for, and the thread may wake that much late without an underrun.
constexpr int64_t kLeadNs = 30 * kNanosPerMilli;
// How often the thread hands the device the frames that have come due while a stream runs.
constexpr int64_t kWakeNs = 5 * kNanosPerMilli;

struct PcmSettings {
  unsigned rateHz = 0;
  unsigned channels = 0;
  snd_pcm_uframes_t bufferFrames = 0;
};

bool SetUp(snd_pcm_t* pcm, PcmSettings& settings) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = kWantedRateHz, channels = 1, bufferUs = kBufferUs, periodUs = kPeriodUs;
  if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
      snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0 ||
      snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, nullptr) < 0 ||
      snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, nullptr) < 0 ||
      snd_pcm_hw_params(pcm, hw) < 0 ||
      snd_pcm_hw_params_get_buffer_size(hw, &settings.bufferFrames) < 0) {
    return false;
  }
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
      snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) < 0 || snd_pcm_sw_params(pcm, sw) < 0) {
    return false;
  }
  if (rate == 0 || channels == 0 || settings.bufferFrames == 0) return false;
  settings.rateHz = rate;
  settings.channels = channels;
  return true;
}

}  // namespace

struct AlsaSpeaker::Device {
  Device(snd_pcm_t* openPcm, const PcmSettings& settings)
      : pcm(openPcm),
        channels(settings.channels),
        chunkFrames(settings.bufferFrames),
        renderer(static_cast<int>(settings.rateHz), kAmplitude),
        leadFrames(std::min<int64_t>(kLeadNs * settings.rateHz / kNanosPerSecond,
                                     static_cast<int64_t>(settings.bufferFrames / 2))),
        wakeFrames(kWakeNs * settings.rateHz / kNanosPerSecond),
        mono(chunkFrames),
        interleaved(chunkFrames * channels),
        silence(static_cast<size_t>(leadFrames) * channels) {}
  ~Device() { snd_pcm_close(pcm); }

  // Plays one stream, from the first queued tone until everything queued has sounded and the
  // device holds only silence. False when the device failed or the queue was closed.
  bool PlayUntilQuiet(Clock& clock, ToneQueue& queue);
  bool RenderUpTo(int64_t frame);
  bool Write(const int16_t* monoFrames, size_t count);
  bool WriteLead();

  snd_pcm_t* pcm;
  unsigned channels;
  size_t chunkFrames;
  ToneRenderer renderer;
  int64_t leadFrames;
  int64_t wakeFrames;
  std::vector<int16_t> mono;
  std::vector<int16_t> interleaved;
  std::vector<int16_t> silence;  // the lead
};

bool AlsaSpeaker::Device::PlayUntilQuiet(Clock& clock, ToneQueue& queue) {
  if (snd_pcm_prepare(pcm) < 0) return false;
  // The stream begins at the first tone's start, which the thread may have woken up after; a
  // tone older than the lead would not fit into the device with it, and comes late instead.
  std::vector<ToneSegment> tones = queue.TakeAll();
  const int64_t now = clock.NowNs();
  int64_t originNs = now;
  if (!tones.empty()) originNs = std::clamp(tones.front().startNs, now - kLeadNs, now);
  renderer.Start(originNs);
  if (!WriteLead()) return false;
  for (;;) {
    for (const ToneSegment& tone : tones) renderer.Add(tone);
    // Closing still renders up to now, so that what has sounded on the clock reaches the device.
    const bool closing = queue.closed();
    if (!RenderUpTo(renderer.FrameAt(clock.NowNs()))) return false;
    if (closing) return false;
    if (renderer.renderedFrames() >= renderer.soundEndFrame() + leadFrames + 2 * wakeFrames) {
      // All that the device still holds is silence: dropping it stops the stream at once, and
      // the thread then sleeps until the next tone.
      snd_pcm_drop(pcm);
      return true;
    }
    queue.WaitUntil(clock, clock.NowNs() + kWakeNs);
    tones = queue.TakeAll();
  }
}

bool AlsaSpeaker::Device::RenderUpTo(int64_t frame) {
  while (renderer.renderedFrames() < frame) {
    const size_t count =
        static_cast<size_t>(std::min<int64_t>(frame - renderer.renderedFrames(), chunkFrames));
    renderer.Render(mono.data(), count);
    if (!Write(mono.data(), count)) return false;
  }
  return true;
}

bool AlsaSpeaker::Device::Write(const int16_t* monoFrames, size_t count) {
  const int16_t* frames = monoFrames;
  if (channels > 1) {
    for (size_t i = 0; i < count; ++i) {
      std::fill_n(interleaved.begin() + static_cast<std::ptrdiff_t>(i * channels), channels,
                  monoFrames[i]);
    }
    frames = interleaved.data();
  }
  snd_pcm_sframes_t written = snd_pcm_writei(pcm, frames, count);
  if (written == -EPIPE || written == -ESTRPIPE) {
    // The device ran dry (the thread woke too late) or was suspended: start afresh with a lead.
    if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0 || !WriteLead()) return false;
    written = snd_pcm_writei(pcm, frames, count);
  }
  // A full buffer means the device runs slower than the clock: what does not fit is left out,
  // so the sound keeps to the clock.
  return written >= 0 || written == -EAGAIN;
}

bool AlsaSpeaker::Device::WriteLead() {
  const snd_pcm_sframes_t written =
      snd_pcm_writei(pcm, silence.data(), static_cast<snd_pcm_uframes_t>(leadFrames));
  return written >= 0 || written == -EAGAIN;
}

std::unique_ptr<AlsaSpeaker> AlsaSpeaker::Open(Clock& clock, const std::string& pcmName) {
  snd_lib_error_set_handler(IgnoreAlsaError);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: a busy device fails at once instead of holding up the start, and the thread
  // never sits in a write that a stuck device would not finish.
  if (snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return nullptr;
  }
  PcmSettings settings;
  if (!SetUp(pcm, settings)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  // Without memory or a thread the program runs on silently.
  std::unique_ptr<Device> device;
  try {
    device = std::make_unique<Device>(pcm, settings);
  } catch (const std::exception&) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  try {
    return std::unique_ptr<AlsaSpeaker>(new AlsaSpeaker(clock, std::move(device)));
  } catch (const std::exception&) {
    return nullptr;  // the device has gone with the half-built speaker
  }
}

AlsaSpeaker::AlsaSpeaker(Clock& clock, std::unique_ptr<Device> device)
    : clock_(clock), device_(std::move(device)), thread_(StartSignalFreeThread([this] { Run(); })) {}

AlsaSpeaker::~AlsaSpeaker() { Close(); }

void AlsaSpeaker::Close() {
  queue_.Close();
  if (thread_.joinable()) thread_.join();
}

void AlsaSpeaker::Run() {
  try {
    while (queue_.WaitForAny()) {
      if (!device_->PlayUntilQuiet(clock_, queue_)) break;
      quietStreams_.fetch_add(1, std::memory_order_release);
    }
    snd_pcm_drop(device_->pcm);
  } catch (...) {
    // Out of memory in the renderer: the sound stops, the program goes on.
  }
  queue_.Close();  // a failed device takes no more tones
}

}  // namespace pyx
