#pragma once

#include <QByteArrayView>
#include <QString>

// Replaces the whole content of the file at path with bytes, or changes nothing.
// A regular file (or a new one) is written to a temporary file beside it and renamed
// over it only after every byte is on disk, so a failure at any point leaves an
// existing file exactly as it was and no partial file behind. A device such as a
// serial port or /dev/full is written directly: renaming over it would replace the
// device node itself. Returns false when the file cannot be written.
bool ReplaceFileContents(const QString& path, QByteArrayView bytes);
