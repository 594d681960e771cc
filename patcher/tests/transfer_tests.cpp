// Transfers against real servers on 127.0.0.1: nginx over HTTP and HTTPS, and the
// scripted fault server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "patcher/patch_download.h"
#include "patcher/patch_job.h"
#include "patcher/tests/event_recorder.h"
#include "patcher/tests/test_servers.h"
#include "patcher/transfer.h"
#include "support/file_stream.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

// What one transfer handed to Collect: the body in the order it arrived and the number of each
// event. The transfer gets a pointer to it as context, so it has to outlive the call.
struct RECEIVED {
  std::string body;
  std::vector<int> events;
  int stopAfterBytes = -1;  // stop once this many bytes arrived
};

// Records each event and returns 0 to stop the transfer, 1 to go on. A block is appended before
// the limit is checked, so the body may end up longer than stopAfterBytes.
int Collect(HINTERNET, TransferEvent event, uint32_t done, uint32_t, const void* data,
            uint32_t length, void* context) {
  RECEIVED* received = static_cast<RECEIVED*>(context);
  received->events.push_back(static_cast<int>(event));
  if (event == TransferEvent::Data) {
    received->body.append(static_cast<const char*>(data), length);
    // A negative limit switches the check off before the cast to unsigned; a limit of 0 stops at
    // the first block.
    if (received->stopAfterBytes >= 0 && done >= static_cast<uint32_t>(received->stopAfterBytes))
      return 0;
  }
  return 1;
}

// A transfer's description: the patch flags, a callback and a buffer.
TRANSFERINFO MakeInfo(TRANSFERCALLBACK callback, void* context, unsigned char* buffer,
                      uint32_t size) {
  // Zeroing leaves the flags at 0 and the cancel event null unless the caller sets them. The
  // buffer is only pointed to and has to stay alive during the transfer.
  TRANSFERINFO info = {};
  info.callback = callback;
  info.context = context;
  info.openFlags = TRANSFER_OPEN_FLAGS;
  info.buffer = buffer;
  info.bufferSize = size;
  return info;
}

// Gives each test a WinINet session of its own and a Get that starts from fresh results, so the
// checks after a Get see that request alone.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.Attach(OpenInternetSession());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // session.
    ASSERT_TRUE(session_);
  }

  // The override outlives the fixture object. It is undone here because TearDown also runs after a
  // failed ASSERT, and later tests would otherwise inherit the short time-outs.
  void TearDown() override { SetTransferTimeoutsForTesting(nullptr); }

  // One GET of url; the body and the events land in received_.
  bool Get(const std::string& url, uint32_t flags = 0, HANDLE cancel = nullptr,
           TRANSFERCALLBACK callback = Collect) {
    // This reset also wipes the stop limit, which is why the limit is kept in the fixture and
    // copied in again for each request.
    received_ = RECEIVED();
    received_.stopAfterBytes = stopAfterBytes_;
    info_ = MakeInfo(callback, &received_, buffer_, sizeof(buffer_));
    info_.flags = flags;
    info_.cancelEvent = cancel;
    return TransferUrl(session_.get(), url.c_str(), kTransferHeaders, &info_);
  }

  // A path of the fault server that no other request of this run uses.
  static std::string Unique(const char* route) {
    // The process id tells runs apart and the serial tells calls within a run apart: in process
    // 1234 the first call, for "loop", gives "/loop/u1234x1".
    static int serial = 0;
    return std::string("/") + route + "/u" + std::to_string(GetCurrentProcessId()) + "x" +
           std::to_string(++serial);
  }
  // How many requests of the fault server so far had key in their path.
  int Hits(const std::string& key) {
    // The count is fetched with its own session, RECEIVED and TRANSFERINFO, so received_ and info_
    // still describe the request under test. Only buffer_ is shared, so this can't be called while
    // a Get is running. A failed query gives -1, which differs from a true count of 0.
    CInternetHandle session(OpenInternetSession());
    RECEIVED count;
    TRANSFERINFO info = MakeInfo(Collect, &count, buffer_, sizeof(buffer_));
    std::string url = Url(TestServer::Fault, "/hits/" + key);
    if (!TransferUrl(session.get(), url.c_str(), kTransferHeaders, &info)) return -1;
    return atoi(count.body.c_str());
  }

  static std::string Url(TestServer server, const std::string& path) {
    bool https = server == TestServer::Https || server == TestServer::UntrustedHttps;
    return std::string(https ? "https://" : "http://") + TestServerHost(server) + path;
  }

  CInternetHandle session_;
  TRANSFERINFO info_ = {};
  RECEIVED received_;
  // Set before calling Get; -1 means no limit.
  int stopAfterBytes_ = -1;
  unsigned char buffer_[8192];
};

