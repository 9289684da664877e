// A release offer as the fleet server sends it.
#pragma once

#include <string>

namespace fv::fleet::update {

struct Info {
  std::string Version;
  std::string URL;
  std::string SHA256;
  std::string Signature;
  bool Mandatory = false;
};

}  // namespace fv::fleet::update
