// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A collection of the test keyring for one test alone, so that the test can lock it without
// locking the entries of tests running beside it. gnome-keyring asks for the password of a
// new collection and for an unlock; headless nobody can answer, so both go through its
// interface for master passwords instead. Locking is the Secret Service's own `Lock` call, as
// a desktop makes it. Throws std::runtime_error when the keyring refuses.
class PrivateCollection {
 public:
  PrivateCollection();
  ~PrivateCollection();  // unlocks and deletes the collection with its entries
  PrivateCollection(const PrivateCollection&) = delete;
  PrivateCollection& operator=(const PrivateCollection&) = delete;

  // The collection's D-Bus object path.
  const std::string& path() const { return path_; }
  void lock();
  void unlock();

 private:
  std::string path_;
};