// The file is far larger than the 8192-byte buffer, so the body has to be put together from
// several blocks. The comparison uses EXPECT_TRUE to keep 100000 binary bytes out of a failure
// message.
TEST_F(Transfer, FetchesFilesOverHttpAndHttpsInBlocks) {
  ServedFolder("transfer");
  std::string bytes = PatternBytes(100000);
  ASSERT_TRUE(WriteServedFile("transfer/big.bin", bytes));
  for (TestServer server : {TestServer::Http, TestServer::Https}) {
    SCOPED_TRACE(Url(server, "/transfer/big.bin"));
    ASSERT_TRUE(Get(Url(server, "/transfer/big.bin")));
    EXPECT_EQ(TRANSFER_OK, info_.result);
    EXPECT_EQ(200u, info_.httpStatus);
    EXPECT_EQ(0u, info_.state);
    EXPECT_TRUE(received_.body == bytes);
    // Five is the least a non-empty body can produce: Begin, Opened, Length, one Data and Done. It
    // is an ASSERT because the lines below index into the vector.
    ASSERT_GE(received_.events.size(), 5u);
    EXPECT_EQ(1, received_.events.front());  // Begin, Opened, Length, Data..., Done
    EXPECT_EQ(2, received_.events[1]);
    EXPECT_EQ(3, received_.events[2]);
    EXPECT_EQ(6, received_.events.back());
  }
}

// Uses two files because the access log covers the whole run. The test itself fetches a.txt over
// plain HTTP, so only downgrade.txt, which it requests solely through the redirect, can show that
// no plain request was sent.
TEST_F(Transfer, RefusesUntrustedCertificateAndDowngradeToHttp) {
  ServedFolder("trust");
  ASSERT_TRUE(WriteServedFile("trust/a.txt", "secret"));
  ASSERT_TRUE(WriteServedFile("trust/downgrade.txt", "secret"));
  EXPECT_FALSE(Get(Url(TestServer::UntrustedHttps, "/trust/a.txt")));
  EXPECT_EQ(TRANSFER_E_OPENURL, info_.result);
  EXPECT_TRUE(received_.body.empty());
  // The same file over plain HTTP exists: an HTTPS source must still not end there,
  // and the plain request is never even sent.
  ASSERT_TRUE(Get(Url(TestServer::Http, "/trust/a.txt")));
  EXPECT_FALSE(Get(Url(TestServer::Https, "/redirect-to-http/trust/downgrade.txt")));
  EXPECT_EQ(TRANSFER_E_OPENURL, info_.result);
  EXPECT_EQ(static_cast<uint32_t>(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR), info_.systemError);
  EXPECT_TRUE(received_.body.empty());
  std::string log;
  ASSERT_TRUE(ReadWholeFile(NginxAccessLog(), &log));
  // The first search proves that the HTTPS request reached this log; without it, finding no plain
  // request would mean nothing. The opening quote and GET matter in the second search, since
  // "/trust/downgrade.txt" is also the tail of the redirecting path.
  EXPECT_NE(std::string::npos, log.find("\"GET /redirect-to-http/trust/downgrade.txt")) << log;
  EXPECT_EQ(std::string::npos, log.find("\"GET /trust/downgrade.txt")) << log;
}

