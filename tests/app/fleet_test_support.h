// Shared by the adapter and updater tests: captured log lines and release signing.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "fleet/update/fetch.h"

namespace fv::apptest {

// Collects the texts of the log lines (without the time prefix) while it lives.
class LogCapture {
 public:
  LogCapture() {
    setLogSink([this](const std::string& line) {
      std::lock_guard lock(mu_);
      std::string text = line.size() > 9 ? line.substr(9) : line;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      lines_.push_back(text);
    });
  }
  ~LogCapture() { setLogSink(nullptr); }
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// An Ed25519 release key of its own, and offers signed with it.
struct Signer {
  unsigned char pub[crypto_sign_PUBLICKEYBYTES];
  unsigned char sec[crypto_sign_SECRETKEYBYTES];
  Signer() {
    if (sodium_init() < 0) abort();
    crypto_sign_keypair(pub, sec);
  }
  static std::string b64(const unsigned char* p, size_t n) {
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
  }
  std::string publicKey() const { return b64(pub, sizeof pub); }
  std::string sign(const std::string& text) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size(), sec);
    return b64(sig, sizeof sig);
  }
  static std::string sha256hex(const std::string& bytes) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[sizeof d * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, d, sizeof d);
    return hex;
  }
  // A correctly signed offer of bytes at url.
  fleet::update::Info offer(const std::string& version, const std::string& bytes,
                            const std::string& url) const {
    fleet::update::Info i;
    i.Version = version;
    i.URL = url;
    i.SHA256 = sha256hex(bytes);
    i.Signature = sign(fleet::update::SignaturePayload("fenwaite-vantrel", version, i.SHA256));
    return i;
  }
};

}  // namespace fv::apptest
