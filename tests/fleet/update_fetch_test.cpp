#include <gtest/gtest.h>
#include <sodium.h>

#include "core/fs.h"
#include "core/text.h"
#include "fake_transport.h"
#include "fleet/update/fetch.h"
#include "test_support.h"

namespace fv::fleet::update {
namespace {

using namespace std::chrono_literals;
using fv::fleet::testing::FakeAnswer;
using fv::fleet::testing::FakeTransport;
using fv::testsupport::TempDir;

std::string unhex(std::string_view h) {
  std::string out(h.size() / 2, '\0');
  size_t len = 0;
  EXPECT_EQ(sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), h.data(),
                           h.size(), nullptr, &len, nullptr),
            0);
  out.resize(len);
  return out;
}

std::string hexOf(std::string_view b) {
  std::string out(b.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(b.data()),
                 b.size());
  out.pop_back();
  return out;
}

std::string base64(std::string_view b, int variant = sodium_base64_VARIANT_ORIGINAL) {
  std::string out(sodium_base64_ENCODED_LEN(b.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(b.data()),
                    b.size(), variant);
  out.resize(strlen(out.c_str()));
  return out;
}

std::string sha256hex(std::string_view data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return hexOf(std::string_view(reinterpret_cast<char*>(d), sizeof d));
}

struct KeyPair {
  std::string pub, sec;
  static KeyPair fromSeed(std::string_view seed) {
    KeyPair k;
    k.pub.resize(crypto_sign_PUBLICKEYBYTES);
    k.sec.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(k.pub.data()),
                             reinterpret_cast<unsigned char*>(k.sec.data()),
                             reinterpret_cast<const unsigned char*>(seed.data()));
    return k;
  }
  static KeyPair fresh() {
    std::string seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), seed.size());
    return fromSeed(seed);
  }
  std::string sign(std::string_view msg) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                         reinterpret_cast<const unsigned char*>(sec.data()));
    return sig;
  }
};

TEST(Ed25519Test, Rfc8032Vectors) {
  ASSERT_GE(sodium_init(), 0);
  struct Vector {
    const char *seed, *pub, *msg, *sig;
  } vectors[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
       "1cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
       "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
       "984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& v : vectors) {
    KeyPair k = KeyPair::fromSeed(unhex(v.seed));
    EXPECT_EQ(hexOf(k.pub), v.pub);
    std::string msg = unhex(v.msg);
    EXPECT_EQ(hexOf(k.sign(msg)), v.sig);
    std::string sig = unhex(v.sig);
    auto ok = [&](const std::string& s, const std::string& m) {
      return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(s.data()),
                                         reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                                         reinterpret_cast<const unsigned char*>(k.pub.data())) == 0;
    };
    EXPECT_TRUE(ok(sig, msg));
    std::string flipped = sig;
    flipped[10] ^= 1;
    EXPECT_FALSE(ok(flipped, msg));
    EXPECT_FALSE(ok(sig, msg + "x"));
  }
}

TEST(Ed25519Test, TestReleaseKey) {
  auto seedText = readFile(std::string(FV_FIXTURES_DIR) + "/../keys/test-release-key.seed");
  ASSERT_TRUE(seedText.ok()) << seedText.error().message();
  Config cfg;
  cfg.Product = "fenwaite-vantrel";
  cfg.PublicKeyBase64 = FV_TEST_RELEASE_PUBKEY;
  auto f = Fetcher::New(cfg);
  ASSERT_TRUE(f.ok()) << f.error().message();
  std::string seed(64, '\0');
  size_t len = 0;
  std::string_view t = trimSpace(*seedText);
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(seed.data()), seed.size(), t.data(),
                              t.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  seed.resize(len);
  KeyPair k = KeyPair::fromSeed(seed);
  EXPECT_EQ(k.pub, f->publicKey());
  Info info{"1.3.0", "http://x/a.exe", std::string(64, 'a'), "", false};
  info.Signature = base64(k.sign(SignaturePayload(cfg.Product, info.Version, info.SHA256)));
  EXPECT_FALSE(f->Verify(info));
}

