// Any bytes through the GDTF import: as an archive (the zip reader, the limits, the description
// reader, the mapping) when they start like a zip, else straight into the description
// reader, so that mutations reach the XML without having to keep a deflate stream valid.
// Invariants: a refusal has a reason; a read fixture's modes name only channels it
// defines or placeholder addresses; every mode maps to as many rows as it has channels,
// each on a catalogue row, and fills a record without exceeding the editor's rows.
#include <QByteArray>
#include <cstdlib>

#include "catalogue_mapping.h"
#include "gdtf_reader.h"
#include "import_service.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckFixture(const ForeignFixture& fixture) {
  Check(fixture.format == QStringLiteral("GDTF"));
  // As the import service does before anything maps: past a budget the file is refused.
  if (const auto over = ImportBudgetExceeded(fixture)) {
    Check(!over->text.isEmpty());
    return;
  }
  for (int m = 0; m < int(fixture.modes.size()); ++m) {
    const ForeignMode& mode = fixture.modes[m];
    for (const QString& name : mode.channels)
      Check(fixture.FindChannel(name) != nullptr || name.startsWith(u'('));
    const MappedFixture mapped = MapMode(fixture, m);
    Check(mapped.channels.size() == size_t(mode.channels.size()));
    Check(mapped.proposedName.size() <= 8);
    for (const MappedChannel& c : mapped.channels)
      Check(c.attribute >= 0 && c.attribute < kAttributeRows);
    FixtureDefinition record{};
    FillRecord(mapped, record);
    Check(record.Channels >= 0 && record.Channels <= kEditorChannels);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (bytes.startsWith("PK")) {
    const auto result = ReadGdtfBytes(bytes);
    if (const auto* error = std::get_if<ForeignReadError>(&result)) {
      Check(!error->text.isEmpty());
      return 0;
    }
    CheckFixture(std::get<ForeignFixture>(result));
    return 0;
  }
  const auto description = ReadGdtfDescriptionXml(bytes);
  if (const auto* error = std::get_if<QString>(&description)) {
    Check(!error->isEmpty());
    return 0;
  }
  CheckFixture(GdtfToForeign(std::get<GdtfFixtureType>(description)));
  return 0;
}
