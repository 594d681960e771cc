/*
 * Builds reference installations for the repair tests and reads folders and archives back as maps
 * that can be compared. MakeReference creates the content in memory, WriteInstallation puts it on
 * disk, and ServeReference does so under the test server's folder and then has the tool make the
 * manifest. Snapshot and ArchiveContents map names to bytes, with markers such as "<dir>" where
 * there are no bytes to give. Content depends only on its arguments, so a reference can be made
 * again identically.
 */
#include "patcher/repair/tests/repair_fixture.h"

#include <windows.h>

#include "patcher/grf/grf_archive.h"
#include "patcher/grf/grf_update.h"
#include "patcher/tests/test_servers.h"
#include "support/file_stream.h"
#include "tests/helpers/test_env.h"

namespace {

// Deterministic bytes that compress somewhat, as game data does.
std::string Content(uint32_t seed, size_t length) {
  std::string out;
  out.reserve(length);
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < length) {
    x = x * 1103515245u + 12345u;
    // About one step in three writes a text row, which repeats and so compresses; the others write
    // a single byte.
    if ((x >> 16) % 3 == 0) {
      out += "texture row " + std::to_string(x % 97) + "\n";
    } else {
      out.push_back(static_cast<char>(x >> 24));
    }
  }
  // The last row can run past the length, so the excess is cut off.
  out.resize(length);
  return out;
}

std::string Windows(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Keys use "/" as the manifest's paths do, while the disk is read with "\". A folder that cannot
// be listed adds nothing.
void SnapshotInto(const std::string& root, const std::string& relative, std::map<std::string, std::string>* out) {
  WIN32_FIND_DATAA found;
  std::string pattern = root + (relative.empty() ? "" : "\\" + Windows(relative)) + "\\*";
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    // Following these two would recurse without end.
    if (name == "." || name == "..") continue;
    std::string child = relative.empty() ? name : relative + "/" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[child] = "<dir>";
      SnapshotInto(root, child, out);
    } else {
      std::string bytes;
      ReadWholeFile(root + "\\" + Windows(child), &bytes);
      (*out)[child] = bytes;
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

struct COLLECT {
  GRFARCHIVE* archive;
  std::map<std::string, std::string>* out;
};

bool CollectEntry(uint32_t, uint32_t, const GRFENTRY* e, void* context) {
  COLLECT* c = static_cast<COLLECT*>(context);
  std::string data(e->realSize, '\0');
  // The size passed includes the string's own terminator, so even an empty entry offers one byte.
  // A failed read is recorded and the listing goes on.
  if (!GrfReadEntry(c->archive, e, &data[0], data.size() + 1)) data = "<undecodable>";
  (*c->out)[e->name] = data;
  return true;
}

}  // namespace

REFERENCE MakeReference(size_t entryCount, size_t entryBytes) {
  REFERENCE r;
  r.files["readme.txt"] = "Read me first.\r\n" + Content(1, 300);
  r.files["data/sub/a.bin"] = Content(2, 70000);
  r.files["data/sub/deep/b.txt"] = Content(3, 1234);
  r.files["bgm/01.bin"] = Content(4, 20000);
  r.files["bgm/02 theme.bin"] = Content(5, 5000);
  r.files["empty.txt"] = "";
  for (size_t i = 0; i < entryCount; ++i) {
    std::string name;
    if (i % 3 == 1)
      // Double-byte names as the client's code page writes them (Shift-JIS bytes).
      name = "data\\\x83\x65\x83\x4C\x83\x58\x83\x60\x83\x83\\" + std::to_string(i) + "\x82\xA0.bmp";
    else
      name = "data\\texture\\tex" + std::to_string(i) + ".bmp";
    // Entries 7, 57, 107 and so on are empty. The others run from half of entryBytes to just under
    // one and a half times it: with 1000, entry 1 gets 500 + 919 = 1419 bytes. entryBytes must not
    // be 0 when there are entries, as it is a divisor.
    size_t length = i % 50 == 7 ? 0 : entryBytes / 2 + (i * 7919) % entryBytes;
    // Seeds from 100 up keep the entries apart from the plain files, which use 1 to 5.
    r.grf.entries.push_back({name, Content(static_cast<uint32_t>(100 + i), length)});
  }
  return r;
}

bool WriteInstallation(const std::string& folder, const REFERENCE& reference) {
  CreateFolderPath(folder.c_str());
  for (const auto& f : reference.files) {
    std::string path = folder + "\\" + Windows(f.first);
    CreateFolderPath(path.substr(0, path.rfind('\\')).c_str());
    if (!WriteWholeFile(path, f.second)) return false;
  }
  std::string archive = folder + "\\data.grf";
  // Entries of an earlier archive must not remain among the new ones.
  DeleteFileA(archive.c_str());
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(archive.c_str(), GRF_REUSESPACE, &result, &a)) return false;
  bool ok = true;
  // After the first failure nothing more is added and the commit is skipped, but the archive is
  // still closed.
  for (const auto& e : reference.grf.entries) ok = ok && GrfAddData(a, e.first.c_str(), e.second.data(), e.second.size());
  ok = ok && GrfCommit(a);
  GrfClose(&a);
  // The state is stored lowest byte first: 258 becomes 02 01 00 00.
  uint8_t state[4] = {static_cast<uint8_t>(reference.state), static_cast<uint8_t>(reference.state >> 8),
                      static_cast<uint8_t>(reference.state >> 16), static_cast<uint8_t>(reference.state >> 24)};
  return ok && WriteWholeFile(folder + "\\state.inf", std::string(reinterpret_cast<char*>(state), 4));
}