TEST(SignedTextTest, ExactBytes) {
  std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  EXPECT_EQ(SignaturePayload("fenwaite-vantrel", "1.3.0", upper),
            "fenwaite-vantrel|1.3.0|" + toLowerAscii(upper));
  EXPECT_EQ(SignaturePayload(" p ", " v", " Ab \n"), " p | v| ab \n");
}

TEST(ResolveKeyTest, Rules) {
  KeyPair k = KeyPair::fresh();
  std::string hex = hexOf(k.pub);
  struct Case {
    std::string raw, hex, b64;
    std::string err;  // empty: accepted; else the start of the error
  } cases[] = {
      {k.pub, "not hex", "", ""},  // raw bytes win
      {k.pub.substr(1), hex, "", "update: public key must be 32 bytes, got 31"},
      {"", "  " + toUpperAscii(hex) + "\n", "", ""},
      {"", hex.substr(2), "", "update: public key must be 32 bytes, got 31"},
      {"", hex + "0", "", "update: public key is not valid hex: "},
      {"", "zz" + hex.substr(2), "", "update: public key is not valid hex: "},
      {"", " ", " " + base64(k.pub) + " ", ""},
      {"", "", base64(k.pub).substr(0, 43), "update: public key is not valid base64: "},
      {"", "", base64(k.pub, sodium_base64_VARIANT_URLSAFE_NO_PADDING) + "!",
       "update: public key is not valid base64: "},
      {"", "", base64(k.pub + "x"), "update: public key must be 32 bytes, got 33"},
      {"", " ", "\t",
       "update: one of PublicKey / PublicKeyHex / PublicKeyBase64 is required (this is the "
       "RELEASE key, not the license key)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex + " / " + c.b64);
    Config cfg;
    cfg.Product = "p";
    cfg.PublicKey = c.raw;
    cfg.PublicKeyHex = c.hex;
    cfg.PublicKeyBase64 = c.b64;
    auto f = Fetcher::New(cfg);
    if (c.err.empty()) {
      ASSERT_TRUE(f.ok()) << f.error().message();
      EXPECT_EQ(f->publicKey(), k.pub);
    } else {
      ASSERT_FALSE(f.ok());
      EXPECT_EQ(f.error().message().substr(0, c.err.size()), c.err) << f.error().message();
    }
  }
  Config blank;
  blank.Product = " \t";
  blank.PublicKey = k.pub;
  EXPECT_EQ(Fetcher::New(blank).error().message(), "update: Product is required");
}

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }

  TempDir dir;
  KeyPair key = KeyPair::fresh();
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::string body = "MZ new executable";

  Fetcher fetcher(int64_t maxBytes = 0) {
    Config cfg;
    cfg.Product = "fenwaite-vantrel";
    cfg.PublicKey = key.pub;
    cfg.HTTPClient = std::make_shared<http::Client>(fake, 5s);
    cfg.MaxBytes = maxBytes;
    cfg.TempDir = dir.path();
    auto f = Fetcher::New(cfg);
    EXPECT_TRUE(f.ok());
    return *f;
  }
  // An offer signed over exactly the given digest text.
  Info offer(std::string digest, std::string version = "1.3.0") {
    Info i{version, "http://dl.example/agent.exe", digest, "", true};
    i.Signature = base64(key.sign(SignaturePayload("fenwaite-vantrel", version, digest)));
    return i;
  }
  Info goodOffer() { return offer(sha256hex(body)); }
};

