#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>

#include "editor_snapshot.h"
#include "fixture_record.h"
#include "file_error.h"

// Record 1 of a *.set file: little-endian, fields packed without gaps, no header.
inline constexpr int kRecordSize = 2358;  // 30 + 3*2 + 3*88 + 44 + 2*6 + 12 + 1990

// Record 1 as its 2358 bytes: explicit offsets, little-endian, two's complement; no
// struct memory copies.
QByteArray EncodeRecord(const FixtureDefinition& record);

// The first 2358 bytes as a record; any bytes are accepted (no validation here). A view
// shorter than 2358 bytes reads as if zero-filled up to 2358: no read past its end, in any
// build. (Open refuses short files before decoding.)
FixtureDefinition DecodeRecord(QByteArrayView bytes);

// Open: the record of a regular file. A missing name is not created; a directory, a
// pipe, an unreadable file or one shorter than 2358 bytes is a FileError naming the step;
// bytes after 2358 are ignored; a record that ValidateRecord rejects is that FieldError.
// The caller's FixtureRecord is never touched here.
std::variant<FixtureDefinition, FieldError, FileError> ReadDefinitionFile(const QString& path);

// Save: the file gets the record as bytes 0..2357; an existing longer file keeps every
// byte after 2358; a new file is exactly 2358 bytes. Written through ReplaceFileHead, so
// a failure leaves an existing file byte-identical; the error names the failing step.
std::optional<FileError> WriteDefinitionFile(const QString& path, const FixtureDefinition& record);
