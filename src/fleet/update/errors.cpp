#include "fleet/update/errors.h"

namespace fv::fleet::update {

const Error ErrSignatureMismatch = Error::sentinel("update: release signature mismatch");
const Error ErrChecksumMismatch = Error::sentinel("update: sha256 mismatch");
const Error ErrURLExpired = Error::sentinel("update: download url expired or tampered");
const Error ErrWithdrawn = Error::sentinel("update: release was withdrawn");
const Error ErrTooLarge = Error::sentinel("update: download exceeds size limit");

}  // namespace fv::fleet::update