// The extra text lands in section "Loriat" unless it opens its own. It must end with a line break,
// or the next section header would join its last line.
std::string RepairConfigText(const std::string& host, const std::string& name, const std::string& extra) {
  return "[Loriat]\r\nConfigIsReady=1\r\nRepairSite=" + host + "\r\nRepairProt=http\r\nRepairManifest=/repair/" + name +
         "/manifest.gz\r\nRepairPath=/repair/" + name + "/ref/\r\n" + extra +
         "[Loriat.Patchers.main]\r\nInfFile=state.inf\r\nPakFile=data.grf\r\nWebList=list.txt\r\nWebPath=/repair/" + name +
         "/patches/\r\nWebSite=" + host + "\r\nWebProt=http\r\n";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

int RunRepairTool(const std::string& arguments, std::string* output, unsigned timeoutMs) {
  return RunProcess(Quoted(BinaryPath("app\\tovanel-tool.exe")) + " " + arguments, nullptr, timeoutMs, output);
}

// Returns the served folder, or an empty string on failure. The folder names must match the URL
// paths in RepairConfigText. toolOutput is filled even when the tool fails, but not when the
// installation could not be written.
std::string ServeReference(const std::string& name, const REFERENCE& reference, std::string* toolOutput) {
  std::string served = ServedFolder(("repair\\" + name).c_str());
  std::string ref = served + "\\ref";
  if (!WriteInstallation(ref, reference)) return "";
  std::string config = served + "\\maker.ini";
  WriteWholeFile(config, RepairConfigText("127.0.0.1", name));
  std::string output;
  int code = RunRepairTool("manifest " + Quoted(ref) + " " + Quoted(served + "\\manifest.gz") + " --config " + Quoted(config),
                           &output);
  if (toolOutput) *toolOutput = output;
  return code == 0 ? served : "";
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  SnapshotInto(folder, "", &out);
  return out;
}

std::map<std::string, std::string> ArchiveContents(const std::string& path) {
  std::map<std::string, std::string> out;
  GRFARCHIVE* a = nullptr;
  RESULT result = 0;
  if (!GrfOpenFile(path.c_str(), GRF_READONLY, &result, &a)) {
    // The marker keeps an archive that cannot be opened from comparing equal to an empty one.
    out["<unreadable>"] = "";
    return out;
  }
  COLLECT c = {a, &out};
  if (!GrfForEachEntry(a, CollectEntry, &c, GRF_EACH_SORTED)) out["<unlisted>"] = "";
  GrfClose(&a);
  return out;
}

// Adds a "<dir>" for each parent folder: "data/sub/a.bin" gives "data" and "data/sub". The
// data.grf and state.inf that WriteInstallation also writes are not included, so a comparison has
// to account for them.
std::map<std::string, std::string> ExpectedSnapshot(const REFERENCE& reference) {
  std::map<std::string, std::string> out = reference.files;
  for (const auto& f : reference.files) {
    for (size_t at = f.first.find('/'); at != std::string::npos; at = f.first.find('/', at + 1))
      out[f.first.substr(0, at)] = "<dir>";
  }
  return out;
}
