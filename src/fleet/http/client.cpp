#include "fleet/http/transport.h"

namespace fv::fleet::http {

std::shared_ptr<Client> Client::withTimeout(Clock::duration timeout) {
  return std::make_shared<Client>(defaultTransport(), timeout);
}

Outcome Client::send(const Context& ctx, const Request& req, const HeadSink& head,
                     const BodySink& body) const {
  if (timeout_ <= Clock::duration::zero()) return transport_->roundTrip(ctx, req, head, body);
  auto [limited, cancel] = Context::withTimeout(ctx, timeout_);
  Outcome out = transport_->roundTrip(limited, req, head, body);
  cancel();
  return out;
}

Error contextError(const Context& ctx) {
  Error e = ctx.err();
  if (e) return e;
  return ErrDeadlineExceeded;
}

}  // namespace fv::fleet::http

namespace fv::fleet::http {

Error validateURL(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return Error::make("invalid character in URL");
  }
  size_t sep = url.find("://");
  if (sep == std::string_view::npos)
    return Error::make("missing protocol scheme in \"" + std::string(url) + "\"");
  std::string scheme;
  for (char c : url.substr(0, sep)) scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (scheme != "http" && scheme != "https")
    return Error::make("unsupported protocol scheme \"" + scheme + "\"");
  std::string_view rest = url.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty() || authority.front() == ':') return Error::make("no host in URL");
  return {};
}

}  // namespace fv::fleet::http
