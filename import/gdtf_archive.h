#pragma once

#include <QByteArray>
#include <QString>

#include "foreign_fixture.h"

class QIODevice;

// A GDTF file is a zip archive; of it only description.xml is read, into memory, and
// nothing is ever written to disk. The limits keep a hostile archive (a zip bomb, a
// directory of millions of entries) from taking the program's memory or time: the
// largest published descriptions are a few MiB, and a fixture with every wheel picture
// and model holds a few hundred entries.
// After decompression. The parser holds the text and, for its longest token, that token
// decoded: 16 MiB keeps even a description of one comment within the memory budget.
inline constexpr qint64 kGdtfMaxDescriptionBytes = 16 * 1024 * 1024;
inline constexpr int kGdtfMaxEntries = 10000;
// A directory of the entry limit's size, with names of a usual length, is a few MiB.
inline constexpr qint64 kMaxDirectoryBytes = 16 * 1024 * 1024;
inline const QString kGdtfDescriptionName = QStringLiteral("description.xml");

struct GdtfArchiveResult {
  QByteArray description;  // description.xml, whole, when error is empty
  QString error;           // what is wrong, in Chinese, without the file's name
  bool Failed() const { return !error.isEmpty(); }
  bool stopped = false;  // abandoned through the caller's stop
};

// description.xml from an archive on a device the reader may open and seek (a file or a
// buffer); the device is read only. A set stop abandons the walk or the inflating.
// An encrypted entry, one of a method other than stored or deflate, and an archive with
// two entries of that name are refused with the reason.
GdtfArchiveResult ReadGdtfDescription(QIODevice& archive, ImportStop stop = nullptr);

// The same from a file: a folder, a pipe or a file that cannot be opened is refused
// before the archive is looked at.
GdtfArchiveResult ReadGdtfDescriptionFile(const QString& path, ImportStop stop = nullptr);

// The same from bytes in memory.
GdtfArchiveResult ReadGdtfDescriptionBytes(const QByteArray& archive, ImportStop stop = nullptr);
