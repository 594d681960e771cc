// The texts of a client start and of the shortcut button: escape sequences, the
// salted digest, the parameters, and the query text of "ActionData".
#include <gtest/gtest.h>

#include <string>

#include "launch/adapter_mac.h"
#include "launch/client_launch.h"
#include "launch/desktop_shortcut.h"
#include "launch/escape_decode.h"
#include "launch/login_secret.h"
#include "launch/md5_digest.h"
#include "launch/misc_info.h"
#include "support/allocator.h"
#include "support/text.h"

namespace {

using std::string;

// Hashes exactly bytes.size() bytes, so NULs inside count, and returns the digest as lowercase
// hexadecimal. The failure text cannot equal a digest of 32 digits, so a hash that fails shows up
// as a plain mismatch.
string Md5Hex(const string& bytes) {
  uint8_t digest[MD5_DIGEST_SIZE];
  if (!ComputeMd5(bytes.data(), bytes.size(), digest)) return "<failed>";
  char hex[LOGIN_SECRET_SIZE];
  HexEncodeLower(hex, sizeof(hex), digest, sizeof(digest));
  return hex;
}

TEST(Md5, Rfc1321TestSuite) {
  struct CASE {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const CASE& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(DecodeEscapes, Sequences) {
  struct CASE {
    const char* text;
    bool ok;
    // A std::string, because a decoded text may hold a NUL: "\101\0\1234" becomes "A", NUL, "S"
    // (octal 123) and a plain "4", four bytes that a C string would cut after the first.
    string decoded;     // when ok
    // The offset in the source text of the backslash that opens the bad sequence, not of the digit
    // that breaks it: 1 for "a\x100", whose value passes 255.
    size_t errorAt;     // when not
  } cases[] = {
      {"plain", true, "plain", 0},
      {"\\a\\b\\f\\n\\r\\t\\v", true, "\a\b\f\n\r\t\v", 0},
      {"\\\\\\\"\\'\\?", true, "\\\"'?", 0},
      {"\\x41{password}", true, "A{password}", 0},
      {"\\x4a\\x4A\\x000041", true, "JJA", 0},   // as many hexadecimal digits as follow
      {"\\x41g", true, "Ag", 0},
      {"\\101\\0\\1234", true, string("A\0S4", 4), 0},  // at most three octal digits
      {"\\377", true, "\xff", 0},
      {"a\\\nb\\\r\nc\\\rd", true, "abcd", 0},   // line continuations
      {"\\400", false, "", 0},
      {"ab\\777", false, "", 2},
      {"abc\\", false, "", 3},                   // a backslash at the very end
      {"\\x", false, "", 0},
      {"\\xg", false, "", 0},
      {"a\\x100", false, "", 1},
      {"\\x-1", false, "", 0},
      {"\\x 41", false, "", 0},
      {"\\q", false, "", 0},
      {"\\8", false, "", 0},
  };
  for (const CASE& c : cases) {
    char out[64];
    // No row expects 99, so an offset that the decoder leaves unwritten shows as a mismatch.
    size_t length = 99, errorAt = 99;
    bool ok = DecodeEscapes(c.text, out, sizeof(out), &length, &errorAt);
    ASSERT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(string(out, length), c.decoded) << c.text;
      EXPECT_EQ(out[length], '\0') << c.text;
    } else {
      EXPECT_EQ(errorAt, c.errorAt) << c.text;
    }
  }
}

TEST(DecodeEscapes, OutputMustHoldTheBytesAndTheNul) {
  // "a\x42-" decodes to "aB-", three bytes that fill this buffer together with the NUL. The room
  // is measured on the decoded bytes, not on the longer source.
  char out[4];
  size_t length = 0, errorAt = 0;
  EXPECT_TRUE(DecodeEscapes("a\\x42-", out, 4, &length, &errorAt));
  EXPECT_EQ(length, 3u);
  EXPECT_FALSE(DecodeEscapes("abcd", out, 4, &length, &errorAt));
  // The offset of "d", the first character that would leave no place for the NUL.
  EXPECT_EQ(errorAt, 3u);
  EXPECT_FALSE(DecodeEscapes("", out, 0, &length, &errorAt));
}

TEST(ReplaceAll, NonOverlappingFromTheLeftIncludingNulBytes) {
  struct CASE {
    // Strings with a length, since data and result may hold NULs. In "aaa" the match at 0 uses up
    // two letters, and the single "a" left over cannot match "aa" again, which gives "ba".
    string data, pattern, replacement, result;
  } cases[] = {
      {"{p}x{p}", "{p}", "ab", "abxab"},
      {"aaa", "aa", "b", "ba"},
      {"none", "{p}", "zz", "none"},
      {string("{p}\0{p}", 7), "{p}", "pw", string("pw\0pw", 5)},
      {"{p}", "{p}", "", ""},
      {"", "{p}", "x", ""},
  };
  for (const CASE& c : cases) {
    char* out = nullptr;
    size_t length = 0;
    // The result comes back in a buffer that the caller releases with Free. Even an empty result
    // needs a buffer, because its terminator is read below.
    ASSERT_TRUE(ReplaceAll(c.data.data(), c.data.size(), c.pattern.data(), c.pattern.size(), c.replacement.data(),
                           c.replacement.size(), &out, &length));
    EXPECT_EQ(string(out, length), c.result);
    EXPECT_EQ(out[length], '\0');
    Free(out);
  }
}

TEST(LoginSecret, PasswordOrSaltedDigest) {
  struct CASE {
    bool hash;
    const char* salt;
    LOGINSECRETRESULT result;
    const char* secret;
  } cases[] = {
      {false, "", LOGINSECRET_OK, "hunter22"},
      {false, "ignored without hash", LOGINSECRET_OK, "hunter22"},
      {true, "", LOGINSECRET_OK, "cb95015a436fe976eb38e45455372032"},                       // MD5("hunter22")
      {true, "\\x41{password}", LOGINSECRET_OK, "a72d1e1081866dd22b4cbe992b2c8586"},        // MD5("Ahunter22")
      {true, "{password}\\0{password}", LOGINSECRET_OK, "f78f322eeecfb836c71fd8bbf7df9b35"},  // with a NUL between
      {true, "{password}", LOGINSECRET_OK, "cb95015a436fe976eb38e45455372032"},
      {true, "salt only", LOGINSECRET_NO_PLACEHOLDER, ""},
      {true, "\\400{password}", LOGINSECRET_BAD_ESCAPE, ""},
      {true, "{password}\\", LOGINSECRET_BAD_ESCAPE, ""},
  };
  for (const CASE& c : cases) {
    char secret[LOGIN_SECRET_SIZE];
    EXPECT_EQ(MakeLoginSecret("hunter22", c.hash, c.salt, secret), c.result) << c.salt;
    EXPECT_STREQ(secret, c.secret) << c.salt;
  }
}

TEST(ClientParameters, FormatsMaskingAndRoom) {
  // The first text brings its own trailing blank, as no separator is added before "-t:". The
  // information prefix and the secret then follow each other directly, while blanks are put around
  // the account name.
  CLIENTARGUMENTS login = {true, "C:\\game\\tovanel.exe -server eu ", "mac=0A0B0C0D0E0F&key=", "hunter22", "player", "-x 1"};
  char text[CLIENT_PARAMETERS_SIZE];
  ASSERT_TRUE(FormatClientParameters(login, false, text));
  EXPECT_STREQ(text, "C:\\game\\tovanel.exe -server eu -t:mac=0A0B0C0D0E0F&key=hunter22 player -x 1");
  // Masking replaces the secret alone; the adapter address and the account name stay readable.
  ASSERT_TRUE(FormatClientParameters(login, true, text));
  EXPECT_STREQ(text, "C:\\game\\tovanel.exe -server eu -t:mac=0A0B0C0D0E0F&key=******** player -x 1");

  // Without a login the whole "-t:" part and the account name are left out, so only the first text
  // and the extra one remain.
  CLIENTARGUMENTS plain = {false, "a ", "", "", "", "b"};
  ASSERT_TRUE(FormatClientParameters(plain, false, text));
  EXPECT_STREQ(text, "a b");

  // 1,023 characters fit; one more would be cut, which the client must never see.
  string extra(1023 - strlen("-t: player "), 'e');
  // With the other texts empty, "-t: player " is 11 characters, so the extra text has 1,012 to
  // reach 1,023 in all.
  CLIENTARGUMENTS full = {true, "", "", "", "player", extra.c_str()};
  EXPECT_TRUE(FormatClientParameters(full, false, text));
  EXPECT_EQ(strlen(text), 1023u);
  extra.push_back('e');
  // push_back may move the string's storage, so the pointer has to be taken again.
  full.extra = extra.c_str();
  EXPECT_FALSE(FormatClientParameters(full, false, text));
}

TEST(ClientParameters, InformationPrefix) {
  // Each byte gives two uppercase digits without separators, and leading zeros stay: 0x02 becomes
  // "02".
  const uint8_t mac[MAC_ADDRESS_SIZE] = {0x02, 0xfc, 0x00, 0xab, 0x10, 0x01};
  char prefix[INFO_PREFIX_SIZE];
  FormatInformationPrefix(0, mac, prefix);
  EXPECT_STREQ(prefix, "");
  FormatInformationPrefix(1, mac, prefix);
  EXPECT_STREQ(prefix, "mac=02FC00AB1001&key=");
  // Of the four values tried, 0 gives nothing, 2 gives the key name alone, and the odd ones put
  // the address before it.
  FormatInformationPrefix(2, mac, prefix);
  EXPECT_STREQ(prefix, "key=");
  FormatInformationPrefix(3, mac, prefix);
  EXPECT_STREQ(prefix, "mac=02FC00AB1001&key=");
}

// Two leading backslashes are not enough for a network path: "\\?\C:\" is local. After "\\?\" the
// path needs "UNC" in either letter case and a backslash right behind it, so "UNCX" does not
// count.
TEST(ClientParameters, NetworkPaths) {
  struct CASE {
    const char* path;
    bool network;
  } cases[] = {
      {"\\\\server\\share\\client.exe", true}, {"\\\\?\\UNC\\server\\share\\c.exe", true},
      {"\\\\?\\unc\\server\\c.exe", true},     {"\\\\?\\C:\\game\\client.exe", false},
      {"C:\\game\\client.exe", false},         {"\\game\\client.exe", false},
      {"\\\\?\\UNCX", false},
  };
  for (const CASE& c : cases) EXPECT_EQ(IsNetworkPath(c.path), c.network) << c.path;
}

// ParseQueryPairs over a copy, as "key=value" texts with "-" for a pair without "=".
struct PARSED {
  RESULT result;
  // The text's length when every pair was taken, otherwise the offset of the "&" before the first
  // pair that found no room.
  size_t stopAt;
  string pairs;
};
// The capacity must not exceed the four entries of the local array. The pairs are joined into a
// string of their own before the copy and the array go away, so the result points into neither.
PARSED Parse(const char* text, size_t capacity) {
  string copy = text;
  QUERYPAIR pairs[4];
  size_t found = 0;
  PARSED parsed = {0, 0, ""};
  parsed.result = ParseQueryPairs(&copy[0], pairs, capacity, &found, &parsed.stopAt);
  for (size_t i = 0; i < found; ++i) {
    if (i) parsed.pairs += "|";
    // A null value means that the pair had no "=", which differs from an empty value. Only the
    // first "=" splits, so "a=x=y" has the value "x=y".
    parsed.pairs += string(pairs[i].key) + (pairs[i].value ? "=" + string(pairs[i].value) : "-");
  }
  return parsed;
}

TEST(QueryPairs, Splitting) {
  struct CASE {
    const char* text;
    RESULT result;
    size_t stopAt;
    const char* pairs;
  } cases[] = {
      {"displayname=My%20Game", SUP_OK, 21, "displayname=My%20Game"},
      {"a=1&b=2", SUP_OK, 7, "a=1|b=2"},
      {"a=1&b=2&c=3", SUP_MORE, 7, "a=1|b=2"},  // the offset of the second "&"
      {"a=1&&b=2", SUP_OK, 8, "a=1|b=2"},      // empty pairs do not count
      {"&a=1&", SUP_OK, 5, "a=1"},
      {"flag&a=x=y", SUP_OK, 10, "flag-|a=x=y"},
      {"=v", SUP_OK, 2, "=v"},
      {"", SUP_OK, 0, ""},
  };
  for (const CASE& c : cases) {
    // Room for two pairs makes a third one give SUP_MORE, while the empty pair in "a=1&&b=2" takes
    // no place. Percent sequences pass through undecoded.
    PARSED parsed = Parse(c.text, 2);
    EXPECT_EQ(parsed.result, c.result) << c.text;
    EXPECT_EQ(parsed.stopAt, c.stopAt) << c.text;
    EXPECT_EQ(parsed.pairs, c.pairs) << c.text;
  }
}

TEST(QueryPairs, FindingValuesWithoutLetterCase) {
  char text[] = "DisplayName=first&flag&displayNAME=second";
  QUERYPAIR pairs[3];
  size_t found = 0, stopAt = 0;
  ASSERT_EQ(ParseQueryPairs(text, pairs, 3, &found, &stopAt), SUP_OK);
  EXPECT_STREQ(FindQueryValue(pairs, found, "displayname", 0, "none"), "first");
  // The index counts only pairs whose key matches, so 1 skips the "flag" between the two names. An
  // index past the last match gives the fallback.
  EXPECT_STREQ(FindQueryValue(pairs, found, "displayname", 1, "none"), "second");
  EXPECT_STREQ(FindQueryValue(pairs, found, "displayname", 2, "none"), "none");
  EXPECT_STREQ(FindQueryValue(pairs, found, "FLAG", 0, "none"), "none");  // no "="
  EXPECT_STREQ(FindQueryValue(pairs, found, "missing", 0, ""), "");
}

TEST(PercentDecode, BytesAndStrayPercents) {
  struct CASE {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"My%20Game", "My Game"}, {"%41%62%7e", "Ab~"}, {"100%", "100%"}, {"%zz%4", "%zz%4"},
      {"a%3Ab", "a:b"},         {"%%41", "%A"},
  };
  // A percent sign without two hexadecimal digits behind it is copied as it stands. In "%%41" the
  // first sign is followed by "%4" and stays, then "%41" becomes "A".
  for (const CASE& c : cases) {
    char out[32];
    ASSERT_TRUE(PercentDecode(c.text, out, sizeof(out))) << c.text;
    EXPECT_STREQ(out, c.decoded) << c.text;
  }
  char small[4];
  // Five source characters decode to "a b", which fills the four bytes with its NUL; "abcd" would
  // need a fifth.
  EXPECT_TRUE(PercentDecode("a%20b", small, sizeof(small)));
  EXPECT_FALSE(PercentDecode("abcd", small, sizeof(small)));
}

}  // namespace
