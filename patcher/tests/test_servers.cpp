#include "patcher/tests/test_servers.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

const char* PortFile(TestServer server) {
  switch (server) {
    case TestServer::Http: return "test-servers/nginx/http_port";
    case TestServer::Https: return "test-servers/nginx/https_port";
    case TestServer::UntrustedHttps: return "test-servers/nginx/untrusted_port";
    case TestServer::Fault: return "test-servers/fault/port";
    case TestServer::Origin: return "test-servers/downloads/origin_port";
    case TestServer::Proxy: return "test-servers/downloads/proxy_port";
  }
  return "";
}

std::string DocumentRoot() { return BinaryPath("test-servers/nginx/www"); }
std::string OriginRoot() { return BinaryPath("test-servers/downloads/www"); }

bool WriteBelow(const std::string& root, const std::string& relative, const std::string& bytes) {
  std::string path = root + "\\" + relative;
  for (char& c : path) if (c == '/') c = '\\';
  std::string folder = path.substr(0, path.rfind('\\'));
  CreateFolderPath(folder.c_str());
  return WriteWholeFile(path, bytes);
}

}  // namespace

unsigned TestServerPort(TestServer server) {
  std::string text;
  if (!ReadWholeFile(BinaryPath(PortFile(server)), &text)) return 0;
  return static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10));
}

std::string TestServerHost(TestServer server) {
  bool https = server == TestServer::Https || server == TestServer::UntrustedHttps;
  return (https ? "localhost:" : "127.0.0.1:") + std::to_string(TestServerPort(server));
}

std::string ServedFolder(const char* name) {
  std::string path = DocumentRoot() + "\\" + name;
  // Files left by an earlier test would otherwise still be served.
  RemoveTree(path);
  CreateFolderPath(path.c_str());
  return path;
}

bool WriteServedFile(const std::string& relative, const std::string& bytes) {
  return WriteBelow(DocumentRoot(), relative, bytes);
}

std::string OriginFolder(const char* name) {
  std::string path = OriginRoot() + "\\" + name;
  RemoveTree(path);
  CreateFolderPath(path.c_str());
  return path;
}

bool WriteOriginFile(const std::string& relative, const std::string& bytes) {
  return WriteBelow(OriginRoot(), relative, bytes);
}

std::string DownloadAccessLog() { return BinaryPath("test-servers/downloads/logs/access.log"); }

std::vector<DOWNLOADREQUEST> DownloadRequests(const std::string& path) {
  std::string log;
  std::vector<DOWNLOADREQUEST> out;
  if (!ReadWholeFile(DownloadAccessLog(), &log)) return out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    size_t request = line.find("\"GET " + path + " ");
    if (request == std::string::npos) continue;
    size_t rest = line.find("\" ", request);
    if (rest == std::string::npos) continue;
    DOWNLOADREQUEST entry = {};
    entry.port = line.substr(0, line.find(' '));
    char range[128] = {};
    sscanf(line.c_str() + rest + 2, "%d %lld \"%127[^\"]", &entry.status, &entry.bytes, range);
    entry.range = range;
    out.push_back(entry);
  }
  return out;
}

std::string NginxAccessLog() { return BinaryPath("test-servers/nginx/logs/access.log"); }

std::string PatternBytes(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i & 0xFF);
  return bytes;
}
