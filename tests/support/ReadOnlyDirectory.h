// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QFile>
#include <QString>

// Makes a directory read-only for the calling thread while it lives. Tests run as root, which
// ignores permission bits; the thread's capabilities to do so are set aside meanwhile.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(QString path) : path_(std::move(path)) {
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &header_, saved_) == 0) {
      __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
      reduced[0].effective &=
          ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
      have_caps_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  }
  ~ReadOnlyDirectory() {
    if (have_caps_) syscall(SYS_capset, &header_, saved_);
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther);
  }
  ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
  ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

 private:
  QString path_;
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool have_caps_ = false;
};
