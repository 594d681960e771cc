// SHA-256, base64, the P-256 curve check, public keys, DER signatures and signing keys,
// against what openssl and sha256sum make (the signing fixtures, made at every run).
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "support/base64.h"
#include "support/p256_curve.h"
#include "support/p256_public_key.h"
#include "support/p256_signature.h"
#include "support/p256_signing_key.h"
#include "support/sha256.h"
#include "support/stream.h"
#include "tests/helpers/test_env.h"

namespace {

using std::string;

string Fixture(const char* relative) {
  string bytes;
  EXPECT_TRUE(ReadWholeFile(BinaryPath((string("fixtures\\signing\\") + relative).c_str()), &bytes)) << relative;
  return bytes;
}

const uint8_t* Bytes(const string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

string Hex(const uint8_t* digest) {
  char text[SHA256_HEX_SIZE];
  FormatSha256Hex(digest, text);
  return text;
}

P256PUBLICKEY KeyOf(const char* name) {
  P256PUBLICKEY key = {};
  EXPECT_EQ(ParseP256PublicKeyText(Fixture(name).c_str(), &key), P256KeyProblem::None) << name;
  return key;
}

string Digest(const string& message) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  EXPECT_TRUE(ComputeSha256(message.data(), message.size(), digest));
  return string(reinterpret_cast<char*>(digest), sizeof(digest));
}

TEST(Sha256, KnownDigestsWholeAndInPiecesAndFromAStream) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  ASSERT_TRUE(ComputeSha256("", 0, digest));
  EXPECT_EQ(Hex(digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  ASSERT_TRUE(ComputeSha256("abc", 3, digest));
  EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // A million "a", in pieces that do not line up with the hash's blocks, and from a
  // stream of more than one read block.
  string million(1000000, 'a');
  CSha256 pieces;
  for (size_t at = 0; at < million.size(); at += 777)
    ASSERT_TRUE(pieces.Update(&million[at], million.size() - at < 777 ? million.size() - at : 777));
  ASSERT_TRUE(pieces.Finish(digest));
  EXPECT_EQ(Hex(digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  CStreamRef stream;
  ASSERT_TRUE(CreateMemoryStream(&million[0], million.size(), stream.put()));
  uint64_t size = 0;
  ASSERT_TRUE(ComputeStreamSha256(stream.get(), digest, &size));
  EXPECT_EQ(size, million.size());
  EXPECT_EQ(Hex(digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  uint8_t parsed[SHA256_DIGEST_SIZE];
  EXPECT_TRUE(ParseSha256Hex("CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0", 64, parsed));
  EXPECT_EQ(Hex(parsed), Hex(digest));
  EXPECT_FALSE(ParseSha256Hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd", 63, parsed));
  EXPECT_FALSE(ParseSha256Hex("gdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", 64, parsed));
}

TEST(Sha256, OneObjectGivesDigestAfterDigest) {
  CSha256 hash;
  uint8_t digest[SHA256_DIGEST_SIZE];
  // Begun at construction: a Begin before anything was added changes nothing.
  ASSERT_TRUE(hash.Begin());
  ASSERT_TRUE(hash.Update("abc", 3));
  ASSERT_TRUE(hash.Finish(digest));
  EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A finished digest takes nothing more until the next one is begun.
  EXPECT_FALSE(hash.Update("abc", 3));
  EXPECT_FALSE(hash.Finish(digest));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(hash.Of("", 0, digest));
    EXPECT_EQ(Hex(digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ASSERT_TRUE(hash.Of("abc", 3, digest));
    EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  // A digest left half made is dropped by the next Begin, not continued.
  ASSERT_TRUE(hash.Begin());
  ASSERT_TRUE(hash.Update("xyz", 3));
  ASSERT_TRUE(hash.Begin());
  ASSERT_TRUE(hash.Update("abc", 3));
  ASSERT_TRUE(hash.Finish(digest));
  EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The provider is shared by every thread; each thread's object gives its own digests.
TEST(Sha256, ThreadsHashSideBySide) {
  constexpr int kThreads = 8;
  struct WORK {
    std::string input;
    std::string expected;
    int wrong;
  } work[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    work[i].input = std::string(100000 + i * 4099, static_cast<char>('a' + i));
    work[i].expected = Digest(work[i].input);
    work[i].wrong = 0;
  }
  auto run = [](void* parameter) -> DWORD {
    WORK* w = static_cast<WORK*>(parameter);
    CSha256 hash;
    for (int round = 0; round < 200; ++round) {
      uint8_t digest[SHA256_DIGEST_SIZE];
      size_t half = w->input.size() / 2;
      bool ok = hash.Begin() && hash.Update(w->input.data(), half) &&
                hash.Update(w->input.data() + half, w->input.size() - half) && hash.Finish(digest);
      if (!ok || std::string(reinterpret_cast<char*>(digest), sizeof(digest)) != w->expected) ++w->wrong;
    }
    return 0;
  };
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = CreateThread(nullptr, 0, run, &work[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  for (int i = 0; i < kThreads; ++i) {
    CloseHandle(threads[i]);
    EXPECT_EQ(work[i].wrong, 0) << "thread " << i;
  }
}

TEST(Base64, StrictFormTakesOnlyOneCanonicalLine) {
  struct CASE {
    const char* text;
    const char* decoded;  // null: refused
  } cases[] = {
      {"aGVsbG8=", "hello"}, {"aGVsbG8h", "hello!"}, {"aGVsbA==", "hell"},
      {"aGVsbG8", nullptr},         // not a multiple of four
      {"aGVs bG8=", nullptr},       // a blank inside
      {"aGVsbG8=\n", nullptr},      // a line end
      {" aGVsbG8=", nullptr},       // a blank before
      {"aG=sbG8=", nullptr},        // padding inside
      {"aGVsbG8*", nullptr},        // not of the alphabet
      {"====", nullptr}, {"", nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t out[16];
    size_t size = 0;
    bool ok = DecodeBase64Strict(c.text, strlen(c.text), out, sizeof(out), &size);
    EXPECT_EQ(ok, c.decoded != nullptr);
    if (ok && c.decoded) {
      EXPECT_EQ(string(reinterpret_cast<char*>(out), size), c.decoded);
    }
  }
  uint8_t small[4];
  size_t size = 0;
  EXPECT_FALSE(DecodeBase64Strict("aGVsbG8=", 8, small, sizeof(small), &size)) << "no room, no write beyond it";
}

TEST(P256Curve, GeneratorIsOnTheCurveAndItsNeighboursAreNot) {
  // FIPS 186-4, D.1.2.3.
  const uint8_t gx[32] = {0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC, 0xE6, 0xE5, 0x63, 0xA4, 0x40, 0xF2,
                          0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB, 0x33, 0xA0, 0xF4, 0xA1, 0x39, 0x45, 0xD8, 0x98, 0xC2, 0x96};
  const uint8_t gy[32] = {0x4F, 0xE3, 0x42, 0xE2, 0xFE, 0x1A, 0x7F, 0x9B, 0x8E, 0xE7, 0xEB, 0x4A, 0x7C, 0x0F, 0x9E, 0x16,
                          0x2B, 0xCE, 0x33, 0x57, 0x6B, 0x31, 0x5E, 0xCE, 0xCB, 0xB6, 0x40, 0x68, 0x37, 0xBF, 0x51, 0xF5};
  EXPECT_TRUE(IsOnP256Curve(gx, gy));
  uint8_t y[32];
  memcpy(y, gy, 32);
  y[31] ^= 1;
  EXPECT_FALSE(IsOnP256Curve(gx, y));
  // -G = (x, p - y) is on the curve too.
  const uint8_t p[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    int d = p[i] - gy[i] - borrow;
    borrow = d < 0;
    y[i] = static_cast<uint8_t>(d + (borrow ? 256 : 0));
  }
  EXPECT_TRUE(IsOnP256Curve(gx, y));
  // Coordinates at or above the prime are refused even where they would fit mod p.
  EXPECT_FALSE(IsOnP256Curve(p, gy));
  uint8_t zero[32] = {};
  EXPECT_FALSE(IsOnP256Curve(zero, zero));
  // Every key openssl made lies on it.
  for (const char* name : {"keys\\a.b64", "keys\\b.b64"}) {
    P256PUBLICKEY key = KeyOf(name);
    EXPECT_TRUE(IsOnP256Curve(key.x, key.y)) << name;
  }
}

TEST(P256PublicKey, OnlyAnUncompressedP256KeyInOneLineOfBase64IsTaken) {
  string good = Fixture("keys\\a.b64");
  string der = Fixture("keys\\a.der");
  auto encode = [](const string& bytes) {
    char text[1024];
    EXPECT_TRUE(EncodeBase64Line(Bytes(bytes), bytes.size(), text, sizeof(text)));
    return string(text);
  };
  struct CASE {
    const char* what;
    string text;
    P256KeyProblem expected;
  } cases[] = {
      {"openssl's key a", good, P256KeyProblem::None},
      {"openssl's key b", Fixture("keys\\b.b64"), P256KeyProblem::None},
      {"a P-384 key", Fixture("keys\\p384.b64"), P256KeyProblem::OtherCurve},
      {"an RSA key", Fixture("keys\\rsa.b64"), P256KeyProblem::NotEcKey},
      {"an Ed25519 key", Fixture("keys\\ed25519.b64"), P256KeyProblem::NotEcKey},
      {"a compressed point", Fixture("keys\\a-compressed.b64"), P256KeyProblem::CompressedPoint},
      {"explicit curve parameters", Fixture("keys\\a-explicit.b64"), P256KeyProblem::OtherCurve},
      {"a point off the curve", Fixture("keys\\a-off-curve.b64"), P256KeyProblem::NotOnCurve},
      {"a line end after it", good + "\n", P256KeyProblem::NotBase64},
      {"a blank inside", good.substr(0, 40) + " " + good.substr(40), P256KeyProblem::NotBase64},
      {"the PEM form", Fixture("keys\\a.pub.pem"), P256KeyProblem::NotBase64},
      {"cut short", good.substr(0, good.size() - 4), P256KeyProblem::NotKeyInfo},
      {"a byte after the structure", encode(der + "x"), P256KeyProblem::NotKeyInfo},
      {"the bare point", encode(der.substr(26)), P256KeyProblem::NotKeyInfo},
      {"empty", "", P256KeyProblem::NotBase64},
      {"far too long", string(4096, 'A'), P256KeyProblem::NotBase64},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    P256PUBLICKEY key;
    EXPECT_EQ(ParseP256PublicKeyText(c.text.c_str(), &key), c.expected);
  }
  // Written back, the key is openssl's line again; its fingerprint is sha256sum's.
  P256PUBLICKEY key = KeyOf("keys\\a.b64");
  char text[P256_PUBLIC_KEY_TEXT_SIZE];
  ASSERT_TRUE(FormatP256PublicKeyText(key, text));
  EXPECT_EQ(text, good);
  char fingerprint[SHA256_HEX_SIZE];
  ASSERT_TRUE(FormatP256Fingerprint(key, fingerprint));
  EXPECT_EQ(string(fingerprint) + "\n", Fixture("keys\\a.fingerprint"));
}

TEST(P256Signature, OpensslSignaturesOfEveryLengthVerifyAndComeBackByteForByte) {
  P256PUBLICKEY a = KeyOf("keys\\a.b64");
  P256PUBLICKEY b = KeyOf("keys\\b.b64");
  for (const char* name : {"plain", "short", "long"}) {
    SCOPED_TRACE(name);
    string message = Fixture((string("messages\\") + name + ".txt").c_str());
    string der = Fixture((string("messages\\") + name + ".sig").c_str());
    string digest = Digest(message);
    uint8_t rs[P256_SIGNATURE_SIZE];
    ASSERT_TRUE(DecodeP256Signature(Bytes(der), der.size(), rs));
    uint8_t again[P256_MAX_DER_SIGNATURE_SIZE];
    size_t length = EncodeP256Signature(rs, again);
    EXPECT_EQ(string(reinterpret_cast<char*>(again), length), der);
    EXPECT_TRUE(VerifyP256DerSignature(a, Bytes(digest), Bytes(der), der.size()));
    EXPECT_FALSE(VerifyP256DerSignature(b, Bytes(digest), Bytes(der), der.size())) << "another key";
    string changed = message;
    changed[0] ^= 1;
    EXPECT_FALSE(VerifyP256DerSignature(a, Bytes(Digest(changed)), Bytes(der), der.size())) << "another message";
    string flipped = der;
    flipped[der.size() - 5] ^= 0x10;  // inside S
    EXPECT_FALSE(VerifyP256DerSignature(a, Bytes(digest), Bytes(flipped), flipped.size())) << "a changed signature";
  }
  EXPECT_LT(Fixture("messages\\short.sig").size(), 70u) << "a part shorter than 32 bytes was covered";
  EXPECT_EQ(Fixture("messages\\long.sig").size(), 72u) << "both parts padded with a zero byte were covered";
}

TEST(P256Signature, EveryOtherFormIsRefusedBeforeVerifying) {
  string der = Fixture("messages\\plain.sig");
  uint8_t rs[P256_SIGNATURE_SIZE];
  ASSERT_TRUE(DecodeP256Signature(Bytes(der), der.size(), rs));
  string raw(reinterpret_cast<char*>(rs), sizeof(rs));
  // SEQUENCE { INTEGER 1, INTEGER 1 } and its damaged relatives.
  const string one = string("\x30\x06\x02\x01\x01\x02\x01\x01", 8);
  struct CASE {
    const char* what;
    string bytes;
    bool decodes;
  } cases[] = {
      {"the smallest valid form", one, true},
      {"cut by a byte", der.substr(0, der.size() - 1), false},
      {"a byte added", der + '\0', false},
      {"R then S without DER", raw, false},
      {"empty", "", false},
      {"longer than any signature", string(73, '\x30'), false},
      {"a long-form length", string("\x30\x81\x06\x02\x01\x01\x02\x01\x01", 9), false},
      {"a negative part", string("\x30\x06\x02\x01\x81\x02\x01\x01", 8), false},
      {"a needless zero byte", string("\x30\x07\x02\x02\x00\x01\x02\x01\x01", 9), false},
      {"a part of zero", string("\x30\x06\x02\x01\x00\x02\x01\x01", 8), false},
      {"a third part", string("\x30\x09\x02\x01\x01\x02\x01\x01\x02\x01\x01", 11), false},
      {"another outer tag", string("\x31\x06\x02\x01\x01\x02\x01\x01", 8), false},
      {"a part of 33 significant bytes",
       string("\x30\x26\x02\x21\x01", 5) + string(32, '\x01') + string("\x02\x01\x01", 3), false},
      {"an outer length beyond the bytes", string("\x30\x07\x02\x01\x01\x02\x01\x01", 8), false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeP256Signature(Bytes(c.bytes), c.bytes.size(), rs), c.decodes);
  }
}

TEST(P256SigningKey, ReadsTheKeysOpensslWritesAndRefusesTheOthers) {
  P256PUBLICKEY a = KeyOf("keys\\a.b64");
  P256PUBLICKEY b = KeyOf("keys\\b.b64");
  string pem = Fixture("keys\\a.pem");
  string damaged = pem;
  damaged[pem.find("PRIVATE KEY-----\n") + 30] = '*';
  struct CASE {
    const char* what;
    string text;
    SigningKeyProblem expected;
    const P256PUBLICKEY* key;
  } cases[] = {
      {"ecparam -genkey (parameters, then the key)", pem, SigningKeyProblem::None, &a},
      {"PKCS#8", Fixture("keys\\a-pkcs8.pem"), SigningKeyProblem::None, &a},
      {"CR LF line ends", Fixture("keys\\a-crlf.pem"), SigningKeyProblem::None, &a},
      {"ecparam -genkey -noout", Fixture("keys\\b.pem"), SigningKeyProblem::None, &b},
      {"PKCS#8 with a pass phrase", Fixture("keys\\a-encrypted.pem"), SigningKeyProblem::Encrypted, nullptr},
      {"EC PRIVATE KEY with a pass phrase", Fixture("keys\\a-encrypted-sec1.pem"), SigningKeyProblem::Encrypted, nullptr},
      {"without its public point", Fixture("keys\\a-no-public.pem"), SigningKeyProblem::NoPublicKey, nullptr},
      {"a P-384 key", Fixture("keys\\p384.pem"), SigningKeyProblem::OtherCurve, nullptr},
      {"an RSA key", Fixture("keys\\rsa.pem"), SigningKeyProblem::NotEcKey, nullptr},
      {"an Ed25519 key", Fixture("keys\\ed25519.pem"), SigningKeyProblem::NotEcKey, nullptr},
      {"a public key", Fixture("keys\\a.pub.pem"), SigningKeyProblem::NoKey, nullptr},
      {"a damaged body", damaged, SigningKeyProblem::Damaged, nullptr},
      {"cut before its end line", pem.substr(0, pem.size() - 20), SigningKeyProblem::NoKey, nullptr},
      {"no PEM at all", "just text", SigningKeyProblem::NoKey, nullptr},
  };
  string digest = Digest("sums to sign");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    CP256SigningKey key;
    EXPECT_EQ(key.ReadPem(c.text.data(), c.text.size()), c.expected);
    EXPECT_EQ(key.IsLoaded(), c.key != nullptr);
    if (!c.key) continue;
    EXPECT_EQ(memcmp(&key.PublicKey(), c.key, sizeof(P256PUBLICKEY)), 0);
    uint8_t der[P256_MAX_DER_SIGNATURE_SIZE];
    size_t size = 0;
    ASSERT_TRUE(key.SignDigest(Bytes(digest), der, &size));
    EXPECT_TRUE(VerifyP256DerSignature(*c.key, Bytes(digest), der, size));
  }
}

TEST(P256SigningKey, MadeKeysRoundTripAndAFileWithAnotherKeysPointSignsNothing) {
  CP256SigningKey made, other;
  ASSERT_TRUE(made.Generate());
  ASSERT_TRUE(other.Generate());
  EXPECT_NE(memcmp(&made.PublicKey(), &other.PublicKey(), sizeof(P256PUBLICKEY)), 0);
  EXPECT_TRUE(IsOnP256Curve(made.PublicKey().x, made.PublicKey().y));
  char pem[P256_SIGNING_KEY_PEM_SIZE];
  size_t length = 0;
  ASSERT_TRUE(made.FormatPem(pem, &length));
  EXPECT_EQ(string(pem, 31), "-----BEGIN EC PRIVATE KEY-----\n");
  CP256SigningKey read;
  ASSERT_EQ(read.ReadPem(pem, length), SigningKeyProblem::None);
  EXPECT_EQ(memcmp(&read.PublicKey(), &made.PublicKey(), sizeof(P256PUBLICKEY)), 0);
  string digest = Digest("what the key signs");
  uint8_t der[P256_MAX_DER_SIGNATURE_SIZE];
  size_t size = 0;
  ASSERT_TRUE(read.SignDigest(Bytes(digest), der, &size));
  EXPECT_TRUE(VerifyP256DerSignature(made.PublicKey(), Bytes(digest), der, size));

  // The same structure with the other key's point in place of its own: the point is on
  // the curve, so the file reads, but the signature would not verify and is not given.
  string body(pem + 31, length - 31 - 29);
  uint8_t bytes[256];
  size_t count = 0;
  ASSERT_TRUE(DecodeBase64Lines(body.data(), body.size(), bytes, sizeof(bytes), &count));
  ASSERT_EQ(count, 121u);
  memcpy(bytes + 57, other.PublicKey().x, 32);
  memcpy(bytes + 89, other.PublicKey().y, 32);
  char line[256];
  ASSERT_TRUE(EncodeBase64Line(bytes, count, line, sizeof(line)));
  string swapped = "-----BEGIN EC PRIVATE KEY-----\n" + string(line) + "\n-----END EC PRIVATE KEY-----\n";
  CP256SigningKey mixed;
  ASSERT_EQ(mixed.ReadPem(swapped.data(), swapped.size()), SigningKeyProblem::None);
  EXPECT_FALSE(mixed.SignDigest(Bytes(digest), der, &size));
}

}  // namespace
