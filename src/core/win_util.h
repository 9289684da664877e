// Windows-only helpers: wide strings, system error texts and a move-only
// owner for handles. Include only from *_windows.cpp files.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/utf.h"

namespace fv {

inline std::wstring wide(std::string_view s) {
  std::u16string u = utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

inline std::string narrow(std::wstring_view s) {
  return utf16ToUtf8(std::u16string(s.begin(), s.end()));
}

// The system's text for a Win32 error code, without the trailing line break.
std::string winErrorText(DWORD code);

// Traits say which value is invalid and how to close.
struct KernelHandleTraits {  // files, devices, pipes: INVALID_HANDLE_VALUE
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
struct NullHandleTraits {  // processes, threads, events, jobs: null
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE h) { CloseHandle(h); }
};

template <class Traits, class T = HANDLE>
class Owned {
 public:
  Owned() : h_(Traits::invalid()) {}
  explicit Owned(T h) : h_(h) {}
  ~Owned() { reset(); }
  Owned(Owned&& o) noexcept : h_(std::exchange(o.h_, Traits::invalid())) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, Traits::invalid());
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T get() const { return h_; }
  bool valid() const { return h_ != Traits::invalid(); }
  T release() { return std::exchange(h_, Traits::invalid()); }
  void reset(T h = Traits::invalid()) {
    if (h_ != Traits::invalid()) Traits::close(h_);
    h_ = h;
  }

 private:
  T h_;
};

using FileHandle = Owned<KernelHandleTraits>;
using KernelHandle = Owned<NullHandleTraits>;

}  // namespace fv
