// Named errors of release fetching, matched by identity through wrapping.
#pragma once

#include "core/error.h"

namespace fv::fleet::update {

extern const Error ErrSignatureMismatch;
extern const Error ErrChecksumMismatch;
extern const Error ErrURLExpired;
extern const Error ErrWithdrawn;
extern const Error ErrTooLarge;

}  // namespace fv::fleet::update
