// tovanel-tool bini, run as the operator runs it.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "config/bini_document.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

// gtest builds a new fixture for each test, so no test sees another's files. The tool's working
// directory is folder_, which lets the tests pass bare names such as in.ini and find the results
// through File().
class BiniCommandTest : public ::testing::Test {
 protected:
  BiniCommandTest() : folder_("bini-tool") {}
  // A caller that passes no output string still gets the exit code; the printed text then goes to
  // local and is dropped.
  int Tool(const string& arguments, string* output = nullptr) {
    string local;
    return RunProcess("\"" + BinaryPath("app\\tovanel-tool.exe") + "\" " + arguments, folder_.Path().c_str(),
                      20000, output ? output : &local);
  }
  string File(const char* name) const { return folder_.File(name); }
  CTestFolder folder_;
};

// The input mixes the forms compile has to accept: a comment line, spaces around "=", a quoted
// value with outer spaces, an empty value, dotted key names and a second [loriat] section that
// differs from the first only in letter case.
const char kIni[] =
    "; operator's notes\r\n"
    "[Loriat]\r\n"
    "ConfigIsReady = 1\r\n"
    "Padded=\"  x  \"\r\n"
    "Empty=\r\n"
    "IDC_USERNAME.DisplayName=Hero\r\n"
    "IDC_PASSWORD.DisplayName=#1131\r\n"
    "[Loriat.Buttons.START#1]\r\n"
    "DisplayName=#1005\r\n"
    "[loriat]\r\n"
    "FontSize=10\r\n";

// Compared with kIni, the comment and the spaces around "=" are gone, the quotes that protect
// outer spaces stay, and FontSize has moved up because [loriat] and [Loriat] are one section. Line
// ends are bare LF, so output is compared through Unix().
const char kDump[] =
    "[Loriat]\n"
    "ConfigIsReady=1\n"
    "Padded=\"  x  \"\n"
    "Empty=\n"
    "IDC_USERNAME.DisplayName=Hero\n"
    "IDC_PASSWORD.DisplayName=#1131\n"
    "FontSize=10\n"
    "\n"
    "[Loriat.Buttons.START#1]\n"
    "DisplayName=#1005\n";

