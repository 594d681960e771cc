#pragma once
// What the sound device played, as a listener hears it: recorded through the system's
// wave input from the monitor of the test's null sink (pulse_fixture.sh), 44.1 kHz
// mono, in pieces of 25 ms stamped with the tick count at which each arrived. The
// sounds are then told apart by their pitch and length.
#include <windows.h>
#include <mmsystem.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HEARDSOUND {
  DWORD start;  // tick count of its first piece
  DWORD ms;     // how long it lasted
  int hertz;    // its pitch, from its zero crossings
};

class CSoundRecorder {
 public:
  // Opens the first input device whose name holds "Monitor" and starts recording.
  CSoundRecorder();
  ~CSoundRecorder();
  CSoundRecorder(const CSoundRecorder&) = delete;
  CSoundRecorder& operator=(const CSoundRecorder&) = delete;

  // False (with the reason in Problem) when no monitor could be recorded.
  bool Recording() const { return input_ != nullptr; }
  const std::string& Problem() const { return problem_; }
  // The sounds whose first piece arrived at or after since, in order. A sound still
  // going on is given with the length heard so far.
  std::vector<HEARDSOUND> Heard(DWORD since);
  // Polls until a sound of about hertz (within 15 %) was heard since `since` and has
  // ended; that sound, or one of 0 ms after the time-out.
  HEARDSOUND WaitForSound(DWORD since, int hertz, DWORD timeoutMs);

 private:
  struct PIECE {
    DWORD tick;
    bool loud;
    int crossings;
  };
  void Run();

  HWAVEIN input_ = nullptr;
  HANDLE done_ = nullptr;
  volatile bool stop_ = false;
  std::vector<WAVEHDR> headers_;
  std::vector<std::vector<short>> buffers_;
  std::mutex mutex_;
  std::vector<PIECE> pieces_;
  std::string problem_;
  std::thread thread_;
};

// "400 Hz for 300 ms at 12345" for messages.
std::string Describe(const std::vector<HEARDSOUND>& sounds);
