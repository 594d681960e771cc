#pragma once
// The launcher's own files in the user's temporary folder that only a launcher which
// ended normally removes: the background clip's copy ("~mpvNNNN.<ext>") and the
// installed fonts ("~afrNNNN.ttf", "~afrNNNN.fot"). A launcher that was killed, that
// crashed or lost power leaves them behind; the next start sweeps them.
//
// The rule that makes the sweep safe beside other running launchers (another folder,
// "SecondInstance"): whoever makes such a file holds a handle on it without delete
// sharing from its creation until it deletes the file itself, so a file of these
// names that can be deleted belongs to no running launcher. Where a file must pass
// from one handle to another (a font goes to the system between its handles), the
// maker holds CTempFilesLock over the change, and the sweep takes the same lock.
#include <windows.h>

// The lock of the user's temporary files, one per temporary folder and session, held
// while the object lives. Held() is false when it could not be taken in time; the
// caller then goes on without it (a maker) or leaves the files alone (the sweep).
class CTempFilesLock {
 public:
  CTempFilesLock();
  ~CTempFilesLock();
  CTempFilesLock(const CTempFilesLock&) = delete;
  CTempFilesLock& operator=(const CTempFilesLock&) = delete;
  bool Held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// Deletes the stale files of the prefixes above from the user's temporary folder (a
// prefix, four hexadecimal digits, a dot and a short extension; nothing else of the
// folder is touched). Returns how many went.
unsigned SweepStaleTempFiles();
// The same in the given folder (ending in "\"), for tests.
unsigned SweepStaleTempFilesIn(const char* folder);