TEST_F(Transfer, FollowsRedirectsUpToTheLimit) {
  ServedFolder("moved");
  ASSERT_TRUE(WriteServedFile("moved/a.txt", "moved here"));
  // To another server, and relative to the one asked.
  ASSERT_TRUE(Get(Url(TestServer::Fault, "/redirect/" + TestServerHost(TestServer::Http) +
                                             "/moved/a.txt")));
  EXPECT_EQ("moved here", received_.body);
  // What follows "/goto/" is the new place, here "/nolength/0", which names no server and so
  // resolves against the fault server. That answer carries no length, hence the flag.
  ASSERT_TRUE(Get(Url(TestServer::Fault, "/goto//nolength/0"), TRANSFER_ALLOW_NO_LENGTH));
  EXPECT_EQ(200u, info_.httpStatus);
  // A place that sends the client back to itself without end: the first request and
  // kMaxTransferRedirects more, then the transfer fails.
  std::string loop = Unique("loop");
  EXPECT_FALSE(Get(Url(TestServer::Fault, loop)));
  EXPECT_EQ(TRANSFER_E_OPENURL, info_.result);
  EXPECT_EQ(static_cast<uint32_t>(ERROR_HTTP_REDIRECT_FAILED), info_.systemError);
  // Hits adds its own "/hits/" in front, so the leading slash is dropped. The path is unique to
  // this call, which keeps requests of other tests out of the count.
  EXPECT_EQ(1 + kMaxTransferRedirects, Hits(loop.substr(1)));
}

// Only a 200 answer is a file: any other status, a redirect without a place, or a
// redirect to another scheme fails without a byte of the body handed on.
TEST_F(Transfer, OnlyStatus200IsAFile) {
  struct CASE {
    const char* path;
    RESULT result;
    uint32_t status;
    uint32_t systemError;
  } cases[] = {
      {"/answer/302", TRANSFER_E_STATUS, 302, HttpStatusError(302)},
      {"/answer/301", TRANSFER_E_STATUS, 301, HttpStatusError(301)},
      {"/answer/203", TRANSFER_E_STATUS, 203, HttpStatusError(203)},
      {"/answer/204", TRANSFER_E_STATUS, 204, HttpStatusError(204)},
      {"/answer/304", TRANSFER_E_STATUS, 304, HttpStatusError(304)},
      {"/answer/300", TRANSFER_E_STATUS, 300, HttpStatusError(300)},
      {"/status/404", TRANSFER_E_STATUS, 404, HttpStatusError(404)},
      {"/goto/file:///etc/passwd", TRANSFER_E_OPENURL, 302, ERROR_HTTP_REDIRECT_FAILED},
      {"/goto/ftp://127.0.0.1/x", TRANSFER_E_OPENURL, 302, ERROR_HTTP_REDIRECT_FAILED},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case runs with and without the flag, because accepting a missing length must not loosen
    // the check of the status. In the two "/goto/" cases the status stays 302, that of the
    // redirect which was not followed.
    for (uint32_t flags : {0u, TRANSFER_ALLOW_NO_LENGTH}) {
      EXPECT_FALSE(Get(Url(TestServer::Fault, c.path), flags));
      EXPECT_EQ(c.result, info_.result);
      EXPECT_EQ(c.status, info_.httpStatus);
      EXPECT_EQ(c.systemError, info_.systemError);
      EXPECT_TRUE(received_.body.empty());
    }
  }
}

// Shared by the test and its reader thread without a lock: the thread fills in ok, result and
// took, and the test reads them only after the thread has ended.
struct STALLED {
  HANDLE opened;  // signalled once the request is under way (its time-outs are set)
  bool ok;
  RESULT result;
  DWORD took;
};

