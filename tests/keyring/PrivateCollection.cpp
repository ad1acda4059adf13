// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateCollection.h"

#include "KeyringCalls.h"

#include <stdexcept>

namespace {

const char* const MASTER_PASSWORD = "corvantis-private-collection";

}  // namespace

PrivateCollection::PrivateCollection()
    : path_(keyring_calls::create_collection("Corvantis test: locked keyring", MASTER_PASSWORD)) {}

PrivateCollection::~PrivateCollection() {
  try {
    unlock();
    keyring_calls::delete_collection(path_);
  } catch (const std::runtime_error&) {
    // The keyring goes with the test environment anyway.
  }
}

void PrivateCollection::lock() { keyring_calls::lock(path_); }

void PrivateCollection::unlock() { keyring_calls::unlock(path_, MASTER_PASSWORD); }
