#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>

#include "editor_snapshot.h"
#include "fixture_record.h"

// Record 1 of a *.set file: little-endian, fields packed without gaps, no header.
inline constexpr int kRecordSize = 2358;  // 30 + 3*2 + 3*88 + 44 + 2*6 + 12 + 1990

// Record 1 as its 2358 bytes: explicit offsets, little-endian, two's complement; no
// struct memory copies.
QByteArray EncodeRecord(const FixtureDefinition& record);

// The first 2358 bytes as a record; any bytes are accepted (no validation here).
// Precondition: size >= 2358.
FixtureDefinition DecodeRecord(QByteArrayView bytes);

enum class OpenFailure { CannotOpen, Invalid };

struct OpenError {
  OpenFailure kind;
  std::optional<FieldError> field;  // set for Invalid
};

// Open: a missing name is NOT created (CannotOpen); a directory, an unreadable file or
// a file shorter than 2358 bytes is CannotOpen; bytes after 2358 are ignored; a record
// that ValidateRecord rejects is Invalid with the field. The caller's FixtureRecord is
// never touched here.
std::variant<FixtureDefinition, OpenError> ReadDefinitionFile(const QString& path);

// Save: the file gets the record as bytes 0..2357; an existing longer file keeps every
// byte after 2358; a new file is exactly 2358 bytes. The whole new content (existing
// tail included) replaces the file in one step, so a failure half-way leaves an existing
// file byte-identical. Returns false when the file cannot be saved (nothing changed then).
bool WriteDefinitionFile(const QString& path, const FixtureDefinition& record);
