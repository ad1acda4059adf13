// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Calls on the Secret Service of the session bus that a test makes as the desktop would: the
// Secret Service's own `Lock`, and gnome-keyring's interface for master passwords, which needs
// no one to answer a question. Throw std::runtime_error when the keyring refuses.
namespace keyring_calls {

// Creates a collection with `master_password`; its D-Bus object path.
std::string create_collection(const char* label, const char* master_password);
void delete_collection(const std::string& path);
// `path` may be an alias's path, /org/freedesktop/secrets/aliases/NAME.
void lock(const std::string& path);
void unlock(const std::string& path, const char* master_password);

}  // namespace keyring_calls
