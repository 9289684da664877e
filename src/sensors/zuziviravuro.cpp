#include "sensors/zuziviravuro.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>

#include "core/fs.h"

namespace fv {
std::vector<EmbeddedFile> engineAssets();  // generated from the engine's build output
}

namespace fv::zuziviravuro {
namespace {

// Set once, by the first caller of Dir.
std::once_flag once;
std::string dir;
Error initErr;

const char* const engineName = "ZuziviRavuro.exe";

}  // namespace

std::vector<EmbeddedFile> assets() { return engineAssets(); }

std::vector<EmbeddedFile> sortedFiles(std::vector<EmbeddedFile> files) {
  std::erase_if(files, [](const EmbeddedFile& f) {
    return f.name.empty() || isPathSeparator(f.name.back());
  });
  // std::string compares as unsigned bytes: ascending byte order.
  std::sort(files.begin(), files.end(),
            [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.name < b.name; });
  return files;
}

std::string versionTag(const std::vector<EmbeddedFile>& files) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  for (const EmbeddedFile& f : sortedFiles(files)) {
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(f.name.data()),
                              f.name.size());
    crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(f.data.data()),
                              f.data.size());
  }
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, sum);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 4; ++i) {
    out += hex[sum[i] >> 4];
    out += hex[sum[i] & 15];
  }
  return out;
}

std::string targetDir(const std::string& base, const std::vector<EmbeddedFile>& files) {
  return joinPath({base, "Fenwaite", "zuziviravuro-" + versionTag(files)});
}

std::string baseDir() {
  std::string base = getEnv("LOCALAPPDATA");
  return base.empty() ? tempDir() : base;
}

Result<std::string> extract(std::vector<EmbeddedFile> files, const std::string& base) {
  files = sortedFiles(std::move(files));
  if (files.empty()) return Error::make("內嵌的感測器引擎是空的");
  std::string target = targetDir(base, files);
  if (Error e = makeDirs(target)) return e;
  for (const EmbeddedFile& f : files) {
    std::string path = joinPath({target, f.name});
    auto have = readFile(path);
    if (have.ok() && *have == f.data) continue;  // already the payload's bytes
    if (Error e = writeFile(path, f.data)) return Error::wrap("解開 " + f.name + ": ", e);
  }
  return target;
}

Result<std::string> Dir() {
  std::call_once(once, [] {
    auto r = extract(assets(), baseDir());
    if (r.ok()) {
      dir = *r;
    } else {
      initErr = r.error();
    }
  });
  if (initErr) return initErr;
  return dir;
}

Result<std::string> Path() {
  auto d = Dir();
  if (!d.ok()) return d.error();
  return joinPath({*d, engineName});
}

}  // namespace fv::zuziviravuro