// A stalled body read with the product's own time-outs, on a thread of its own.
DWORD WINAPI ReadStalledBody(void* parameter) {
  STALLED* stalled = static_cast<STALLED*>(parameter);
  // The thread needs its own session and buffer because the test goes on using those of the
  // fixture at the same time.
  CInternetHandle session(OpenInternetSession());
  unsigned char buffer[8192];
  TRANSFERCALLBACK signalOpened = [](HINTERNET, TransferEvent event, uint32_t, uint32_t,
                                     const void*, uint32_t, void* context) -> int {
    if (event == TransferEvent::Opened) SetEvent(static_cast<STALLED*>(context)->opened);
    return 1;
  };
  TRANSFERINFO info = MakeInfo(signalOpened, stalled, buffer, sizeof(buffer));
  std::string url = "http://" + TestServerHost(TestServer::Fault) + "/stall/100";
  // Unsigned subtraction of tick counts stays right when the counter wraps: from 0xFFFFFFF0 to
  // 0x10 gives 32 ms.
  DWORD started = GetTickCount();
  stalled->ok = TransferUrl(session.get(), url.c_str(), kTransferHeaders, &info);
  stalled->took = GetTickCount() - started;
  stalled->result = info.result;
  // Releases the waiting test even if the transfer failed before its Opened event. After a normal
  // start the event is already set, and setting it again changes nothing.
  SetEvent(stalled->opened);
  return 0;
}

// Time-outs: the product's values are set on every request, and a body that stops
// fails after the receive time-out. Shortened for the test, a server that accepts and
// never answers, or stops after the headers, fails the transfer with the open or read
// code once they pass. What this waits for: the default receive time-out itself (30 s,
// on a thread of its own while the shortened cases run), since that it applies is what
// is checked; the shortened cases wait 1.5 s each.
TEST_F(Transfer, StalledServersFailWhenTheTimeOutsPass) {
  // The event is manual-reset, so it stays set once signalled. The fields start with ok as true,
  // which the checks at the end reject, so a thread that stored no outcome can't pass.
  STALLED stalled = {CreateEventA(nullptr, TRUE, FALSE, nullptr), true, 0, 0};
  HANDLE reader = CreateThread(nullptr, 0, ReadStalledBody, &stalled, 0, nullptr);
  // Must come before SetTransferTimeoutsForTesting: by now the reader's request has taken the
  // product's time-outs, and the shortened ones no longer reach it.
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(stalled.opened, 20000));

  // Writes the request's time-outs into the body as text, since a lambda without captures can hand
  // something back only through the context. Returning 0 ends the transfer once they are read.
  TRANSFERCALLBACK readTimeouts = [](HINTERNET request, TransferEvent event, uint32_t, uint32_t,
                                     const void*, uint32_t, void* context) -> int {
    if (event != TransferEvent::Opened) return 1;
    std::string& body = static_cast<RECEIVED*>(context)->body;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
      DWORD value = 0;
      DWORD size = sizeof(value);
      // Wine's WinINet answers for the connect time-out of a request only.
      bool answered = InternetQueryOptionA(request, option, &value, &size) != FALSE;
      body += answered ? std::to_string(value) + " " : "- ";
    }
    return 0;
  };
  // The result is not checked because the callback stops this transfer on purpose.
  Get(Url(TestServer::Fault, "/empty"), 0, nullptr, readTimeouts);
  std::string connect = std::to_string(kDefaultTransferTimeouts.connect) + " ";
  std::string all = connect + std::to_string(kDefaultTransferTimeouts.send) + " " +
                    std::to_string(kDefaultTransferTimeouts.receive) + " ";
  // Two answers are accepted. With a connect time-out of 30000, for example, the text is "30000 -
  // - " where only that option can be queried, or else all three numbers.
  EXPECT_TRUE(received_.body == connect + "- - " || received_.body == all) << received_.body;

  const TRANSFERTIMEOUTS kShort = {1500, 1500, 1500};
  SetTransferTimeoutsForTesting(&kShort);
  struct CASE {
    const char* path;
    uint32_t flags;
    RESULT result;
  } cases[] = {
      {"/hang", 0, TRANSFER_E_OPENURL},
      {"/stall/100", 0, TRANSFER_E_READ},
      // A length that is not a number, on a connection kept open.
      {"/badlength", TRANSFER_ALLOW_NO_LENGTH, TRANSFER_E_READ},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.path);
    DWORD started = GetTickCount();
    EXPECT_FALSE(Get(Url(TestServer::Fault, c.path), c.flags));
    DWORD took = GetTickCount() - started;
    EXPECT_EQ(c.result, info_.result);
    EXPECT_NE(0u, info_.systemError);  // the time-out, as this WinINet names it
    // A failure before 1000 ms would not come from the 1500 ms time-out but from something like a
    // refused connection. The wide upper bound leaves room for a slow machine.
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 15000u);
  }
  // The response from the table again, now without the flag: it fails on its length instead of
  // waiting for a body until the time-out.
  EXPECT_FALSE(Get(Url(TestServer::Fault, "/badlength")));
  EXPECT_EQ(TRANSFER_E_LENGTH, info_.result);
  EXPECT_EQ(static_cast<uint32_t>(ERROR_HTTP_INVALID_HEADER), info_.systemError);

  // The thread writes into a variable on this stack, so it has to end before the checks below read
  // the fields and before the handles are closed.
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(reader, 120000));
  CloseHandle(reader);
  CloseHandle(stalled.opened);
  EXPECT_FALSE(stalled.ok);
  EXPECT_EQ(TRANSFER_E_READ, stalled.result);
  // The reader must have waited for about the full product time-out, which shows that the
  // shortened values set meanwhile did not touch it. The subtraction is unsigned and relies on a
  // receive time-out of at least 1000 ms.
  EXPECT_GE(stalled.took, kDefaultTransferTimeouts.receive - 1000);
  EXPECT_LT(stalled.took, kDefaultTransferTimeouts.receive + 15000);
}

