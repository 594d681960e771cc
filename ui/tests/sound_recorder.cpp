#include "ui/tests/sound_recorder.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kPieceMs = 25;
constexpr size_t kPieceSamples = kRate * kPieceMs / 1000;
// Two seconds of buffers: the device never waits for one to be queued again.
constexpr size_t kPieceCount = 80;
// A button sound of the fixtures peaks near 4,000; silence is 0 on a null sink.
constexpr double kLoudMeanSquare = 500.0 * 500.0;

UINT FindMonitor() {
  UINT count = waveInGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEINCAPSA caps = {};
    if (waveInGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR && strstr(caps.szPname, "Monitor")) return i;
  }
  return WAVE_MAPPER;
}

}  // namespace

CSoundRecorder::CSoundRecorder() {
  UINT device = FindMonitor();
  if (device == WAVE_MAPPER) {
    problem_ = "no monitor input among " + std::to_string(waveInGetNumDevs()) + " devices (PULSE_SERVER unset?)";
    return;
  }
  WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
  done_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  MMRESULT opened = waveInOpen(&input_, device, &format, reinterpret_cast<DWORD_PTR>(done_), 0, CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    problem_ = "waveInOpen: " + std::to_string(opened);
    input_ = nullptr;
    return;
  }
  headers_.resize(kPieceCount);
  buffers_.assign(kPieceCount, std::vector<short>(kPieceSamples));
  for (size_t i = 0; i < kPieceCount; ++i) {
    WAVEHDR& header = headers_[i];
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<char*>(buffers_[i].data());
    header.dwBufferLength = static_cast<DWORD>(kPieceSamples * sizeof(short));
    waveInPrepareHeader(input_, &header, sizeof(header));
    waveInAddBuffer(input_, &header, sizeof(header));
  }
  waveInStart(input_);
  thread_ = std::thread([this] { Run(); });
}

CSoundRecorder::~CSoundRecorder() {
  if (input_) {
    stop_ = true;
    SetEvent(done_);
    thread_.join();
    waveInReset(input_);
    for (WAVEHDR& header : headers_) waveInUnprepareHeader(input_, &header, sizeof(header));
    waveInClose(input_);
  }
  if (done_) CloseHandle(done_);
}

// Takes every filled piece, in the order they were queued, and queues it again.
void CSoundRecorder::Run() {
  size_t next = 0;
  while (!stop_) {
    WaitForSingleObject(done_, 100);
    while (!stop_ && (headers_[next].dwFlags & WHDR_DONE)) {
      WAVEHDR& header = headers_[next];
      const short* samples = buffers_[next].data();
      size_t count = header.dwBytesRecorded / sizeof(short);
      double sum = 0;
      int crossings = 0;
      for (size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
        if (i && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
      }
      PIECE piece = {GetTickCount(), count && sum / count > kLoudMeanSquare, crossings};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_.push_back(piece);
      }
      header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      waveInAddBuffer(input_, &header, sizeof(header));
      next = (next + 1) % kPieceCount;
    }
  }
}

std::vector<HEARDSOUND> CSoundRecorder::Heard(DWORD since) {
  std::vector<PIECE> pieces;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces = pieces_;
  }
  std::vector<HEARDSOUND> sounds;
  size_t i = 0;
  while (i < pieces.size()) {
    if (!pieces[i].loud || static_cast<LONG>(pieces[i].tick - since) < 0) {
      ++i;
      continue;
    }
    // A sound: loud pieces, with single quiet pieces inside it (a late buffer).
    size_t first = i, last = i;
    long crossings = 0;
    for (; i < pieces.size(); ++i) {
      if (pieces[i].loud) {
        last = i;
        continue;
      }
      if (i + 1 < pieces.size() && pieces[i + 1].loud) continue;
      break;
    }
    for (size_t k = first; k <= last; ++k) crossings += pieces[k].crossings;
    DWORD ms = static_cast<DWORD>(last - first + 1) * kPieceMs;
    sounds.push_back({pieces[first].tick, ms, static_cast<int>(crossings * 1000 / 2 / static_cast<long>(ms))});
  }
  return sounds;
}

HEARDSOUND CSoundRecorder::WaitForSound(DWORD since, int hertz, DWORD timeoutMs) {
  DWORD started = GetTickCount();
  for (;;) {
    std::vector<HEARDSOUND> sounds = Heard(since);
    // The last one may still be going on: only a sound followed by silence counts.
    DWORD now = GetTickCount();
    for (const HEARDSOUND& sound : sounds) {
      bool ended = static_cast<LONG>(now - (sound.start + sound.ms)) > 200;
      if (ended && abs(sound.hertz - hertz) * 100 <= hertz * 15) return sound;
    }
    if (now - started >= timeoutMs) return HEARDSOUND{0, 0, 0};
    Sleep(50);
  }
}

std::string Describe(const std::vector<HEARDSOUND>& sounds) {
  if (sounds.empty()) return "silence";
  std::string text;
  for (const HEARDSOUND& sound : sounds)
    text += (text.empty() ? "" : ", ") + std::to_string(sound.hertz) + " Hz for " + std::to_string(sound.ms) +
            " ms at " + std::to_string(sound.start);
  return text;
}
