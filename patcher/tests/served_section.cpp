/*
 * Puts a patch list, its files and a state file in place, runs one patcher section on them and
 * hands back the statuses it reported. The served folder is emptied first, so a run finds only the
 * files given to it. The state file stays in the current folder afterwards, where ReadPatchState
 * can pick it up.
 */
#include "patcher/tests/served_section.h"

#include <gtest/gtest.h>
#include <string.h>

#include "patcher/patch_job.h"
#include "patcher/patch_process.h"
#include "patcher/tests/event_recorder.h"
#include "patcher/tests/test_servers.h"
#include "tests/helpers/test_env.h"

std::string RunServedSection(const std::string& folder, const std::string& list,
                             const std::map<std::string, std::string>& files, uint32_t state,
                             const char* pakFile) {
  ServedFolder(folder.c_str());
  EXPECT_TRUE(WriteServedFile(folder + "/list.txt", list));
  for (const auto& f : files) EXPECT_TRUE(WriteServedFile(folder + "/" + f.first, f.second)) << f.first;
  // The state is stored as the integer's raw bytes, so 5 becomes 05 00 00 00 on little-endian
  // Windows.
  EXPECT_TRUE(WriteWholeFile("state.inf", std::string(reinterpret_cast<char*>(&state), 4)));
  std::string path = "/" + folder + "/";
  std::string site = TestServerHost(TestServer::Http);
  PATCHJOBTEXTS texts = {"state.inf", pakFile, "list.txt", path.c_str(), site.c_str(), "http"};
  PATCHJOBNUMBERS numbers = {0, 0, 1, 0, false};
  PATCHRUNSTATE run = {};
  CEventRecorder recorder;
  PATCHJOB* job = CreatePatchJobFromTexts(texts, numbers, recorder.Events(), &run);
  EXPECT_NE(job, nullptr);
  RunPatchSection(nullptr, job);
  return recorder.StatusLine();
}

uint32_t ReadPatchState(const std::string& path) {
  std::string bytes;
  uint32_t value = 0xFFFFFFFF;
  if (ReadWholeFile(path, &bytes) && bytes.size() == 4) memcpy(&value, bytes.data(), 4);
  return value;
}