// A cancel ends a transfer at once while WinINet waits for the server, long before
// the time-outs (30 s and more) would.
TEST_F(Transfer, CancelEndsABlockedTransferAtOnce) {
  struct CASE {
    const char* path;
    uint32_t flags;
  } cases[] = {
      {"/hang", 0},
      {"/stall/100", 0},
      {"/badlength", TRANSFER_ALLOW_NO_LENGTH},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.path);
    // Manual-reset, so the cancel stays visible however often or late the transfer looks at the
    // event.
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE canceller = CreateThread(
        nullptr, 0,
        [](void* event) -> DWORD {
          // Half a second lets the request get as far as waiting for the server, so the cancel
          // meets a blocked call and not one about to start.
          Sleep(500);
          SetEvent(event);
          return 0;
        },
        cancel, 0, nullptr);
    DWORD started = GetTickCount();
    EXPECT_FALSE(Get(Url(TestServer::Fault, c.path), c.flags, cancel));
    DWORD took = GetTickCount() - started;
    EXPECT_EQ(TRANSFER_E_ABORTED, info_.result);
    EXPECT_EQ(static_cast<uint32_t>(ERROR_CANCELLED), info_.systemError);
    // Covers the 500 ms delay plus slack, yet stays far below the shortest time-out, so a pass
    // can't be a time-out in disguise.
    EXPECT_LT(took, 5000u);
    // The thread must be done with SetEvent before the event is closed, also when Get returned
    // early.
    WaitForSingleObject(canceller, INFINITE);
    CloseHandle(canceller);
    CloseHandle(cancel);
  }
}

// Shows what a caller sees beside the result code. A missing length fails although the status is
// 200, and state becomes 1 only when the flag lets it through. In the "/short/" case 7000 of the
// 20000 announced bytes have already reached the callback when the transfer fails, so a receiver
// must be ready to discard what it got. An empty body of known length is a success.
TEST_F(Transfer, ResultCodesOfBadResponses) {
  struct CASE {
    const char* path;
    uint32_t flags;
    bool ok;
    RESULT result;
    uint32_t status;
    uint32_t state;
    size_t bodySize;
  } cases[] = {
      {"/status/404", 0, false, TRANSFER_E_STATUS, 404, 0, 0},
      {"/status/500", 0, false, TRANSFER_E_STATUS, 500, 0, 0},
      {"/nolength/5000", 0, false, TRANSFER_E_LENGTH, 200, 0, 0},
      {"/nolength/5000", TRANSFER_ALLOW_NO_LENGTH, true, TRANSFER_OK, 200, 1, 5000},
      {"/short/20000/7000", 0, false, TRANSFER_E_INCOMPLETE, 200, 0, 7000},
      {"/empty", 0, true, TRANSFER_OK, 200, 0, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.ok, Get(Url(TestServer::Fault, c.path), c.flags));
    EXPECT_EQ(c.result, info_.result);
    EXPECT_EQ(c.status, info_.httpStatus);
    EXPECT_EQ(c.state, info_.state);
    EXPECT_EQ(c.bodySize, received_.body.size());
    if (c.ok) {
      EXPECT_TRUE(received_.body == PatternBytes(c.bodySize));
    }
  }
}

