/*
 * Turns an errno into a FileError carrying the system's message, and describes a FileError as the
 * step that failed, the reason, and notes on whether the new content reached the disk and whether
 * putting the old bytes back also failed.
 */
#include "file_error.h"

#include <cstring>

using namespace Qt::StringLiterals;

FileError SystemError(FileError::Step step, int code) {
  // strerror's text is in the locale's encoding, hence fromLocal8Bit.
  return FileError{step, code, QString::fromLocal8Bit(std::strerror(code))};
}

QString FileError::Describe() const {
  static constexpr const char16_t* kSteps[] = {u"check",
                                               u"open",
                                               u"read",
                                               u"create temporary file",
                                               u"write",
                                               u"set mode",
                                               u"sync",
                                               u"replace",
                                               u"sync folder",
                                               u"close",
                                               u"copy attributes",
                                               u"name",
                                               u"remove temporary file"};
  // The Step's integer value indexes kSteps, so the table holds one text per step in the enum's
  // order.
  QString text = QString::fromUtf16(kSteps[static_cast<int>(step)]) + u": "_s + reason;
  // SyncFolder is tested before ContentInPlace, so it gets its own note about the folder even
  // where the content is in place.
  if (step == Step::SyncFolder)
    text += u" (the new content is in place, but the folder may not have reached the disk)"_s;
  else if (ContentInPlace())
    text += u" (the new content is in place and on the disk)"_s;
  if (damaged)
    text += u"; putting the old bytes back failed too (%1): the file may be damaged"_s.arg(
        restoreReason);
  return text;
}