TEST_F(FetchTest, SignatureEdgeCases) {
  Fetcher f = fetcher();
  Info good = goodOffer();
  EXPECT_FALSE(f.Verify(good));

  Info lf = good;
  lf.Signature += "\n";
  EXPECT_FALSE(f.Verify(lf)) << "white space around the signature is tolerated";

  Info unpadded = good;
  ASSERT_EQ(unpadded.Signature.substr(86), "==");
  unpadded.Signature.resize(86);
  EXPECT_TRUE(f.Verify(unpadded).is(ErrSignatureMismatch));

  // A signature whose standard encoding holds '+' or '/' differs in the URL-safe alphabet.
  Info urlSafe;
  for (int v = 0;; ++v) {
    urlSafe = offer(sha256hex(body), "1.3." + std::to_string(v));
    if (urlSafe.Signature.find_first_of("+/") != std::string::npos) break;
  }
  std::string sig =
      base64(key.sign(SignaturePayload("fenwaite-vantrel", urlSafe.Version, urlSafe.SHA256)),
             sodium_base64_VARIANT_URLSAFE);
  urlSafe.Signature = sig;
  Error e = f.Verify(urlSafe);
  EXPECT_TRUE(e.is(ErrSignatureMismatch));
  EXPECT_EQ(e.message(), "update: release signature mismatch: signature is not valid base64");

  Info otherVersion = good;
  otherVersion.Version = "1.3.1";
  EXPECT_EQ(f.Verify(otherVersion).message(), "update: release signature mismatch");

  Info shortSig = good;
  shortSig.Signature = base64(std::string(63, 'x'));
  EXPECT_TRUE(f.Verify(shortSig).is(ErrSignatureMismatch));

  Info otherKey = good;
  otherKey.Signature = base64(
      KeyPair::fresh().sign(SignaturePayload("fenwaite-vantrel", good.Version, good.SHA256)));
  EXPECT_TRUE(f.Verify(otherKey).is(ErrSignatureMismatch));

  EXPECT_EQ(Verify(good, "fenwaite-vantrel", key.pub.substr(0, 16)).message(),
            "update: public key must be 32 bytes, got 16");
  EXPECT_TRUE(Verify(good, "other-product", key.pub).is(ErrSignatureMismatch));
}

TEST_F(FetchTest, DigestTextRules) {
  fake->answers = {{200, body}};
  Fetcher f = fetcher();
  std::string digest = sha256hex(body);
  // Uppercase: the signed text holds the lowercase form, so either case verifies.
  Info upper = offer(toUpperAscii(digest));
  Info signedLower = offer(digest);
  upper.Signature = signedLower.Signature;
  auto d = f.Fetch(Context::background(), upper);
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_FALSE(d->Remove());

  // Blanks around the digest are part of the signed text but not of the digest.
  auto blanks = f.Fetch(Context::background(), offer(" " + digest + "\t"));
  ASSERT_TRUE(blanks.ok()) << blanks.error().message();
  EXPECT_FALSE(blanks->Remove());
  Info blanksUnsigned = offer(digest);
  blanksUnsigned.SHA256 = " " + digest;
  EXPECT_TRUE(f.Fetch(Context::background(), blanksUnsigned).error().is(ErrSignatureMismatch));
  EXPECT_EQ(fake->requests().size(), 2u);
}

TEST_F(FetchTest, SignatureThenDigestBeforeAnyRequest) {
  Fetcher f = fetcher();
  std::string digest = sha256hex(body);
  for (std::string odd : {digest.substr(0, 62), digest + "ab", "zz" + digest.substr(2)}) {
    SCOPED_TRACE(odd);
    Info unsignedOffer = offer(digest);
    unsignedOffer.SHA256 = odd;
    Error e1 = f.Fetch(Context::background(), unsignedOffer).error();
    EXPECT_EQ(e1.message(), "update: release signature mismatch");

    Error e2 = f.Fetch(Context::background(), offer(odd)).error();
    EXPECT_TRUE(e2.is(ErrChecksumMismatch));
    EXPECT_EQ(e2.message(), "update: sha256 mismatch: sha256 is not 64 hex chars");
  }
  Info badSig = goodOffer();
  badSig.Signature = "not base64!";
  EXPECT_TRUE(f.Fetch(Context::background(), badSig).error().is(ErrSignatureMismatch));
  EXPECT_TRUE(fake->requests().empty());
  EXPECT_EQ(dir.listing(), "");
}