TEST_F(Transfer, StopsWhenTheCallbackSaysSo) {
  // Has to be set before Get, which copies it into the fresh RECEIVED.
  stopAfterBytes_ = 4096;
  DWORD started = GetTickCount();
  EXPECT_FALSE(Get(Url(TestServer::Fault, "/slow/1000000")));
  EXPECT_EQ(TRANSFER_E_ABORTED, info_.result);
  EXPECT_LT(received_.body.size(), 1000000u);
  EXPECT_LT(GetTickCount() - started, 20000u);  // long before the body could have ended
}

// The fault server returns the request as the body, so the headers can be checked as they were
// sent.
TEST_F(Transfer, SendsTheLauncherAgentAndHeaders) {
  ASSERT_TRUE(Get(Url(TestServer::Fault, "/echo")));
  const std::string& request = received_.body;
  char agent[256];
  // The expected agent comes from the product's own function, so the first check proves only that
  // it is sent. The three checks on agent itself pin its text; the Windows version after "Windows
  // NT " is left open because it depends on the machine.
  BuildUserAgent(agent, sizeof(agent));
  EXPECT_NE(std::string::npos, request.find(std::string("User-Agent: ") + agent)) << request;
  EXPECT_NE(std::string::npos, request.find("Accept: */*")) << request;
  EXPECT_NE(std::string::npos, request.find("Accept-Encoding: identity")) << request;
  EXPECT_NE(std::string::npos, std::string(agent).find("; X64; WINE; PatchClient; +")) << agent;
  EXPECT_EQ(0u, std::string(agent).find("Tovanel/2.19.0.492 (Windows NT ")) << agent;
  EXPECT_NE(std::string::npos, std::string(agent).find(") loriat/1.10 qorlib/3.2")) << agent;
}

TEST(ComposeUrl, KeepsTo1023Characters) {
  char url[1024];
  std::string path(1023 - strlen("http://h/"), 'a');
  EXPECT_TRUE(ComposeUrl(url, sizeof(url), "http", "h", "/", path.c_str()));
  EXPECT_EQ(1023u, strlen(url));
  path += 'a';
  // One character more fails and leaves an empty string, not a shortened URL that would name
  // another file.
  EXPECT_FALSE(ComposeUrl(url, sizeof(url), "http", "h", "/", path.c_str()));
  EXPECT_STREQ("", url);
}

