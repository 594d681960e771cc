// A section's job: the copied texts and the hosts of "WebSite".
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "patcher/patch_job.h"

namespace {

struct JOBHOSTS {
  std::string primary;
  std::vector<std::string> mirrors;
  std::set<std::string> picked;
};

JOBHOSTS HostsOf(const char* site) {
  PATCHEVENTS events = {};
  PATCHRUNSTATE run = {};
  PATCHJOBTEXTS texts = {"a.inf", "data.grf", "list.txt", "/p/", site, "http"};
  PATCHJOBNUMBERS numbers = {1, 2, 1, 1, true};
  PATCHJOB* job = CreatePatchJobFromTexts(texts, numbers, events, &run);
  JOBHOSTS hosts;
  hosts.primary = job->webSite;
  for (int i = 0; i < job->mirrorCount; ++i) hosts.mirrors.push_back(job->mirrors[i]);
  for (int i = 0; i < 200; ++i) hosts.picked.insert(PickMirror(job));
  EXPECT_STREQ("a.inf", job->infFile);
  EXPECT_STREQ("/p/", job->webPath);
  EXPECT_TRUE(job->tryNext);
  EXPECT_EQ(&run, job->run);
  FreePatchJob(job);
  return hosts;
}

TEST(PatchJob, SplitsWebSiteIntoPrimaryAndMirrors) {
  typedef std::vector<std::string> V;
  typedef std::set<std::string> S;
  JOBHOSTS one = HostsOf("a");
  EXPECT_EQ("a", one.primary);
  EXPECT_EQ(V({"a"}), one.mirrors);
  EXPECT_EQ(S({"a"}), one.picked);

  JOBHOSTS three = HostsOf("a;b;c");
  EXPECT_EQ("a", three.primary);  // the list always comes from here
  EXPECT_EQ(V({"b", "c"}), three.mirrors);
  EXPECT_EQ(S({"b", "c"}), three.picked);  // each file from one of them

  EXPECT_EQ(V({"b", "c"}), HostsOf("a;;b;c;d").mirrors);  // runs count once, at most two
  // Empty entries name no host: a trailing ';' adds no mirror.
  EXPECT_EQ(V({"b"}), HostsOf("a;b;").mirrors);
  EXPECT_EQ(V({"b", "c"}), HostsOf("a;b;;c;").mirrors);
  JOBHOSTS trailing = HostsOf("a;");
  EXPECT_EQ("a", trailing.primary);
  EXPECT_EQ(V({"a"}), trailing.mirrors);
  EXPECT_EQ(S({"a"}), trailing.picked);
}

}  // namespace
