#pragma once
// The servers that the test run starts (tests/scripts): nginx over HTTP and HTTPS, and
// the scripted fault server. Ports come from files the fixtures write into the build tree.
#include <stdint.h>
#include <string>
#include <vector>

enum class TestServer {
  Http,
  Https,
  UntrustedHttps,
  Fault,
  Origin,  // download_servers.sh: nginx with ETags, slow, no-range and portal paths
  Proxy,   // download_servers.sh: the caching reverse proxy in front of Origin
};

// The port of a running server, 0 when its fixture did not run.
unsigned TestServerPort(TestServer server);
// "127.0.0.1:PORT" for HTTP and the fault server, "localhost:PORT" for HTTPS (the name
// in the certificate).
std::string TestServerHost(TestServer server);
// A fresh folder below nginx's document root, served as "/<name>/"; its Windows path.
std::string ServedFolder(const char* name);
// Writes a file below the document root ("name/file.txt").
bool WriteServedFile(const std::string& relative, const std::string& bytes);
// The Windows path of nginx's access log (every request of the run, HTTP and HTTPS).
std::string NginxAccessLog();
// The same for the download servers' origin (download_servers.sh).
std::string OriginFolder(const char* name);
bool WriteOriginFile(const std::string& relative, const std::string& bytes);
// The download servers' access log: PORT "REQUEST" STATUS BYTES "RANGE" "IF_RANGE" CACHE.
std::string DownloadAccessLog();
// A GET of the download servers' log.
struct DOWNLOADREQUEST {
  int status;
  long long bytes;    // of the body sent
  std::string range;  // the Range asked, "-" for none
  std::string port;   // of the server that answered (origin or proxy)
};
// The logged GETs of path ("/folder/file"), in the order they were logged.
std::vector<DOWNLOADREQUEST> DownloadRequests(const std::string& path);
// Bytes 0, 1, ... 255, 0, 1, ... of the given length (what the fault server sends).
std::string PatternBytes(size_t length);