// DownloadPatchFile through a section's job: the events of a download and the "~vor" file.
class Download : public ::testing::Test {
 protected:
  // Temporary files go to a folder of this test alone, so that they can be counted.
  void SetUp() override {
    GetEnvironmentVariableA("TMP", previousTmp_, sizeof(previousTmp_));
    SetEnvironmentVariableA("TMP", temp_.Path().c_str());
  }
  void TearDown() override {
    // If TMP was not set, previousTmp_ is still empty, and passing null removes the variable again
    // instead of leaving the test folder in it.
    SetEnvironmentVariableA("TMP", previousTmp_[0] ? previousTmp_ : nullptr);
  }
  int TempFiles() {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((temp_.Path() + "\\~vor*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    // FindFirstFileA has already delivered a match, so it is counted before the next one is asked
    // for.
    do ++count; while (FindNextFileA(find, &found));
    FindClose(find);
    return count;
  }

  // The job works with recorder_ and run_ of the fixture and gets a session opened here, so each
  // test has to end it with Done. Bit 0 of webFlag decides whether a response without a length is
  // accepted.
  PATCHJOB* MakeJob(const std::string& host, int32_t webFlag) {
    PATCHJOBTEXTS texts = {"state.inf", "data.grf", "list.txt", "/", host.c_str(), "http"};
    PATCHJOBNUMBERS numbers = {0, 0, 0, webFlag, false};
    PATCHJOB* job = CreatePatchJobFromTexts(texts, numbers, recorder_.Events(), &run_);
    job->session = OpenInternetSession();
    return job;
  }
  // The session was opened by MakeJob and is closed here; the field is cleared so that
  // FreePatchJob is not given a closed handle.
  void Done(PATCHJOB* job) {
    InternetCloseHandle(job->session);
    job->session = nullptr;
    FreePatchJob(job);
  }

  CEventRecorder recorder_;
  PATCHRUNSTATE run_ = {};
  CTestFolder temp_{"download_temp"};
  char previousTmp_[MAX_PATH] = {};
};

TEST_F(Download, FailuresShowTheListedPath) {
  PATCHJOB* job = MakeJob(TestServerHost(TestServer::Fault), 0);
  CStream* stream = nullptr;
  EXPECT_FALSE(DownloadPatchFile(job, "status/404", job->webSite, &stream));
  EXPECT_EQ(nullptr, stream);
  // Getting shows only the last part of the path, while GetFailed shows it as listed, folder
  // included.
  EXPECT_EQ("Getting(404) GetFailed(status/404)", recorder_.StatusLine());
  recorder_.Clear();
  EXPECT_FALSE(DownloadPatchFile(job, "nolength/10", job->webSite, &stream));
  EXPECT_EQ("Getting(10) GetFailed(nolength/10)", recorder_.StatusLine());
  // 1100 characters don't fit the 1023 that ComposeUrl allows, so no URL can be built and the
  // status line has no Getting.
  std::string longPath(1100, 'x');
  recorder_.Clear();
  EXPECT_FALSE(DownloadPatchFile(job, longPath.c_str(), job->webSite, &stream));
  EXPECT_EQ("GetFailed(" + longPath + ")", recorder_.StatusLine());
  Done(job);
}

// Listens to OutputDebugStringA through the system's debug-output buffer.
class CDebugCapture {
 public:
  CDebugCapture() {
    // The lock, the events and the view must exist before the thread starts, because Listen uses
    // them at once.
    InitializeCriticalSection(&lock_);
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                  "DBWIN_BUFFER");
    ready_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
    data_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
    view_ = static_cast<char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 4096));
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Listen, this, 0, nullptr);
  }
  // The listener is stopped and joined first, since it reads the view and takes the lock until it
  // returns.
  ~CDebugCapture() {
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    for (HANDLE h : {thread_, stop_, data_, ready_, mapping_}) CloseHandle(h);
    UnmapViewOfFile(view_);
    DeleteCriticalSection(&lock_);
  }
  bool Ok() const { return view_ != nullptr; }
  std::string Text() {
    // OutputDebugStringA can return before the listener has copied the message, so the last line
    // gets a moment to arrive.
    Sleep(100);
    EnterCriticalSection(&lock_);
    std::string copy = text_;
    LeaveCriticalSection(&lock_);
    return copy;
  }

 private:
  // Follows the system's protocol: signal that the buffer is free, wait for a writer to fill it,
  // copy the text. The buffer must not be offered again before the copy is done, or the next
  // message could overwrite it.
  static DWORD WINAPI Listen(void* self) {
    CDebugCapture* capture = static_cast<CDebugCapture*>(self);
    HANDLE waits[2] = {capture->data_, capture->stop_};
    for (;;) {
      SetEvent(capture->ready_);
      // With both events set, the lower index wins, so a message already waiting is still taken
      // before the stop ends the loop.
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
      EnterCriticalSection(&capture->lock_);
      // The buffer starts with the writer's process id, a DWORD, and the text follows at offset 4.
      // strnlen keeps the read within the remaining 4092 bytes even without a terminator.
      capture->text_.append(capture->view_ + sizeof(DWORD), strnlen(capture->view_ + sizeof(DWORD), 4096 - sizeof(DWORD)));
      LeaveCriticalSection(&capture->lock_);
    }
  }

  CRITICAL_SECTION lock_;
  HANDLE mapping_, ready_, data_, stop_, thread_;
  char* view_;
  std::string text_;
};