TEST_F(FetchTest, GoodOfferIsDownloaded) {
  fake->answers = {{200, body}};
  Fetcher f = fetcher();
  Info info = goodOffer();
  auto d = f.Fetch(Context::background(), info);
  ASSERT_TRUE(d.ok()) << d.error().message();
  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].url, info.URL);
  EXPECT_TRUE(reqs[0].headers.empty());
  EXPECT_EQ(d->Size, static_cast<int64_t>(body.size()));
  EXPECT_EQ(d->Info.Version, "1.3.0");
  EXPECT_TRUE(d->Info.Mandatory);
  EXPECT_EQ(dirName(d->Path), dir.path());
  std::string name = baseName(d->Path);
  EXPECT_EQ(name.rfind("fleet-update-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(*readFile(d->Path), body);
  EXPECT_FALSE(d->Remove());
  EXPECT_FALSE(pathExists(d->Path));
  EXPECT_FALSE(d->Remove()) << "removing twice succeeds";
  EXPECT_FALSE(Downloaded{}.Remove());
}

TEST_F(FetchTest, SizeLimit) {
  body = std::string(5000, 'x');
  fake->answers = {{200, body}};
  auto exact = fetcher(5000).Fetch(Context::background(), goodOffer());
  ASSERT_TRUE(exact.ok()) << exact.error().message();
  EXPECT_EQ(exact->Size, 5000);
  EXPECT_FALSE(exact->Remove());

  auto over = fetcher(4999).Fetch(Context::background(), goodOffer());
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.error().is(ErrTooLarge));
  EXPECT_EQ(over.error().message(), "update: download exceeds size limit (4999 bytes)");
  EXPECT_EQ(dir.listing(), "");
}

TEST_F(FetchTest, FailuresLeaveNoFile) {
  std::string digest = sha256hex(body);
  struct Case {
    FakeAnswer answer;
    std::string text;  // the error text, or its start when it ends in "..."
    const Error* is = nullptr;
  } cases[] = {
      {{403, "expired"}, "update: download url expired or tampered", &ErrURLExpired},
      {{410, ""}, "update: release was withdrawn", &ErrWithdrawn},
      {{404, "nope"}, "update: server returned 404"},
      {{302, ""}, "update: server returned 302"},
      {{200, body + "!"},
       "update: sha256 mismatch: got " + sha256hex(body + "!"),
       &ErrChecksumMismatch},
      {{200, body.substr(0, 5), {}, Error::wrap("read: ", ErrDeadlineExceeded)},
       "update: download interrupted: read: context deadline exceeded",
       &ErrDeadlineExceeded},
      {{200, "", {}, Error::wrap("read: ", ErrCanceled)},
       "update: download interrupted: read: context canceled",
       &ErrCanceled},
      {{0, "", Error::make("connection refused")}, "update: download failed: connection refused"},
  };
  Fetcher f = fetcher();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fake->answers = {c.answer};
    auto r = f.Fetch(Context::background(), goodOffer());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.text);
    if (c.is) {
      EXPECT_TRUE(r.error().is(*c.is));
    }
    EXPECT_EQ(dir.listing(), "");
  }
}

TEST_F(FetchTest, UnusableURLAndTempFolder) {
  fake->answers = {{200, body}};
  Fetcher f = fetcher();
  Info info = goodOffer();
  info.URL = "::not a url";
  auto bad = f.Fetch(Context::background(), info);
  EXPECT_EQ(bad.error().message().rfind("update: bad url: ", 0), 0u) << bad.error().message();
  EXPECT_TRUE(fake->requests().empty());

  Config cfg = f.config();
  cfg.TempDir = dir.file("missing");
  auto g = Fetcher::New(cfg);
  ASSERT_TRUE(g.ok());
  auto r = g->Fetch(Context::background(), goodOffer());
  EXPECT_EQ(r.error().message().rfind("update: cannot create temp file: ", 0), 0u)
      << r.error().message();
}

}  // namespace
}  // namespace fv::fleet::update