string Unix(string text) {
  string out;
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

TEST_F(BiniCommandTest, CompileThenDumpGivesTheKeysInFileOrder) {
  ASSERT_TRUE(WriteWholeFile(File("in.ini"), kIni));
  string output;
  ASSERT_EQ(Tool("bini compile in.ini out.bini", &output), 0) << output;
  string bytes;
  ASSERT_TRUE(ReadWholeFile(File("out.bini"), &bytes));
  // Stops the test before bytes[5] is read from a result too short to have that byte.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 4), "BIni");
  EXPECT_EQ(bytes[5], 1) << "compressed";

  ASSERT_EQ(Tool("bini dump out.bini", &output), 0) << output;
  EXPECT_EQ(Unix(output), kDump);

  // A dump compiles back to the same configuration.
  ASSERT_TRUE(WriteWholeFile(File("again.ini"), output));
  ASSERT_EQ(Tool("bini compile again.ini again.bini", &output), 0) << output;
  ASSERT_EQ(Tool("bini dump again.bini", &output), 0) << output;
  // The round trip is judged by the dump text, not by comparing the two .bini files byte for byte.
  EXPECT_EQ(Unix(output), kDump);
}

// A key the launcher could not check signatures with would stop every patch run.
TEST_F(BiniCommandTest, CompileRefusesASignatureKeyThatIsNotP256) {
  // Public keys openssl made: a P-256 key, its compressed form, and a P-384 key.
  const char p256[] =
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEXT3Hhc+JKH6KIMs0DzIbX0nCWebevbcGuJF/Nx4I2m2xFKZJeH91nyWge2lW5ojD5Wg5hEAk01E9K1uYYDF08g==";
  const char compressed[] = "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACyglfnofAgsX8OuS7vydQZa/MOlUifQ/aWH7KwvRuGQw=";
  const char p384[] =
      "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEqtk8Kx1MHK/jtAF4qbPZMB6mjMQKtAVi6d8FxcJkcX53nlaxEkbwyIlJ5rPbNT9DLoDW1z6Y"
      "6PRBorz+jlA4//qd0NKcNSc56L4s8d7N2J7FqjV00wcKtzHqRj1QBCuf";
  struct CASE {
    const char* key;
    int code;
    const char* message;
  } cases[] = {
      {p256, 0, nullptr},
      {"", 0, nullptr},
      {compressed, 1, "[Loriat] \"PatchSignatureKey\": a compressed point"},
      {p384, 1, "[Loriat] \"PatchSignatureKey\": an EC key of another curve"},
      {"MFkw EwYH", 1, "[Loriat] \"PatchSignatureKey\": not one line of base64"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.key);
    // The planted text tells both outcomes apart: a refusal must leave "previous" in place, a
    // success must have replaced it.
    ASSERT_TRUE(WriteWholeFile(File("out.bini"), "previous"));
    // The key is written in small letters with spaces around "=", yet the messages quote it as
    // "PatchSignatureKey": the check has to find it in any letter case.
    ASSERT_TRUE(WriteWholeFile(File("key.ini"), string("[Loriat]\r\nConfigIsReady=1\r\npatchsignaturekey = ") +
                                                    c.key + "\r\n"));
    string output;
    EXPECT_EQ(Tool("bini compile key.ini out.bini", &output), c.code) << output;
    string bytes;
    ASSERT_TRUE(ReadWholeFile(File("out.bini"), &bytes));
    if (c.message) {
      EXPECT_NE(output.find(string("key.ini: ") + c.message), string::npos) << output;
      EXPECT_EQ(bytes, "previous");
    } else {
      EXPECT_EQ(bytes.substr(0, 4), "BIni");
    }
  }
}

TEST_F(BiniCommandTest, BadInputFailsClearlyAndLeavesTheOutputAlone) {
  ASSERT_TRUE(WriteWholeFile(File("out.bini"), "previous"));
  // The third line has no "=", hence the "bad.ini:3:" expected below.
  ASSERT_TRUE(WriteWholeFile(File("bad.ini"), "[Loriat]\r\nA=1\r\nnot a key line\r\n"));
  string output;
  EXPECT_EQ(Tool("bini compile bad.ini out.bini", &output), 1);
  EXPECT_NE(output.find("bad.ini:3:"), string::npos) << output;
  string kept;
  ASSERT_TRUE(ReadWholeFile(File("out.bini"), &kept));
  EXPECT_EQ(kept, "previous");

  EXPECT_EQ(Tool("bini compile missing.ini out.bini", &output), 1);
  EXPECT_NE(output.find("missing.ini"), string::npos) << output;

  ASSERT_TRUE(WriteWholeFile(File("in.ini"), kIni));
  ASSERT_EQ(Tool("bini compile in.ini good.bini", &output), 0) << output;
  string good;
  ASSERT_TRUE(ReadWholeFile(File("good.bini"), &good));
  // Three bytes less leave the header whole and damage the end of the document.
  ASSERT_TRUE(WriteWholeFile(File("cut.bini"), good.substr(0, good.size() - 3)));
  EXPECT_EQ(Tool("bini dump cut.bini", &output), 1);
  EXPECT_NE(output.find("cut.bini"), string::npos) << output;
  EXPECT_EQ(output.find("[Loriat]"), string::npos) << "nothing of a damaged document is printed";
  // INI text is no BIni document, so dump has to fail with this error number in its message.
  EXPECT_EQ(Tool("bini dump in.ini", &output), 1);
  EXPECT_NE(output.find("0xE0000012"), string::npos) << output;
}

TEST_F(BiniCommandTest, UsageErrorsAndHelp) {
  string output;
  // Exit code 2 stands for a wrong command line, 1 for input that could not be processed, and
  // asking for help is a success.
  EXPECT_EQ(Tool("bini", &output), 2);
  EXPECT_NE(output.find("bini compile"), string::npos) << output;
  EXPECT_EQ(Tool("bini frob x", &output), 2);
  EXPECT_EQ(Tool("bini compile only-one.ini", &output), 2);
  EXPECT_EQ(Tool("help", &output), 0);
  EXPECT_NE(output.find("bini"), string::npos) << output;
}

}  // namespace
