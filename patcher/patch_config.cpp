// The patch run as the configuration describes it: the patcher sections, their jobs,
// the follow-up jobs and the rename list.
#include "patcher/patch_process.h"

#include <string.h>

#include "config/rename_list.h"
#include "patcher/patch_signature.h"
#include "patcher/worker_mgr.h"
#include "resources/resource_ids.h"

namespace {

bool HasSlash(const char* text) { return strchr(text, '\\') || strchr(text, '/'); }

// Follow-up jobs are queued with the run itself, which they do not own, so dropping one must free
// nothing.
void NothingToDiscard(void*) {}

struct READCONTEXT {
  CPatcherList* sections;
  HWND window;
  bool showErrors;
  bool ok;
  const char* badName;
  const char* message;
  char keyMessage[512];  // the player's language for the box
};

// A string of the executable's table in buffer, or the English text when it has none.
const char* LoadedText(UINT id, const char* english, char* buffer, size_t size) {
  if (LoadStringA(GetModuleHandleA(nullptr), id, buffer, static_cast<int>(size)) > 0) return buffer;
  return english;
}

bool ReadOne(uint32_t, const char*, const char* name, void* user) {
  READCONTEXT* context = static_cast<READCONTEXT*>(user);
  PATCHERCONFIG config;
  GetPatcher(name, &config);
  // A key that cannot be read would refuse every file: the section cannot run.
  const char* message = CheckPatchSignatureKeySetting();
  if (message && context->showErrors)
    message = LoadedText(IDS_SIGNATURE_KEY_INVALID, message, context->keyMessage, sizeof(context->keyMessage));
  if (!message) message = CheckPatcherConfig(config);
  if (message) {
    context->sections->Clear();
    context->ok = false;
    context->badName = name;
    context->message = message;
    if (context->showErrors) MessageBoxA(context->window, message, name, MB_OK | MB_ICONERROR);
    return false;
  }
  if (!context->sections->Append(config)) {
    context->sections->Clear();
    context->ok = false;
    context->badName = name;
    context->message = "Out of memory.";
    return false;
  }
  return true;
}

}  // namespace

const char* CheckPatcherConfig(const PATCHERCONFIG& config) {
  // The first two must be bare names. webList may hold slashes but not start with one, since
  // webPath has to end in '/': "a/list.txt" passes, "/list.txt" does not.
  if (HasSlash(config.infFile) || HasSlash(config.pakFile) || config.webList[0] == '\\' ||
      config.webList[0] == '/')
    return "Invalid file name in patcher InfFile/PakFile/WebList.";
  size_t pathLength = strlen(config.webPath);
  // The zero test has to come first: for an empty path, pathLength - 1 would wrap to SIZE_MAX.
  if (pathLength == 0 || config.webPath[pathLength - 1] != '/')
    return "Patcher WebPath must end in slash (/).";
  if (strcmp(config.webProt, "http") != 0 && strcmp(config.webProt, "https") != 0)
    return "Unsupported patcher WebProt.";
  return nullptr;
}

bool ValidatePatcherSection(const char* name, HWND window, CPatcherList* sections) {
  READCONTEXT context = {sections, window, true, true, nullptr, nullptr, ""};
  return ReadOne(0, nullptr, name, &context);
}

bool ReadPatcherSections(CPatcherList* sections, const char** badName, const char** message) {
  READCONTEXT context = {sections, nullptr, false, true, nullptr, nullptr, ""};
  EnumeratePatchers(ReadOne, &context);
  *badName = context.badName;
  *message = context.message;
  return context.ok;
}

PATCHJOB* CreatePatchJob(const PATCHERCONFIG& config, const PATCHEVENTS& events,
                         PATCHRUNSTATE* run) {
  PATCHJOBTEXTS texts = {config.infFile, config.pakFile, config.webList,
                         config.webPath, config.webSite, config.webProt};
  PATCHJOBNUMBERS numbers = {config.infPatchMin, config.infPatchMax, config.webListVer,
                             config.webFlag, config.tryNext};
  PATCHJOB* job = CreatePatchJobFromTexts(texts, numbers, events, run);
  if (job) ReadPatchSignatureKey(&job->signature);
  return job;
}

PatchRegisterResult RegisterPatchJobs(PATCHRUN* run, const PATCHERCONFIG* sections,
                                      size_t count) {
  run->sectionCount = 0;
  if (!CWorkerMgr::Create(0, 0, &run->workers)) {
    if (run->firstJob) run->firstJobDiscard(run->firstJobData);
    return PatchRegisterResult::NoWorkerManager;
  }
  if (run->firstJob && !run->workers->Submit(run->firstJob, run->firstJobDiscard, run->firstJobData))
    run->firstJobDiscard(run->firstJobData);
  for (size_t i = 0; i < count; ++i) {
    PATCHJOB* job = CreatePatchJob(sections[i], run->events, &run->state);
    if (!job || !run->workers->Submit(RunPatchSection, DiscardPatchJob, job)) {
      if (job) FreePatchJob(job);
      run->workers->DropPending();
      return PatchRegisterResult::NotRegistered;
    }
  }
  if (count == 0) return PatchRegisterResult::Ok;
  run->sectionCount = static_cast<uint32_t>(count);
  // Queued after the sections; a failed follow-up only means that step does not run.
  if (run->followUps & PATCHFOLLOW_RENAME)
    run->workers->Submit(ApplyRenameList, NothingToDiscard, run);
  if (run->followUps & PATCHFOLLOW_UPDATE_CHECK)
    run->workers->Submit(CheckLauncherUpdate, NothingToDiscard, run);
  // The run's end is a notice too: the window shows it once the follow-ups are done, so
  // a start asked for on seeing it does not find the run still busy.
  if (run->window) run->workers->SubmitNotice(run->window, WM_PATCH_RUN_END, 0);
  // The automatic start is a notice: the window gets it once the worker is idle, so the
  // client start it runs does not find the run still busy.
  if ((run->followUps & PATCHFOLLOW_AUTO_ENTER) && run->window)
    run->workers->SubmitNotice(run->window, WM_PATCH_AUTO_ENTER, 0);
  return PatchRegisterResult::Ok;
}

void ApplyRenameList(HANDLE, void*) { ApplyPatchRenameList(); }
