/*
 * Turns the callbacks of a patch run into an ordered log of strings, then derives summaries from
 * that log. The constructor fills a callback table whose context is the recorder, and each static
 * callback casts the context back and appends one prefixed line to calls_. The readers replay
 * calls_ from the start on each request, so they depend on the exact prefixes written here and on
 * the order of the calls.
 */
#include "patcher/tests/event_recorder.h"

#include <stdio.h>

const char* PatchStatusName(PatchStatus status) {
  // Indexed by the numeric value of the status, so the order must follow the enum; a new status
  // needs its name here and a higher bound below.
  static const char* const kNames[] = {
      "?",           "Getting",     "Downloading",   "GetFailed",     "StateWriteFailed",
      "StateOpenFailed", "ListParseFailed", "NoHandler", "SectionComplete", "Creating",
      "CreateFailed", "Writing",    "WriteFailed",   "Unpacking",     "UnpackFailed",
      "Processing",  "ProcessFailed", "Opening",     "OpenFailed",    "Committing",
      "CommitFailed", "Deleting",   "SectionPassed", "HandleFailed",  "PatchAborted",
      "GotWebPage",  "Retrying",
  };
  int code = static_cast<int>(status);
  // Index 0 and values outside 1 to 26 give "?", so an unknown code never reads past the table.
  return code > 0 && code <= 26 ? kNames[code] : "?";
}

CEventRecorder::CEventRecorder() {
  events_.SetText = SetText;
  events_.SetValue = SetValue;
  events_.Status = Status;
  events_.FileProgress = FileProgress;
  events_.TotalProgress = TotalProgress;
  // The table points at this very object: it must stay alive and in place while a job uses the
  // table, and a copy's table would still record into the original.
  events_.context = this;
}

void CEventRecorder::SetText(const char* text, void* context) {
  static_cast<CEventRecorder*>(context)->calls_.push_back(std::string("text:") + text);
}

void CEventRecorder::SetValue(uint32_t value, void* context) {
  static_cast<CEventRecorder*>(context)->calls_.push_back("value:" + std::to_string(value));
}

void CEventRecorder::Status(PatchStatus status, void* context) {
  static_cast<CEventRecorder*>(context)->calls_.push_back(std::string("status:") +
                                                          PatchStatusName(status));
}

void CEventRecorder::FileProgress(uint32_t done, uint32_t total, void* context) {
  CEventRecorder* recorder = static_cast<CEventRecorder*>(context);
  recorder->calls_.push_back("file:" + std::to_string(done) + "/" + std::to_string(total));
  // The call is logged before the event is set. Each later call at or above the threshold sets it
  // again.
  if (recorder->cancelEvent_ && done >= recorder->cancelBytes_) SetEvent(recorder->cancelEvent_);
}

void CEventRecorder::TotalProgress(uint32_t done, uint32_t total, void* context) {
  static_cast<CEventRecorder*>(context)->calls_.push_back("total:" + std::to_string(done) + "/" +
                                                          std::to_string(total));
}

std::vector<std::string> CEventRecorder::Statuses() const {
  std::vector<std::string> out;
  std::string text;
  std::string value;
  bool valueJustSet = false;
  for (const std::string& call : calls_) {
    bool wasValue = valueJustSet;
    // True only if the call directly before was a value, so "value:700" then Downloading gives
    // "Downloading(from 700)", but a progress call in between gives plain "Downloading".
    valueJustSet = call.compare(0, 6, "value:") == 0;
    if (call.compare(0, 5, "text:") == 0) {
      text = call.substr(5);
    } else if (call.compare(0, 6, "value:") == 0) {
      value = call.substr(6);
    } else if (call.compare(0, 7, "status:") == 0) {
      std::string name = call.substr(7);
      bool afterValue = wasValue;
      // The arguments that the window shows with each status.
      if (name == "Getting" || name == "GetFailed" || name == "StateOpenFailed" ||
          name == "StateWriteFailed" || name == "Creating" || name == "CreateFailed" ||
          name == "Writing" || name == "WriteFailed" || name == "Deleting" ||
          name == "NoHandler" || name == "Processing" || name == "Opening" ||
          name == "Committing" || name == "Unpacking" || name == "OpenFailed" ||
          name == "UnpackFailed" || name == "CommitFailed" || name == "GotWebPage")
        name += "(" + text + ")";
      else if (name == "ListParseFailed" || name == "ProcessFailed" || name == "HandleFailed" ||
               name == "Retrying")
        name += "(" + text + "," + value + ")";
      else if (name == "SectionComplete")
        name += "(" + value + ")";
      else if (name == "Downloading" && afterValue && value != "0")
        name += "(from " + value + ")";  // goes on from an earlier download
      out.push_back(name);
    }
  }
  return out;
}

std::string CEventRecorder::StatusLine() const {
  std::string line;
  for (const std::string& s : Statuses()) {
    if (!line.empty()) line += ' ';
    line += s;
  }
  return line;
}

uint32_t CEventRecorder::FinishedSections() const {
  uint32_t finished = 0;
  std::string last;
  for (const std::string& call : calls_) {
    if (call.compare(0, 5, "text:") == 0 || call.compare(0, 6, "value:") == 0) {
      // Only text and value calls reset the comparison. SectionPassed, a total call and
      // SectionPassed again count once; with a text call in between they count twice.
      last.clear();
    } else if (call.compare(0, 7, "status:") == 0) {
      if (call == last) continue;
      last = call;
      if (call == "status:SectionComplete" || call == "status:SectionPassed") ++finished;
    }
  }
  return finished;
}