TEST_F(Download, TraceLineCarriesResultStatusAndState) {
  // Must exist before the downloads start, as messages sent without a listener are lost.
  CDebugCapture capture;
  ASSERT_TRUE(capture.Ok());
  // The flag is 1 so that the download without a length succeeds and its line can show state 1.
  PATCHJOB* job = MakeJob(TestServerHost(TestServer::Fault), 1);
  CStream* stream = nullptr;
  EXPECT_FALSE(DownloadPatchFile(job, "status/404", job->webSite, &stream));
  CStreamRef ok;
  EXPECT_TRUE(DownloadPatchFile(job, "nolength/10", job->webSite, ok.put()));
  Done(job);
  std::string text = capture.Text();
  // The fields are the result in hexadecimal, the HTTP status and the state, so the two lines
  // cover a failed and a successful download.
  EXPECT_NE(std::string::npos, text.find("IDF Runes: A0000003-404-0\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find("IDF Runes: 20000000-200-1\r\n")) << text;
}

TEST_F(Download, WebFlagBitZeroAcceptsNoLength) {
  PATCHJOB* job = MakeJob(TestServerHost(TestServer::Fault), 1);
  CStreamRef stream;
  ASSERT_TRUE(DownloadPatchFile(job, "nolength/3000", job->webSite, stream.put()));
  uint64_t size = 0;
  ASSERT_TRUE(stream->GetSize(&size));
  EXPECT_EQ(3000u, size);
  // The 3000 here is the last part of the path, not a size; the length was unknown when the
  // download began.
  EXPECT_EQ("Getting(3000) Downloading", recorder_.StatusLine());
  Done(job);
}

TEST_F(Download, CancelMidwayShowsGetFailedAndRemovesTheFile) {
  PATCHJOB* job = MakeJob(TestServerHost(TestServer::Fault), 0);
  HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  job->cancelEvent = cancel;
  recorder_.CancelAt(cancel, 8192);  // once the slow body is flowing
  CStream* stream = nullptr;
  DWORD started = GetTickCount();
  // The canceller is the recorder itself, which sets the event from within the download, so no
  // second thread is needed.
  EXPECT_FALSE(DownloadPatchFile(job, "slow/1000000", job->webSite, &stream));
  EXPECT_LT(GetTickCount() - started, 20000u);
  EXPECT_EQ("Getting(1000000) Downloading GetFailed(slow/1000000)", recorder_.StatusLine());
  EXPECT_EQ(0, TempFiles());
  CloseHandle(cancel);
  // The test owns the event and has just closed it, so the job must let go of the handle before
  // Done frees it.
  job->cancelEvent = nullptr;
  Done(job);
}

TEST_F(Download, StreamsIntoTemporaryFileRemovedOnRelease) {
  ServedFolder("download");
  ASSERT_TRUE(WriteServedFile("download/sub/f.bin", PatternBytes(20000)));
  PATCHJOB* job = MakeJob(TestServerHost(TestServer::Http), 0);
  // A plain pointer, not a CStreamRef, so that the test decides when the stream is released.
  CStream* stream = nullptr;
  ASSERT_TRUE(DownloadPatchFile(job, "download/sub/f.bin", job->webSite, &stream));
  EXPECT_EQ("Getting(f.bin) Downloading", recorder_.StatusLine());
  EXPECT_EQ("file:20000/20000", recorder_.Calls().back());
  std::string bytes(20000, '\0');
  size_t done = 0;
  ASSERT_TRUE(stream->ReadAt(0, &bytes[0], bytes.size(), &done));
  EXPECT_TRUE(bytes == PatternBytes(20000));
  // The file exists as long as the stream is held, so it is counted before and after
  // StreamRelease; the second count shows that the release deletes it.
  EXPECT_EQ(1, TempFiles());
  StreamRelease(&stream);
  EXPECT_EQ(0, TempFiles());
  Done(job);
}

}  // namespace
