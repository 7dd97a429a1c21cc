#pragma once

#include <QByteArray>
#include <QString>
#include <variant>

#include "foreign_fixture.h"
#include "gdtf_description.h"

// Reading GDTF fixture files (.gdtf: a zip archive holding description.xml) into the
// format-neutral description that the catalogue mapping reads. Each DMX channel becomes
// a channel named as the format names it (Geometry_Attribute), its second and further
// address bytes channels of their own marked fine; the attribute name is the channel's
// preset key, which the mapping table's GDTF rows look at.

// A set stop abandons the read (error.stopped).
std::variant<ForeignFixture, ForeignReadError> ReadGdtfBytes(const QByteArray& archive,
                                                             const QString& sourceName = {},
                                                             ImportStop stop = nullptr);
std::variant<ForeignFixture, ForeignReadError> ReadGdtfFile(const QString& path,
                                                            ImportStop stop = nullptr);

// The neutral fixture for an already read description.
ForeignFixture GdtfToForeign(const GdtfFixtureType& description);

// Maker and model for a list of installed fixtures: the file name's
// "Manufacturer@Fixture@comment" when it has that form, else read from the archive.
struct GdtfHeader {
  QString maker;
  QString model;
};
GdtfHeader ReadGdtfHeader(const QString& path, ImportStop stop = nullptr);

// Maker and model from the file name alone; empty texts when it is not of that form.
GdtfHeader GdtfHeaderFromFileName(const QString& path);
