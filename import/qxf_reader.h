#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>

#include "foreign_fixture.h"

// Reading QLC+ fixture definitions (.qxf, XML). The reader never touches the network and
// never expands an entity: a document that declares entities is refused, as is one
// larger or deeper than the limits below, which no real definition comes near (the
// largest of the qlcplus-data package is 71 KB, its deepest element at level 4).
inline constexpr qint64 kQxfMaxBytes = 4 * 1024 * 1024;
inline constexpr int kQxfMaxDepth = 16;
inline constexpr int kQxfMaxChannels = 4096;
inline constexpr int kQxfMaxModes = 1024;
inline constexpr int kQxfMaxCapabilities = 512;  // per channel; 256 single values at most

// A definition from its bytes; sourceName only labels the result.
// A set stop abandons the parse between two XML tokens.
std::variant<ForeignFixture, ForeignReadError> ReadQxf(QByteArrayView bytes,
                                                       const QString& sourceName = {},
                                                       ImportStop stop = nullptr);

// The same read by each of the two readers behind ReadQxf, for the tests and fuzzers
// that compare them. ReadQxf reads with a byte-level reader of QLC+'s own part of XML
// (qxf_scanner.h) and hands anything outside it, and every refusal, to Qt's XML reader:
// ReadQxfFast gives nullopt where it hands over; ReadQxfThroughQt reads with Qt's alone.
std::optional<std::variant<ForeignFixture, ForeignReadError>> ReadQxfFast(
    QByteArrayView bytes, const QString& sourceName = {}, ImportStop stop = nullptr);
std::variant<ForeignFixture, ForeignReadError> ReadQxfThroughQt(QByteArrayView bytes,
                                                                const QString& sourceName = {},
                                                                ImportStop stop = nullptr);

// A definition from a file: a missing, unreadable or oversized file, a folder or a pipe
// is refused before anything is parsed.
std::variant<ForeignFixture, ForeignReadError> ReadQxfFile(const QString& path,
                                                           ImportStop stop = nullptr);

// Maker, model and fixture type alone, read from the head of the file and stopping at the
// first channel: what a list of installed fixtures shows and searches. Empty texts when the
// file gives none.
struct QxfHeader {
  QString maker;
  QString model;
  QString type;  // "Moving Head", "Smoke", ...
};
QxfHeader ReadQxfHeader(const QString& path);
